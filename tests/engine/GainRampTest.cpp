/*
 * Checks how a gain ramp moves when setTarget or restartFromZero starts it and next is then called
 * repeatedly. With a length above zero, either call derives a step from the distance and the
 * length; next adds that step until the countdown runs out, then returns the target. The tests
 * read and write the ramp's fields directly, so they also fix what a call leaves unchanged.
 */
#include "engine/GainRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ferrowind
{
namespace
{
GainRamp finishedRampAt (float gain, std::int32_t steps)
{
    GainRamp ramp;
    ramp.current = ramp.target = gain;
    ramp.steps = steps;
    return ramp;
}

// The ramp the block functions rely on: a float accumulation, then the exact target.
TEST (GainRampTest, RampsLinearlyThenHoldsTheExactTarget)
{
    GainRamp ramp = finishedRampAt (1.0f, 4410);
    ramp.setTarget (3.3f);

    EXPECT_EQ (ramp.step, (3.3f - 1.0f) / 4410.0f);
    EXPECT_EQ (ramp.countdown, 4410);

    float accumulated = 1.0f;

    for (int k = 0; k < 4410; ++k)
    {
        // The sum repeats the ramp's own additions in the same order, so both round alike and
        // exact equality holds; the first call already returns 1 plus one step.
        accumulated += ramp.step;
        ASSERT_EQ (ramp.next(), accumulated) << "call " << k;
    }

    EXPECT_NEAR (ramp.current, 3.3f, 1e-3f); // 4410 rounded float additions
    EXPECT_NE (ramp.current, 3.3f) << "the accumulation should not land exactly, or the next check means nothing";

    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (ramp.next(), 3.3f);

    EXPECT_EQ (ramp.current, accumulated) << "a finished ramp keeps its accumulated value";
}

TEST (GainRampTest, RepeatedOrNaNTargetLeavesTheRunningRampAlone)
{
    // After 30 of 100 calls 70 are left, and a restart would put the countdown back to 100. NaN
    // equals nothing, so a plain inequality would take it for a new target.
    for (float repeated : { 2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        GainRamp ramp = finishedRampAt (1.0f, 100);
        ramp.setTarget (2.0f);

        for (int k = 0; k < 30; ++k)
            ramp.next();

        const GainRamp before = ramp;
        ramp.setTarget (repeated);

        EXPECT_EQ (ramp.current, before.current);
        EXPECT_EQ (ramp.target, before.target);
        EXPECT_EQ (ramp.step, before.step);
        EXPECT_EQ (ramp.countdown, before.countdown);
    }
}

// A new target mid-ramp starts from where the gain stands, so the gain never jumps.
TEST (GainRampTest, RetargetingMidRampContinuesFromTheCurrentGain)
{
    GainRamp ramp = finishedRampAt (1.0f, 100);
    ramp.setTarget (2.0f);

    for (int k = 0; k < 40; ++k)
        ramp.next();

    const float reached = ramp.current;
    ramp.setTarget (0.5f);

    // The full length runs again, not the 60 steps left: from about 1.4 to 0.5 the step is about
    // -0.009.
    EXPECT_EQ (ramp.countdown, 100);
    EXPECT_EQ (ramp.step, (0.5f - reached) / 100.0f);
    EXPECT_NEAR (ramp.next(), reached + (0.5f - reached) / 100.0f, 1e-7f);
}

TEST (GainRampTest, WithoutRampLengthANewTargetAppliesAtOnce)
{
    GainRamp ramp = finishedRampAt (1.0f, 0);
    // A marker value: a length of 0 gives nothing to divide by, and the step has to survive both
    // calls.
    ramp.step = 0.25f;
    ramp.setTarget (0.5f);

    EXPECT_EQ (ramp.current, 0.5f);
    EXPECT_EQ (ramp.next(), 0.5f);
    EXPECT_EQ (ramp.step, 0.25f);

    ramp.restartFromZero();
    EXPECT_EQ (ramp.current, 0.0f);
    EXPECT_EQ (ramp.step, 0.25f) << "no length: the step is kept";
    EXPECT_EQ (ramp.next(), 0.5f) << "nothing to run: the target applies";
}

TEST (GainRampTest, RestartFadesInFromSilenceToTheTarget)
{
    GainRamp ramp = finishedRampAt (0.8f, 4);
    ramp.restartFromZero();

    EXPECT_EQ (ramp.current, 0.0f);
    EXPECT_EQ (ramp.step, 0.8f / 4.0f);

    const float expected[] = { 0.2f, 0.4f, 0.6f, 0.8f, 0.8f };

    for (float e : expected)
        EXPECT_NEAR (ramp.next(), e, 1e-6f);
}
} // namespace
} // namespace ferrowind
