// libFuzzer target for Processor::setStateInformation: any bytes a host may hand back as the
// plug-in's chunk. Whatever they are, the call must not crash or read out of bounds, every
// parameter must stay finite and in its range, and what the processor then saves must restore
// to the same values.

#include "plugin/Processor.h"

#include <cstddef>
#include <cstdint>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ferrowind::Processor processor;
    ferrowind::Processor check;
    juce::MemoryBlock defaults;

    Fixture()
    {
        // At 384 kHz both quality settings run the models at the same rate, so a restored quality
        // switch does not re-tabulate the clipping stages: the time goes into the state code.
        for (auto* p : { &processor, &check })
            p->prepareToPlay (384000.0, 512);

        processor.getStateInformation (defaults);
    }

    // Every input starts from the same state, so that a finding reproduces on its own.
    void reset() { processor.setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize())); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void requireValidParameters (const ferrowind::Processor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        const float value = p.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        if (! (value >= range.start && value <= range.end))
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;

    auto& f = fixture();
    f.reset();
    f.processor.setStateInformation (data, static_cast<int> (size));
    requireValidParameters (f.processor);

    juce::MemoryBlock saved;
    f.processor.getStateInformation (saved);
    f.check.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (auto* parameter : f.processor.getParameters())
    {
        const auto& id = dynamic_cast<const juce::RangedAudioParameter*> (parameter)->paramID;

        if (f.check.parameters.getRawParameterValue (id)->load() != f.processor.parameters.getRawParameterValue (id)->load())
            __builtin_trap();
    }

    return 0;
}
