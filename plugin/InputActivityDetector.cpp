/*
 * Folds each block into a running mean and mean square, from which the variance is taken once at
 * the block's end. stepFor picks the member function that process calls through `step`, and the
 * sums carry over from block to block.
 */
#include "InputActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace ferrowind
{
void InputActivityDetector::stepNone (const juce::AudioBuffer<float>&) {}

void InputActivityDetector::stepMono (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // An empty block leaves the previous variance standing.
    if (n == 0)
        return;

    const float k = coeff;
    const float oneMinusK = 1.0f - k;
    const float* x = buffer.getReadPointer (0);
    float m = mean, m2 = meanSquare;

    for (int i = 0; i < n; ++i)
    {
        m = m * oneMinusK + x[i] * k;
        m2 = m2 * oneMinusK + (x[i] * x[i]) * k;
    }

    mean = m;
    meanSquare = m2;
    // With k = 0.5 and zeroed sums, one sample of 1 gives 0.5 - 0.25 = 0.25; if the input stays at
    // 1, this decays towards 0.
    variance = m2 - m * m;
}

void InputActivityDetector::stepStereo (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (n == 0)
        return;

    const float k = coeff;
    const float oneMinusK = 1.0f - k;
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);
    float m = mean, m2 = meanSquare;

    for (int i = 0; i < n; ++i)
    {
        // Magnitudes are added so that opposite channels don't cancel: 0.5 and -0.5 give 1, not 0.
        const float x = std::abs (left[i]) + std::abs (right[i]);
        m = m * oneMinusK + x * k;
        m2 = m2 * oneMinusK + (x * x) * k;
    }

    mean = m;
    meanSquare = m2;
    variance = m2 - m * m;
}

InputActivityDetector::Step InputActivityDetector::stepFor (std::uint32_t inputs, std::uint32_t outputs)
{
    static constexpr Step steps[] = {
        &InputActivityDetector::stepNone, &InputActivityDetector::stepNone, &InputActivityDetector::stepNone,
        &InputActivityDetector::stepMono, &InputActivityDetector::stepMono, &InputActivityDetector::stepMono,
        &InputActivityDetector::stepStereo,
    };

    // One input and two outputs give 2 + 2 = 4, mono; only two or more of both reach 6, stereo.
    return steps[2 * std::min (inputs, 2u) + std::min (outputs, 2u)];
}

void InputActivityDetector::recoverFromOverflow()
{
    if (std::isfinite (mean) && std::isfinite (meanSquare) && std::isfinite (variance))
        return;

    mean = 0.0f;
    meanSquare = 0.0f;
    variance = 0.0f;
}
} // namespace ferrowind
