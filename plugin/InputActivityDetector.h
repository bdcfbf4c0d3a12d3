#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ferrowind
{
// The processor's activity gate: a one-pole running mean and mean square of the detector input
// (channel 0, or |channel 0| + |channel 1| in stereo processing), whose difference, the
// running variance, tells whether the input carries anything but silence or a constant.
//   mean       <- mean (1 - k) + x k
//   meanSquare <- meanSquare (1 - k) + x^2 k
//   variance    = meanSquare - mean^2
// All in single precision; k = 1 - exp (-5 / rate), a time constant of a fifth of a second.
class InputActivityDetector
{
public:
    using Step = void (InputActivityDetector::*) (const juce::AudioBuffer<float>&);

    float mean = 0.0f;
    float meanSquare = 0.0f;
    float coeff = 1.13372e-4f; // k for 44100 Hz until prepareToPlay replaces it
    float variance = 0.0f;
    Step step = &InputActivityDetector::stepNone;

    // The per-block updates; each reads the channels and never writes them.
    void stepNone (const juce::AudioBuffer<float>& buffer);
    void stepMono (const juce::AudioBuffer<float>& buffer);
    void stepStereo (const juce::AudioBuffer<float>& buffer);

    void process (const juce::AudioBuffer<float>& buffer) { (this->*step) (buffer); }

    // The step that matches the processing layout, chosen like the engine's routing mode:
    // 2 min (inputs, 2) + min (outputs, 2) indexes { none, none, none, mono, mono, mono, stereo }.
    static Step stepFor (std::uint32_t inputs, std::uint32_t outputs);

    // A sample near the top of the float range squares to infinity, and the running sums would
    // hold it (or a NaN) for good. Clears the sums when that happened; a no-op otherwise.
    void recoverFromOverflow();
};
} // namespace ferrowind
