#pragma once

#include <array>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#include <unsupported/Eigen/Splines>

namespace ferrowind
{
// The per-sample form of an interpolating quadratic B-spline (Eigen's Spline<double, 1, 2> fitted
// through PointCount points with knot averaging), its values multiplied by a fixed scale.
//
// Each knot span is converted once to a polynomial in the offset from the span's start, so an
// evaluation is a count of the interior knots at or below x (independent comparisons, two at a
// time where SSE2 is there; no branch, no dependent load) and three multiply-adds, instead of the
// span search, three divisions and the basis recursion of the B-spline form. The per-sample step
// is a recurrence, so it is the latency of this lookup that counts; a caller that keeps a span
// hint skips the count while its signal stays in one span.
//
// On span [U_i, U_i+1] with h = U_i+1 - U_i, a = U_i+1 - U_i-1, b = U_i+2 - U_i and the active
// control points P_0, P_1, P_2, the two outer basis functions are (h - t)^2 / (a h) and
// t^2 / (b h), which gives, with dA = P_0 - P_1 and dB = P_2 - P_1,
//
//   S(U_i + t) = c0 + c1 t + c2 t^2,   c0 = P_1 + dA h / a,   c1 = -2 dA / a,   c2 = (dA / a + dB / b) / h
template <int PointCount>
class QuadraticSplineTable
{
public:
    static constexpr int degree = 2;
    static constexpr int spanCount = PointCount - degree;
    static constexpr int interiorKnotCount = spanCount - 1;
    static_assert (spanCount >= 1, "a spline needs a span");

    using SourceSpline = Eigen::Spline<double, 1, degree>;

    // A table that gives 0 everywhere, as the empty spline does.
    QuadraticSplineTable() noexcept
    {
        knots.fill (infinity);
        for (auto& piece : pieces)
            piece = { 0.0, 0.0, 0.0, 0.0, infinity, infinity };
        pieces[0].lower = -infinity;
    }

    // Takes the polynomial pieces of a spline fitted through PointCount points, times valueScale.
    void build (const SourceSpline& spline, double valueScale) noexcept
    {
        const auto& u = spline.knots();
        const auto& ctrls = spline.ctrls();
        knots.fill (infinity);

        for (int k = 0; k < spanCount; ++k)
        {
            const int i = k + degree; // Eigen's span index
            const double h = u (i + 1) - u (i);
            const double a = u (i + 1) - u (i - 1);
            const double b = u (i + 2) - u (i);
            const double dA = ctrls (0, k) - ctrls (0, k + 1);
            const double dB = ctrls (0, k + 2) - ctrls (0, k + 1);
            const double c0 = ctrls (0, k + 1) + dA * h / a;
            const double c1 = -2.0 * dA / a;
            const double c2 = (dA / a + dB / b) / h;

            pieces[(size_t) k] = { u (i), valueScale * c0, valueScale * c1, valueScale * c2, -infinity, infinity };
            if (k > 0)
                knots[(size_t) k - 1] = pieces[(size_t) k].start;
        }

        // The span that spanOf picks: from its knot (or below the first) to the next (or beyond).
        for (int k = 1; k < spanCount; ++k)
        {
            pieces[(size_t) k].lower = knots[(size_t) k - 1];
            pieces[(size_t) k - 1].upper = knots[(size_t) k - 1];
        }
    }

    // The value at x, for x in [0, 1]. Like Eigen's span search, a knot starts the span it opens,
    // and the last span also holds x = 1.
    double operator() (double x) const noexcept { return evaluate (pieces[(size_t) spanOf (x)], x); }

    // The same value, trying the span of the previous call first. A signal at the model rate mostly
    // stays in its span, so the check is a well-predicted branch and the polynomial does not wait
    // for the knot count; the hint only saves time and any hint in 0..spanCount - 1 gives the same
    // value.
    double operator() (double x, int& spanHint) const noexcept
    {
        const auto* piece = &pieces[(size_t) spanHint];
        const bool outside = ! (x >= piece->lower && x < piece->upper);

#if defined(__GNUC__)
        if (__builtin_expect (outside, 0))
#else
        if (outside)
#endif
        {
            spanHint = spanOf (x);
            piece = &pieces[(size_t) spanHint];
        }

        return evaluate (*piece, x);
    }

    struct Piece
    {
        double start, c0, c1, c2; // the polynomial in x - start
        double lower, upper;      // the x it serves: lower <= x < upper
    };

    // Span k's polynomial and the x it serves; a stage copies them into a per-sample form of its own.
    const Piece& piece (int k) const noexcept { return pieces[(size_t) k]; }

private:
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    static double evaluate (const Piece& piece, double x) noexcept
    {
        const double t = x - piece.start;
        return (piece.c0 + piece.c1 * t) + piece.c2 * (t * t);
    }

    // Knots in pairs, the last pair padded with +infinity, which no x passes.
    static constexpr int knotPairs = (interiorKnotCount + 1) / 2;

    // The number of interior knots at or below x.
    int spanOf (double x) const noexcept
    {
#if defined(__SSE2__) || defined(_M_X64)
        // Each comparison gives all ones (-1) per lane; four accumulators keep the chain short.
        const __m128d xx = _mm_set1_pd (x);
        __m128i sums[4] = { _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128() };
        for (int j = 0; j < knotPairs; ++j)
        {
            const __m128d passed = _mm_cmpge_pd (xx, _mm_load_pd (knots.data() + 2 * j));
            sums[j % 4] = _mm_sub_epi64 (sums[j % 4], _mm_castpd_si128 (passed));
        }
        const __m128i both = _mm_add_epi64 (_mm_add_epi64 (sums[0], sums[1]), _mm_add_epi64 (sums[2], sums[3]));
        return static_cast<int> (_mm_cvtsi128_si32 (_mm_add_epi64 (both, _mm_unpackhi_epi64 (both, both))));
#else
        int k = 0;
        for (const double knot : knots)
            k += x >= knot ? 1 : 0;
        return k;
#endif
    }

    alignas (16) std::array<double, 2 * knotPairs> knots;
    std::array<Piece, spanCount> pieces;
};
} // namespace ferrowind
