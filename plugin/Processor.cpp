#include "Processor.h"

#include "editor/Editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ferrowind
{
namespace
{
using reactive::D;

// Pot steps, channel counts and switch positions: the value cut towards zero. Parameter values
// are clamped to their ranges, which start at 0.
std::uint32_t truncated (float value) { return value > 0.0f ? static_cast<std::uint32_t> (value) : 0u; }

// A float is not finite exactly when its exponent bits are all ones; adding one to such an
// exponent carries into the sign bit, which no finite value's exponent does:
//   ((bits & 0x7f800000) + 0x00800000) & 0x80000000 != 0  <=>  not finite
bool containsNonFinite (const float* samples, int numSamples)
{
    std::uint32_t carries = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        carries |= (bits & 0x7f800000u) + 0x00800000u;
    }

    return (carries & 0x80000000u) != 0;
}

// Replaces every NaN and infinity by 0 and tells whether there was one; a block of finite
// samples is left exactly as it is.
bool silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    bool found = false;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (! containsNonFinite (buffer.getReadPointer (ch), n))
            continue;

        found = true;
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    return found;
}
} // namespace

//==============================================================================
void Processor::ModelListener::parameterChanged (const juce::String&, float newValue)
{
    auto& model = owner.model;

    switch (type)
    {
        case ListenerKind::configChange:
            owner.applyConfiguration();
            return;

        case ListenerKind::inputLevelChange:
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            model.inLevelEvents.emit (static_cast<double> (newValue));
            return;
        }

        case ListenerKind::outputLevelChange:
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            model.outLevelEvents.emit (static_cast<double> (newValue));
            return;
        }

        case ListenerKind::driveChange:
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            model.drive.set (truncated (newValue));
            return;
        }

        case ListenerKind::toneChange:
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            model.tone.set (truncated (newValue));
            return;
        }

        case ListenerKind::levelChange:
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            model.level.set (truncated (newValue));
            return;
        }
    }
}

//==============================================================================
void Processor::DryDelay::setLength (int samples)
{
    delayLength = samples;
    position = 0;
    ring = {};
}

void Processor::DryDelay::record (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    if (delayLength == 0)
        return;

    const int n = buffer.getNumSamples();
    const int first = std::max (0, n - delayLength);
    numChannels = std::min (numChannels, maxChannels);

    // Only the last delayLength samples can still come out of the line.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        auto& line = ring[static_cast<size_t> (ch)];

        for (int i = first; i < n; ++i)
            line[static_cast<size_t> ((position + i) & (capacity - 1))] = x[i];
    }

    position = (position + n) & (capacity - 1);
}

void Processor::DryDelay::process (juce::AudioBuffer<float>& buffer, int numChannels)
{
    if (delayLength == 0)
        return;

    const int n = buffer.getNumSamples();
    numChannels = std::min (numChannels, maxChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        auto& line = ring[static_cast<size_t> (ch)];

        for (int i = 0; i < n; ++i)
        {
            auto& slot = line[static_cast<size_t> ((position + i) & (capacity - 1))];
            const float delayed = slot;
            slot = x[i];
            x[i] = delayed;
        }
    }

    position = (position + n) & (capacity - 1);
}

//==============================================================================
Processor::Processor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), false)),
      model (getSampleRate() == 0.0 ? 176400.0 : 4.0 * getSampleRate()),
      parameters (*this, nullptr)
{
    addParameters (parameters);

    parameters.addParameterListener (ParameterIds::stompOn, &configListener);
    parameters.addParameterListener (ParameterIds::stereoProcessing, &configListener);
    parameters.addParameterListener (ParameterIds::oversamplingType, &configListener);
    parameters.addParameterListener (ParameterIds::globalInLevel, &inputLevelListener);
    parameters.addParameterListener (ParameterIds::globalOutLevel, &outputLevelListener);
    parameters.addParameterListener (ParameterIds::stompDrive, &driveListener);
    parameters.addParameterListener (ParameterIds::stompTone, &toneListener);
    parameters.addParameterListener (ParameterIds::stompLevel, &levelListener);

    parameters.state = makeInitialState();
}

Processor::~Processor() = default;

const juce::String Processor::getName() const { return pluginName; }

void Processor::prepareToPlay (double sampleRate, int)
{
    {
        const juce::ScopedLock lock (getCallbackLock());

        const bool changed = getTotalNumOutputChannels() != lastNumOuts
                             || getTotalNumInputChannels() != lastNumIns
                             || sampleRate != lastSampleRate;
        ChannelCounts counts;

        if (changed)
        {
            lastNumOuts = getTotalNumOutputChannels();
            lastNumIns = getTotalNumInputChannels();
            counts = effectiveCounts();

            //   k = 1 - exp (-5 / rate)
            activityDetector.coeff = static_cast<float> (1.0 - std::exp (-5.0 / sampleRate));
            activityDetector.step = InputActivityDetector::stepFor (counts.inputs, counts.outputs);

            if (sampleRate != lastSampleRate)
            {
                lastSampleRate = sampleRate;
                setCurrentProgram (1);
            }
        }

        const auto quality = truncated (parameterValue (ParameterIds::oversamplingType));

        D::doTransaction ([&] {
            if (changed)
            {
                model.inChannels.set (counts.inputs);
                model.outChannels.set (counts.outputs);
            }

            model.sampleRate.set (sampleRate);
            model.ovsType.set (quality);
        });
    }

    updateLatency();
}

void Processor::releaseResources() {}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumSamples() == 0)
        return;

    // A NaN or an infinity would stay in the detector's sums, the resamplers and the models'
    // states for good: it enters as silence.
    silenceNonFiniteSamples (buffer);
    dryDelay.record (buffer, getTotalNumInputChannels());

    activityDetector.process (buffer);
    const float variance = activityDetector.variance;
    activityDetector.recoverFromOverflow();

    if (variance > activityThreshold || std::isnan (variance))
    {
        auto& holder = model.holder;
        const auto blockFunction = holder.blockFunction;
        (holder.*blockFunction) (buffer);

        // Input near the top of the float range can still overflow inside the engine (the input
        // gain alone reaches 10). Such samples leave as silence, and the engine starts again from
        // its bias point as a change of routing would start it, fading the input back in.
        if (silenceNonFiniteSamples (buffer))
            holder.updateRouting (model.inChannels.value(), model.outChannels.value(), holder.oversamplingIndex);
    }
}

void Processor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumSamples() == 0)
        return;

    const int numIns = getTotalNumInputChannels();
    const int numOuts = getTotalNumOutputChannels();

    silenceNonFiniteSamples (buffer);
    dryDelay.process (buffer, numIns);

    for (int ch = numIns; ch < numOuts; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == stereo && out == stereo) || (in == mono && out == stereo);
}

double Processor::getTailLengthSeconds() const { return 0.0; }

bool Processor::acceptsMidi() const { return false; }

bool Processor::producesMidi() const { return false; }

juce::AudioProcessorEditor* Processor::createEditor() { return new Editor (*this); }

bool Processor::hasEditor() const { return true; }

int Processor::getNumPrograms() { return 1; }

int Processor::getCurrentProgram() { return 0; }

void Processor::setCurrentProgram (int)
{
    {
        const juce::ScopedLock lock (getCallbackLock());
        const auto counts = effectiveCounts();
        const double inLevel = parameterValue (ParameterIds::globalInLevel);
        const double outLevel = parameterValue (ParameterIds::globalOutLevel);
        const auto quality = truncated (parameterValue (ParameterIds::oversamplingType));
        const bool stompOn = parameterValue (ParameterIds::stompOn) == 1.0f;
        const auto drive = truncated (parameterValue (ParameterIds::stompDrive));
        const auto tone = truncated (parameterValue (ParameterIds::stompTone));
        const auto level = truncated (parameterValue (ParameterIds::stompLevel));

        D::doTransaction ([&] {
            model.inLevelEvents.emit (inLevel);
            model.outLevelEvents.emit (outLevel);
            model.inChannels.set (counts.inputs);
            model.outChannels.set (counts.outputs);
            model.ovsType.set (quality);
            model.stompOn.set (stompOn);
            model.drive.set (drive);
            model.tone.set (tone);
            model.level.set (level);
        });
    }

    updateLatency();
}

const juce::String Processor::getProgramName (int) { return {}; }

void Processor::changeProgramName (int, const juce::String&) {}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState first copies every value the tree's timer has not copied yet, so a change made
    // just before the host saves is part of the state.
    if (const auto xml = parameters.copyState().createXml())
        writeStateBlob (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateBlob (data, sizeInBytes);

    // Compared without regard to case; the restored tree keeps the stored spelling.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (restored.isValid())
        restoreParameters (restored);
}

//==============================================================================
Processor::ChannelCounts Processor::effectiveCounts() const
{
    if (parameterValue (ParameterIds::stompOn) == 0.0f)
        return {};

    const auto mode = truncated (parameterValue (ParameterIds::stereoProcessing)) + 1;
    return { std::min (mode, static_cast<std::uint32_t> (lastNumIns)), static_cast<std::uint32_t> (lastNumOuts) };
}

float Processor::parameterValue (const char* id) const { return parameters.getRawParameterValue (id)->load(); }

void Processor::applyConfiguration()
{
    {
        const juce::ScopedLock lock (getCallbackLock());
        suspendProcessing (true);

        const auto counts = effectiveCounts();
        activityDetector.step = InputActivityDetector::stepFor (counts.inputs, counts.outputs);

        const bool stompOn = parameterValue (ParameterIds::stompOn) == 1.0f;
        const auto quality = truncated (parameterValue (ParameterIds::oversamplingType));

        D::doTransaction ([&] {
            model.stompOn.set (stompOn);
            model.inChannels.set (counts.inputs);
            model.outChannels.set (counts.outputs);
            model.ovsType.set (quality);
        });

        suspendProcessing (false);
    }

    updateLatency();
}

int Processor::engineLatency() const
{
    const auto& holder = model.holder;
    return holder.blockFunction != &ModelHolderST::processBlockNone && holder.oversamplingIndex != 0
               ? oversamplingLatency
               : 0;
}

void Processor::updateLatency()
{
    int latency;

    {
        const juce::ScopedLock lock (getCallbackLock());
        latency = engineLatency();

        if (latency != dryDelay.length())
            dryDelay.setLength (latency);
    }

    // Outside the callback lock: the host is told through the processor's listeners.
    setLatencySamples (latency);
}

void Processor::restoreParameters (juce::ValueTree& restored)
{
    static constexpr const char* valueProperty = "value";

    // The values of the parameters' children are read here, once, and stand as numbers from then
    // on, so the toolkit never reads their text itself. A value that reads as NaN is not a number;
    // it reads as 0 like any other such text. Children of other ids keep their text as it is.
    for (auto child : restored)
    {
        if (! child.hasProperty (valueProperty) || parameters.getParameter (child["id"].toString()) == nullptr)
            continue;

        const double value = readStoredValue (child[valueProperty].toString());
        child.setProperty (valueProperty, std::isnan (value) ? 0.0 : value, nullptr);
    }

    // Each parameter takes the value of the first child with its id (its default without one),
    // in parameter order, so the listeners follow in that order too. Rebinding the tree then
    // finds every value already in place.
    const auto applyValues = [this, &restored] {
        for (auto* parameter : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            const auto& id = ranged->paramID;
            const auto child = restored.getChildWithProperty ("id", id);
            const float value = child.isValid() && child.hasProperty (valueProperty)
                                    ? static_cast<float> (child[valueProperty])
                                    : ranged->convertFrom0to1 (ranged->getDefaultValue());

            if (value != parameters.getRawParameterValue (id)->load())
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
        }
    };

    applyValues();
    parameters.replaceState (restored);
    // The toolkit binds a parameter to the last child with its id; the first one counts.
    applyValues();
}
} // namespace ferrowind

// The toolkit's plug-in factory: the host binding creates every instance through it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ferrowind::Processor(); }
