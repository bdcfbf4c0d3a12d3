#pragma once

#include "InputActivityDetector.h"
#include "ModelProcessor.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace ferrowind
{
// What a Processor::ModelListener does with a change of its parameter. 3 is given to no
// listener; a listener of kind 3 or above 6 does nothing.
enum class ListenerKind : std::uint32_t
{
    configChange = 0,
    inputLevelChange = 1,
    outputLevelChange = 2,
    driveChange = 4,
    toneChange = 5,
    levelChange = 6
};

// The plug-in's audio processor: the one object of ours that the host binding creates,
// prepares, feeds with blocks, asks for state and editor, and deletes. It owns, for its whole
// life, the control graph with the engine, the input activity gate and the parameter tree.
class Processor : public juce::AudioProcessor
{
public:
    static constexpr const char* pluginName = "Ferrowind 1.2";

    // The gate opens when the detector's variance exceeds this, or is not a number.
    static constexpr float activityThreshold = 1e-13f;

    // What the 2x and 4x resampler pairs delay the signal by, rounded to whole host samples
    // (15.5 at 2x, 15.75 at 4x); the direct paths add none.
    static constexpr int oversamplingLatency = 16;

    // Turns each change of one parameter into inputs of the control graph
    // (AudioProcessorValueTreeState::Listener::parameterChanged).
    class ModelListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        ModelListener (Processor& ownerToUse, ListenerKind kind) : owner (ownerToUse), type (kind) {}
        ~ModelListener() override = default;

        void parameterChanged (const juce::String& parameterID, float newValue) override;

        Processor& owner;
        ListenerKind type;
    };

    // The channel counts given to the control graph: min (processing mode + 1, cached inputs)
    // and the cached outputs, both 0 while the stomp is off.
    struct ChannelCounts
    {
        std::uint32_t inputs = 0;
        std::uint32_t outputs = 0;
    };

    Processor();
    ~Processor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    ChannelCounts effectiveCounts() const;

    // Members in construction order; destruction runs bottom to top.
    ModelProcessor model;
    InputActivityDetector activityDetector;
    double lastSampleRate = 0.0;
    std::int32_t lastNumIns = 0;
    std::int32_t lastNumOuts = 0;
    juce::AudioProcessorValueTreeState parameters;
    ModelListener configListener { *this, ListenerKind::configChange };
    ModelListener inputLevelListener { *this, ListenerKind::inputLevelChange };
    ModelListener outputLevelListener { *this, ListenerKind::outputLevelChange };
    ModelListener driveListener { *this, ListenerKind::driveChange };
    ModelListener toneListener { *this, ListenerKind::toneChange };
    ModelListener levelListener { *this, ListenerKind::levelChange };

private:
    // Delays the dry signal of the bypassed callback by the latency the engine reports, so that
    // switching the host's bypass keeps the two paths aligned. processBlock keeps feeding it, so
    // that the first bypassed samples are the input that the engine still held.
    class DryDelay
    {
    public:
        static constexpr int maxChannels = 2;

        int length() const { return delayLength; }
        // 0 or oversamplingLatency; starts again from silence.
        void setLength (int samples);
        // Remembers the block's input channels without changing them.
        void record (const juce::AudioBuffer<float>& buffer, int numChannels);
        // Replaces the block's input channels by their delayed copy.
        void process (juce::AudioBuffer<float>& buffer, int numChannels);

    private:
        static constexpr int capacity = oversamplingLatency;
        static_assert ((capacity & (capacity - 1)) == 0, "the ring index wraps by a mask");

        std::array<std::array<float, capacity>, maxChannels> ring {};
        int position = 0;
        int delayLength = 0;
    };

    float parameterValue (const char* id) const;
    void applyConfiguration();
    void updateLatency();
    int engineLatency() const;
    void restoreParameters (juce::ValueTree& restored);

    DryDelay dryDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};
} // namespace ferrowind
