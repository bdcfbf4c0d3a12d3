// The resampler pairs alone (bypass section between them), per host sample, beside a baseline
// that takes every dot product as one storage-order sum.
#include "engine/ModelChain.h"
#include "engine/Polyphase.h"
#include "support/EngineFixtures.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ferrowind
{
namespace
{
using ferrowind::testing::BypassedChannel;

constexpr int blockSize = 1024;

// Reports "per_sample": time per host sample.
void countHostSamples (benchmark::State& state)
{
    // The rate flag divides the sample total by elapsed time and the invert flag turns that into
    // seconds per sample: 1000 iterations are 1,024,000 samples, so a run of 1.024 s reports one
    // microsecond.
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same pair, with one accumulator per dot product.
template <unsigned factor>
struct StorageOrderPair
{
    PolyphaseUpsampler<factor> up;
    PolyphaseDownsampler<factor> down;

    // Without relaxed floating-point flags the compiler must keep these additions in index order,
    // so each one waits for the one before it.
    static double dot (const double* a, const double* b, unsigned n)
    {
        double sum = 0.0;
        for (unsigned i = 0; i < n; ++i)
            sum += a[i] * b[i];
        return sum;
    }

    // One host sample enters and one leaves; in between, factor upsampled values go straight into
    // the downsampler.
    double tick (double x)
    {
        up.push (x);

        for (unsigned k = 0; k < factor; ++k)
        {
            // The mask wraps the phase to 0 after taps - 1, which works only while taps is a power
            // of two.
            up.phase = static_cast<std::uint16_t> ((up.phase + 1u) & (up.taps - 1u));
            down.push (dot (up.history.data(), up.coefficients.col (up.phase).data(), polyphaseSpan));
        }

        // Steps once per call although factor values were pushed: only the output that is kept
        // gets a dot product.
        down.phase = static_cast<std::uint16_t> ((down.phase + 1u) & (polyphaseSpan - 1u));
        return dot (down.ring.data(), down.coefficients.col (down.phase).data(), down.taps);
    }
};

template <unsigned factor>
void resamplerPair (benchmark::State& state)
{
    auto channel = std::make_unique<BypassedChannel> (44100.0 * factor);
    const std::vector<float> input = testing::guitarLikeSignal (44100.0, blockSize);

    for (auto _ : state)
    {
        double sum = 0.0;

        // The filters keep their state between iterations, so the repeated block reaches them as
        // one continuous stream.
        for (float x : input)
            sum += factor == 2 ? channel->tickOversampled2x (x) : channel->tickOversampled4x (x);

        benchmark::DoNotOptimize (sum);
    }

    countHostSamples (state);
}

template <unsigned factor>
void resamplerPairStorageOrder (benchmark::State& state)
{
    auto pair = std::make_unique<StorageOrderPair<factor>>();
    const std::vector<float> input = testing::guitarLikeSignal (44100.0, blockSize);

    for (auto _ : state)
    {
        double sum = 0.0;

        for (float x : input)
            sum += pair->tick (x);

        benchmark::DoNotOptimize (sum);
    }

    countHostSamples (state);
}

BENCHMARK (resamplerPair<2>);
BENCHMARK (resamplerPairStorageOrder<2>);
BENCHMARK (resamplerPair<4>);
BENCHMARK (resamplerPairStorageOrder<4>);
} // namespace
} // namespace ferrowind
