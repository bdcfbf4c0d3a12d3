// Whole block functions with the chain selected, per host sample, on 1024-sample blocks of a
// guitar-like signal; and a decaying tail, to show whether subnormal states cost extra.
#include "engine/ModelHolder.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ferrowind
{
namespace
{
constexpr int blockSize = 1024;

void countHostSamples (benchmark::State& state, double samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * samplesPerIteration,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The host rate and quality that select each oversampling index at the 44.1 kHz family.
struct RateChoice
{
    double hostRate;
    std::uint32_t quality;
};

constexpr RateChoice rateForIndex[3] = { { 88200.0, 0 }, { 44100.0, 0 }, { 44100.0, 1 } };

std::unique_ptr<ModelHolderST> makeEngine (std::uint32_t mode, std::uint32_t index)
{
    auto holder = std::make_unique<ModelHolderST> (176400.0);
    const RatesTuple rates = holder->prepareRates (rateForIndex[index].quality, rateForIndex[index].hostRate);
    const std::uint32_t inputs = mode == routeStereo ? 2 : 1;
    const std::uint32_t outputs = mode == routeMono ? 1 : 2;
    holder->updateRouting (inputs, outputs, rates.oversamplingIndex);

    for (auto& channel : holder->channels)
    {
        channel.clippingStage().cDrive = 3e-11;
        channel.clippingStage().tabulateNonlinearity();
        channel.clippingStage().setStompState (40 * 4225 + 32 * 65 + 40);
        channel.selectProcessingChain (true);
    }

    return holder;
}

// args: routing mode, oversampling index
void blockFunction (benchmark::State& state)
{
    const auto mode = static_cast<std::uint32_t> (state.range (0));
    const auto index = static_cast<std::uint32_t> (state.range (1));
    auto holder = makeEngine (mode, index);
    const std::vector<float> signal = testing::guitarLikeSignal (rateForIndex[index].hostRate, 64 * blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    int offset = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.copyFrom (0, 0, signal.data() + offset, blockSize);
        buffer.copyFrom (1, 0, signal.data() + offset, blockSize, 0.7f);
        offset = (offset + blockSize) % (64 * blockSize);
        state.ResumeTiming();

        (holder.get()->*holder->blockFunction) (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countHostSamples (state, blockSize);
}

BENCHMARK (blockFunction)
    ->ArgNames ({ "mode", "index" })
    ->ArgsProduct ({ { routeMono, routeMonoToStereo, routeStereo }, { 0, 1, 2 } });

// One second of guitar, then ten seconds of silence at 4x; only the silence is timed. Its
// per_sample matches the guitar's (blockFunction/mode:1/index:2) as long as no state decays into
// subnormal magnitudes, which would cost the FPU many times more per operation.
void decayingTail (benchmark::State& state)
{
    const double rate = 44100.0;
    const std::vector<float> signal = testing::guitarLikeSignal (rate, (int) rate);
    const int silentBlocks = static_cast<int> (10.0 * rate / blockSize);
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto holder = makeEngine (routeMono, 2);

        for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
        {
            buffer.copyFrom (0, 0, signal.data() + start, blockSize);
            holder->process (buffer);
        }

        state.ResumeTiming();

        for (int block = 0; block < silentBlocks; ++block)
        {
            buffer.clear();
            holder->process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    countHostSamples (state, static_cast<double> (silentBlocks) * blockSize);
}

BENCHMARK (decayingTail)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
} // namespace ferrowind
