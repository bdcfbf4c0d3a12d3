/*
 * Feeds synthetic blocks to a running mean and variance detector and compares its fields with
 * values worked out by hand. One helper builds a detector with its coefficient and step set
 * directly, another streams two channel functions through it, and the tests then read the mean,
 * mean square and variance. They also cover the choice of step from channel counts, blocks without
 * samples and recovery after float overflow.
 */
#include "plugin/InputActivityDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using ferrowind::InputActivityDetector;

constexpr double pi = 3.141592653589793;

// Runs `seconds` of the two channels through `step` in blocks of 512.
template <typename Left, typename Right>
void run (InputActivityDetector& d, double rate, double seconds, Left left, Right right)
{
    const int total = static_cast<int> (rate * seconds);
    juce::AudioBuffer<float> block (2, 512);

    // The length rounds up to whole blocks: 2 s at 48000 Hz is 96000 samples, or 187.5 blocks, so
    // 188 blocks run. Passing start + i keeps the signal's phase continuous across block borders.
    for (int start = 0; start < total; start += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, left (start + i));
            block.setSample (1, i, right (start + i));
        }

        d.process (block);
    }
}

InputActivityDetector preparedFor (double rate, InputActivityDetector::Step step)
{
    InputActivityDetector d;
    // With this coefficient a one-pole average has a time constant of 0.2 s, 9600 samples at 48000
    // Hz. After a 2 s run only about e^-10 of the starting value is left, far inside the
    // tolerances.
    d.coeff = static_cast<float> (1.0 - std::exp (-5.0 / rate));
    d.step = step;
    return d;
}

TEST (ActivityDetector, StartsSilentWithTheCoefficientOf44100HzAndNoStep)
{
    const InputActivityDetector d;
    EXPECT_EQ (d.mean, 0.0f);
    EXPECT_EQ (d.meanSquare, 0.0f);
    EXPECT_EQ (d.variance, 0.0f);
    EXPECT_NEAR (d.coeff, 1.0 - std::exp (-5.0 / 44100.0), 1e-9);
    EXPECT_TRUE (d.step == &InputActivityDetector::stepNone);
}

TEST (ActivityDetector, StepFollowsTheRoutingOfTheChannelCounts)
{
    using S = InputActivityDetector;
    const S::Step none = &S::stepNone, mono = &S::stepMono, stereo = &S::stepStereo;

    struct Case
    {
        std::uint32_t ins, outs;
        S::Step step;
    };

    // Stereo needs two channels on both sides, so 5 -> 7 is stereo but 1 -> 9 is mono. With no
    // outputs, one input gives no step while two still give mono.
    for (const auto c : { Case { 0, 0, none }, Case { 0, 2, none }, Case { 1, 0, none }, Case { 1, 1, mono },
                          Case { 1, 2, mono }, Case { 2, 1, mono }, Case { 2, 2, stereo }, Case { 2, 0, mono },
                          Case { 5, 7, stereo }, Case { 1, 9, mono } })
        EXPECT_TRUE (S::stepFor (c.ins, c.outs) == c.step) << c.ins << " -> " << c.outs;
}

TEST (ActivityDetector, VarianceIsThatOfTheDetectorInput)
{
    constexpr double rate = 48000.0;
    constexpr float a = 0.3f;
    const auto sine = [] (int n) { return a * static_cast<float> (std::sin (2.0 * pi * 441.0 * n / rate)); };
    // The values span -1 to 0.998, so a leak of channel 1 would swamp the sine's variance of
    // 0.045. n reaches 96255 here, which keeps n * 7919 near 762 million, inside int.
    const auto loudNoise = [] (int n) { return (n * 7919 % 1000) / 500.0f - 1.0f; };

    // Mono reads channel 0 only: a sine of amplitude a has variance a^2 / 2.
    auto mono = preparedFor (rate, &InputActivityDetector::stepMono);
    run (mono, rate, 2.0, sine, loudNoise);
    EXPECT_NEAR (mono.variance, a * a / 2, 0.02 * a * a / 2);
    EXPECT_NEAR (mono.mean, 0.0f, 0.01f);

    // Stereo reads |left| + |right|: the same sine on both gives x = 2 |s|, whose mean is
    // 4a / pi and whose variance 2 a^2 - (4a / pi)^2.
    auto stereo = preparedFor (rate, &InputActivityDetector::stepStereo);
    run (stereo, rate, 2.0, sine, sine);
    EXPECT_NEAR (stereo.mean, 4 * a / pi, 0.01 * 4 * a / pi);
    const double expected = 2 * a * a - std::pow (4 * a / pi, 2);
    EXPECT_NEAR (stereo.variance, expected, 0.03 * expected);

    // A signal on channel 1 alone reaches the stereo step only.
    auto monoOfRight = preparedFor (rate, &InputActivityDetector::stepMono);
    auto stereoOfRight = preparedFor (rate, &InputActivityDetector::stepStereo);
    const auto silence = [] (int) { return 0.0f; };
    run (monoOfRight, rate, 0.5, silence, sine);
    run (stereoOfRight, rate, 0.5, silence, sine);
    EXPECT_EQ (monoOfRight.variance, 0.0f);
    EXPECT_GT (stereoOfRight.variance, 1e-3f);

    // Without a step nothing moves.
    auto none = preparedFor (rate, &InputActivityDetector::stepNone);
    none.variance = 0.5f;
    run (none, rate, 0.1, sine, sine);
    EXPECT_EQ (none.variance, 0.5f);
    EXPECT_EQ (none.mean, 0.0f);
}

TEST (ActivityDetector, EmptyBlockChangesNothing)
{
    for (const auto step : { &InputActivityDetector::stepMono, &InputActivityDetector::stepStereo })
    {
        auto d = preparedFor (48000.0, step);
        d.mean = 0.1f;
        d.meanSquare = 0.2f;
        d.variance = 0.19f;
        juce::AudioBuffer<float> empty (2, 0);
        d.process (empty);
        EXPECT_EQ (d.mean, 0.1f);
        EXPECT_EQ (d.meanSquare, 0.2f);
        EXPECT_EQ (d.variance, 0.19f);
    }
}

TEST (ActivityDetector, RecoversOnlyFromSumsThatLeftTheFloatRange)
{
    auto d = preparedFor (44100.0, &InputActivityDetector::stepMono);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    block.setSample (0, 10, std::numeric_limits<float>::max());
    d.process (block);
    // The square of the largest float is infinite, and an average that has taken it in does not
    // become finite again. Without that state the recovery below would prove nothing, hence the
    // assert.
    ASSERT_FALSE (std::isfinite (d.meanSquare));

    d.recoverFromOverflow();
    EXPECT_EQ (d.mean, 0.0f);
    EXPECT_EQ (d.meanSquare, 0.0f);
    EXPECT_EQ (d.variance, 0.0f);

    // Finite sums stay as they are.
    block.setSample (0, 10, 0.5f);
    d.process (block);
    const auto mean = d.mean, variance = d.variance;
    d.recoverFromOverflow();
    EXPECT_EQ (d.mean, mean);
    EXPECT_EQ (d.variance, variance);
    EXPECT_GT (variance, 0.0f);
}
} // namespace
