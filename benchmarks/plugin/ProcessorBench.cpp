// The whole processor as a host runs it, and its construction, which hosts also pay when they
// scan the plug-in.
//   x real time = seconds of audio processed per second of processing
#include "plugin/Processor.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using ferrowind::Processor;

juce::ScopedJuceInitialiser_GUI& juceInitialiser()
{
    static juce::ScopedJuceInitialiser_GUI initialiser;
    return initialiser;
}

void setParameter (Processor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// 48 kHz, stereo layout in stereo processing mode, 512-sample blocks, drive 32; the argument is
// the quality switch (0: 2x oversampling at this rate, 1: 4x).
void processorRealTime (benchmark::State& state)
{
    juceInitialiser();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    p.prepareToPlay (rate, blockSize);
    setParameter (p, ferrowind::ParameterIds::stereoProcessing, 1.0f);
    setParameter (p, ferrowind::ParameterIds::stompDrive, 32.0f);
    setParameter (p, ferrowind::ParameterIds::oversamplingType, static_cast<float> (state.range (0)));

    // A second of the phrase, played in a loop.
    const auto phrase = ferrowind::testing::guitarLikeSignal (rate, static_cast<int> (rate));
    const int numBlocks = static_cast<int> (phrase.size()) / blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int blockIndex = 0;

    // The copy of the input stays in the timed loop: a host's binding makes it too.
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, phrase.data() + blockIndex * blockSize, blockSize);

        blockIndex = (blockIndex + 1) % numBlocks;
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / rate,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (processorRealTime)->ArgName ("quality")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// What a host pays to look at the plug-in: one construction and destruction.
void processorConstruction (benchmark::State& state)
{
    juceInitialiser();

    for (auto _ : state)
    {
        auto p = std::make_unique<Processor>();
        benchmark::DoNotOptimize (p.get());
    }
}
BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);
} // namespace
