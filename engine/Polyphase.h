#pragma once

#include "DoublePair.h"

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrowind
{
// Host-rate samples every polyphase branch spans; the prototype of factor F has 16 F taps.
inline constexpr unsigned polyphaseSpan = 16;

// The linear-phase low-pass prototypes of the 2x and 4x resamplers (symmetric, single precision,
// used unchanged at every host rate, so the cut-offs are fixed fractions of the oversampled rate).
//   2x: 32 fixed taps, summing to 1.0005757.
//   4x: 64 taps, h[n] = s[n] w[n] / sum_k s[k] w[k] with c = 31.5, fc = 19000 / 176400,
//       s[n] = sin (2 pi fc (n - c)) / (pi (n - c)),  w[n] = I0 (4 sqrt (1 - ((n - c) / c)^2)) / I0 (4),
//       computed in double and rounded to float.
template <unsigned factor>
const std::array<float, polyphaseSpan * factor>& oversamplingFilterTaps();

template <>
const std::array<float, 32>& oversamplingFilterTaps<2>();
template <>
const std::array<float, 64>& oversamplingFilterTaps<4>();

// Modified Bessel function of the first kind, order 0, by its power series
//   I0 (x) = sum_k ((x / 2)^k / k!)^2.
double besselI0 (double x);

namespace detail
{
// buffer[index] = value, written as the whole aligned pair of doubles that holds the slot. The
// dot products read the buffers in pairs right after a push; a pair read that overlaps a narrower
// store still in flight cannot take its data from that store and waits until it has drained,
// which stalled every host sample. The other half is read back from the last pair store.
inline void storeIntoPair (double* alignedBuffer, unsigned index, double value) noexcept
{
    double* const pairStart = alignedBuffer + (index & ~1u);
    simd::store (pairStart, simd::withLane (simd::load (pairStart), value, index & 1u));
}

// Dot product of two 16-byte aligned arrays of N doubles, taken by Eigen's vectorised reduction
// (packets of doubles summed as a tree): the result equals the storage-order sum up to rounding.
template <int N>
inline double dotProduct (const double* a, const double* b) noexcept
{
    using Aligned = Eigen::Map<const Eigen::Matrix<double, N, 1>, Eigen::Aligned16>;
    return Aligned (a).dot (Aligned (b));
}
} // namespace detail

// Polyphase interpolator by `factor` (zero-stuffing followed by the prototype times F):
//   v[F n + k] = F sum_{a=0..15} x[n - a] h[F a + k],   k = 0 .. F - 1.
// The rotation of the circular `history` is folded into the table, so each interpolated value is
// one 16-term dot product over `history` in storage order:
//   coefficients[t][k] = F h[(k - F (t + 1)) mod T],   T = 16 F.
// The table is column-major, so the column of one phase is contiguous and the dot product reads it
// in order. `writeIndex` advances by 1 and `phase` by F per host sample; the tables rely on exactly
// that pairing, so nothing but `push` and `next` moves them.
template <unsigned factor>
struct PolyphaseUpsampler
{
    static_assert (factor == 2 || factor == 4, "only the 2x and 4x prototypes exist");
    static constexpr unsigned taps = polyphaseSpan * factor;

    std::uint16_t writeIndex = polyphaseSpan - 1; // slot of history the next host sample goes into
    std::uint16_t phase = taps - 1;               // column of coefficients used last
    alignas (16) std::array<double, polyphaseSpan> history {}; // last 16 host samples, circular
    Eigen::Matrix<double, polyphaseSpan, taps> coefficients; // (history slot t, phase k)

    PolyphaseUpsampler() noexcept
    {
        const auto& h = oversamplingFilterTaps<factor>();

        // (k - F (t + 1)) mod T, kept non-negative: F (t + 1) <= T.
        for (unsigned t = 0; t < polyphaseSpan; ++t)
            for (unsigned k = 0; k < taps; ++k)
                coefficients (t, k) = factor * static_cast<double> (h[(k + taps - factor * (t + 1)) % taps]);
    }

    void push (double x) noexcept
    {
        detail::storeIntoPair (history.data(), writeIndex, x);
        writeIndex = static_cast<std::uint16_t> ((writeIndex + 1u) & (polyphaseSpan - 1u));
    }

    // The next of the F interpolated values of the last host sample pushed.
    double next() noexcept
    {
        phase = static_cast<std::uint16_t> ((phase + 1u) & (taps - 1u));
        return detail::dotProduct<polyphaseSpan> (history.data(), coefficients.col (phase).data());
    }

    void clear() noexcept { history.fill (0.0); }
};

// Polyphase decimator by `factor`, centred on the first model output of each host step:
//   out[n] = sum_{i=0..T-F} h[i] y[F n - i] + sum_{r=1..F-1} h[T - r] y[F n + r].
// The ring holds only T outputs, so the last F - 1 taps meet the newer outputs of the same step.
// The 16 rotations of `ring` that occur are folded into the table, so each output is one T-term
// dot product over `ring` in storage order:
//   coefficients[j][m] = h[(F m - 1 - j) mod T]   (the prototype unscaled),
// column-major, so that the column of one phase is contiguous. `writeIndex` advances by F and `phase` by 1 per
// host sample.
template <unsigned factor>
struct PolyphaseDownsampler
{
    static_assert (factor == 2 || factor == 4, "only the 2x and 4x prototypes exist");
    static constexpr unsigned taps = polyphaseSpan * factor;

    std::uint16_t writeIndex = taps - 1;      // slot of ring the next model output goes into
    std::uint16_t phase = polyphaseSpan - 1;  // column of coefficients used last
    alignas (16) std::array<double, taps> ring {}; // last T model outputs, circular
    Eigen::Matrix<double, taps, polyphaseSpan> coefficients; // (ring slot j, phase m)

    PolyphaseDownsampler() noexcept
    {
        const auto& h = oversamplingFilterTaps<factor>();

        // (F m - 1 - j) mod T, kept non-negative: 1 + j <= T.
        for (unsigned j = 0; j < taps; ++j)
            for (unsigned m = 0; m < polyphaseSpan; ++m)
                coefficients (j, m) = static_cast<double> (h[(factor * m + taps - 1 - j) % taps]);
    }

    void push (double y) noexcept
    {
        detail::storeIntoPair (ring.data(), writeIndex, y);
        writeIndex = static_cast<std::uint16_t> ((writeIndex + 1u) & (taps - 1u));
    }

    // The F model outputs of one host step, as F pushes leave them, written in whole pairs. A
    // step starts at an odd slot (T - 1 + F n): its first output ends a pair, its last starts one.
    void pushStep (const double (&y)[factor]) noexcept
    {
        double* const r = ring.data();
        const unsigned first = writeIndex;

        if ((first & 1u) == 0)
        {
            // Only single pushes of the caller's own lead here.
            for (const double value : y)
                push (value);

            return;
        }

        detail::storeIntoPair (r, first, y[0]);

        for (unsigned k = 1; k + 1 < factor; k += 2)
            simd::store (r + ((first + k) & (taps - 1u)), simd::pair (y[k], y[k + 1]));

        detail::storeIntoPair (r, (first + factor - 1u) & (taps - 1u), y[factor - 1]);
        writeIndex = static_cast<std::uint16_t> ((first + factor) & (taps - 1u));
    }

    // The host-rate output once the F model outputs of this step have been pushed.
    double next() noexcept
    {
        phase = static_cast<std::uint16_t> ((phase + 1u) & (polyphaseSpan - 1u));
        return detail::dotProduct<taps> (ring.data(), coefficients.col (phase).data());
    }

    void clear() noexcept { ring.fill (0.0); }
};
} // namespace ferrowind
