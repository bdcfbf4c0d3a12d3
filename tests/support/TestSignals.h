#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ferrowind::testing
{
// A deterministic guitar-like phrase: plucked notes with decaying harmonics and a little pick
// noise, peaking near `peak` volts (a humbucker's output is a few hundred millivolts).
inline std::vector<float> guitarLikeSignal (double sampleRate, int numSamples, double peak = 0.5)
{
    static constexpr double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 110.0 };
    const int noteLength = static_cast<int> (sampleRate * 0.25);
    std::vector<float> out (static_cast<size_t> (numSamples));
    std::uint32_t noise = 0x12345678u;
    constexpr double twoPi = 6.283185307179586;

    for (int n = 0; n < numSamples; ++n)
    {
        const int noteIndex = (n / noteLength) % 8;
        const double t = (n % noteLength) / sampleRate;
        const double f = notes[noteIndex];
        double v = 0.0;

        for (int h = 1; h <= 8; ++h)
            v += std::exp (-t * (3.0 + 2.5 * h)) * std::sin (twoPi * f * h * t) / h;

        noise = noise * 1664525u + 1013904223u;
        const double pick = (static_cast<double> (noise >> 8) / 16777216.0 - 0.5) * std::exp (-t * 400.0);
        out[static_cast<size_t> (n)] = static_cast<float> (peak * 0.6 * (v + 0.3 * pick));
    }

    return out;
}
} // namespace ferrowind::testing
