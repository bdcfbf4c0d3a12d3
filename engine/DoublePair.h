#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define FERROWIND_DOUBLE_PAIR_SSE2 1
#else
 #define FERROWIND_DOUBLE_PAIR_SSE2 0
#endif

// Per-sample code that must be inlined into its caller, whatever the compiler's size heuristics
// say: the stages' ticks into Chain::tick, which is reached through a function pointer per sample.
#if defined(__GNUC__)
 #define FERROWIND_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define FERROWIND_ALWAYS_INLINE __forceinline
#else
 #define FERROWIND_ALWAYS_INLINE inline
#endif

namespace ferrowind::simd
{
// Two doubles processed together: an SSE2 register where the x86-64 baseline provides one, two
// plain doubles elsewhere. Every operation is the IEEE double operation lane by lane, so both
// forms give the same bits. The per-sample steps lay their matrices out as columns of pairs, so a
// matrix-vector product is one multiply and one add per pair of rows and column.
#if FERROWIND_DOUBLE_PAIR_SSE2
struct Pair
{
    __m128d v;
};

// From 16-byte aligned memory; a pair written as a whole is read back without waiting for the
// store to drain, which a pair read over a narrower recent store would have to.
inline Pair load (const double* aligned) noexcept { return { _mm_load_pd (aligned) }; }
inline Pair loadUnaligned (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
inline void store (double* aligned, Pair a) noexcept { _mm_store_pd (aligned, a.v); }
inline void storeUnaligned (double* p, Pair a) noexcept { _mm_storeu_pd (p, a.v); }
inline void storeLow (double* p, Pair a) noexcept { _mm_store_sd (p, a.v); }

inline Pair pair (double low, double high) noexcept { return { _mm_set_pd (high, low) }; }
inline Pair broadcast (double x) noexcept { return { _mm_set1_pd (x) }; }
inline Pair broadcastLow (Pair a) noexcept { return { _mm_unpacklo_pd (a.v, a.v) }; }
inline Pair broadcastHigh (Pair a) noexcept { return { _mm_unpackhi_pd (a.v, a.v) }; }
inline double low (Pair a) noexcept { return _mm_cvtsd_f64 (a.v); }
inline double high (Pair a) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }

inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }

inline Pair abs (Pair a) noexcept
{
    return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) };
}

// Bit k set where lane k lies strictly between the bounds (false for NaN).
inline int insideLanes (Pair x, Pair lower, Pair upper) noexcept
{
    return _mm_movemask_pd (_mm_and_pd (_mm_cmpgt_pd (x.v, lower.v), _mm_cmplt_pd (x.v, upper.v)));
}

// Bit k set where lane k of a equals lane k of b (false for NaN).
inline int equalLanes (Pair a, Pair b) noexcept { return _mm_movemask_pd (_mm_cmpeq_pd (a.v, b.v)); }

// a with lane `lane` (0 or 1) replaced by x, without a branch.
inline Pair withLane (Pair a, double x, unsigned lane) noexcept
{
    // Row `lane`: all ones in the lane that keeps its value.
    alignas (16) static constexpr std::int64_t keep[2][2] = { { 0, -1 }, { -1, 0 } };
    const __m128d mask = _mm_castsi128_pd (_mm_load_si128 (reinterpret_cast<const __m128i*> (keep[lane & 1u])));
    return { _mm_or_pd (_mm_and_pd (mask, a.v), _mm_andnot_pd (mask, _mm_set1_pd (x))) };
}
#else
struct Pair
{
    double lo, hi;
};

inline Pair load (const double* p) noexcept { return { p[0], p[1] }; }
inline Pair loadUnaligned (const double* p) noexcept { return { p[0], p[1] }; }
inline void store (double* p, Pair a) noexcept { p[0] = a.lo, p[1] = a.hi; }
inline void storeUnaligned (double* p, Pair a) noexcept { p[0] = a.lo, p[1] = a.hi; }
inline void storeLow (double* p, Pair a) noexcept { *p = a.lo; }

inline Pair pair (double low, double high) noexcept { return { low, high }; }
inline Pair broadcast (double x) noexcept { return { x, x }; }
inline Pair broadcastLow (Pair a) noexcept { return { a.lo, a.lo }; }
inline Pair broadcastHigh (Pair a) noexcept { return { a.hi, a.hi }; }
inline double low (Pair a) noexcept { return a.lo; }
inline double high (Pair a) noexcept { return a.hi; }

inline Pair operator+ (Pair a, Pair b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { a.lo / b.lo, a.hi / b.hi }; }

inline Pair abs (Pair a) noexcept { return { std::fabs (a.lo), std::fabs (a.hi) }; }

inline int insideLanes (Pair x, Pair lower, Pair upper) noexcept
{
    return (x.lo > lower.lo && x.lo < upper.lo ? 1 : 0) | (x.hi > lower.hi && x.hi < upper.hi ? 2 : 0);
}

inline int equalLanes (Pair a, Pair b) noexcept { return (a.lo == b.lo ? 1 : 0) | (a.hi == b.hi ? 2 : 0); }

inline Pair withLane (Pair a, double x, unsigned lane) noexcept
{
    return lane == 0 ? Pair { x, a.hi } : Pair { a.lo, x };
}
#endif

inline constexpr int bothLanes = 3;
} // namespace ferrowind::simd
