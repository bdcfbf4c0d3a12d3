#pragma once

#include <cmath>
#include <cstdint>

namespace ferrowind
{
// A linear gain ramp advanced once per host sample. The ramp length is fixed in samples of the
// base rate (44100 or 48000), not of the host rate, so a ramp is shorter at the higher host rates.
// The arithmetic is single precision on purpose: the accumulated `current` is what the second
// channel of a stereo block reads, and it must match what the first channel received.
struct GainRamp
{
    float current = 1.0f;       // gain reached so far
    float target = 1.0f;        // gain the ramp moves to
    float step = 0.0f;          // increment per sample while the ramp runs
    std::int32_t countdown = 0; // samples left in the running ramp; 0 or less: finished
    std::int32_t steps = 0;     // ramp length in samples
    double rampSeconds = 0.1;   // steps = floor (rampSeconds * base rate)

    // While running: current += step and the result is current; afterwards the result is target
    // (current keeps the last accumulated value, which may differ from target by rounding).
    float next() noexcept
    {
        if (countdown > 0)
        {
            --countdown;
            current += step;
            return current;
        }

        return target;
    }

    // A repeated or NaN target leaves a running ramp alone; with no ramp length the new gain
    // applies at once.
    //   step = (t - current) / steps
    void setTarget (float t) noexcept
    {
        if (t == target || std::isnan (t))
            return;

        target = t;
        countdown = steps;

        if (steps > 0)
            step = (t - current) / static_cast<float> (steps);
        else
            current = t;
    }

    // Fades in from silence to target over `steps` samples.
    //   step = target / steps
    void restartFromZero() noexcept
    {
        current = 0.0f;
        countdown = steps;

        if (steps > 0)
            step = target / static_cast<float> (steps);
    }
};
} // namespace ferrowind
