#include <engine/ClippingStage.h>

#include <support/TestSignals.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace ferrowind;

ClippingStage tabulatedStage (std::uint32_t pots)
{
    ClippingStage stage (176400.0);
    stage.cDrive = 30e-12;
    stage.setStompState (pots);
    stage.tabulateNonlinearity();
    stage.zeroSampleState();
    return stage;
}

// The per-sample step on a guitar-like phrase at the model rate, a block at a time as the chain
// runs it; items are samples.
void clippingTick (benchmark::State& state)
{
    auto stage = tabulatedStage (static_cast<std::uint32_t> (state.range (0)));
    const auto signal = testing::guitarLikeSignal (176400.0, 8192, 0.5);
    std::vector<float> output (signal.size());
    constexpr size_t blockSize = 512;

    for (auto _ : state)
    {
        for (size_t start = 0; start < signal.size(); start += blockSize)
        {
            for (size_t n = start; n < start + blockSize; ++n)
                output[n] = static_cast<float> (stage.tick (signal[n]));
            benchmark::DoNotOptimize (output.data());
            benchmark::ClobberMemory();
        }
    }

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (signal.size()));
}
BENCHMARK (clippingTick)->Arg (1072)->Arg (40 * 4225 + 20 * 65 + 50)->Arg (274624);

// The table lookup alone, beside the same lookup through Eigen's spline evaluation.
template <bool viaEigen>
void tableLookup (benchmark::State& state)
{
    const auto stage = tabulatedStage (32 * 4225);
    std::vector<double> sites (4096);
    for (size_t n = 0; n < sites.size(); ++n)
        sites[n] = static_cast<double> ((n * 2654435761u) % 4096u) / 4095.0;

    for (auto _ : state)
        for (const double s : sites)
        {
            if constexpr (viaEigen)
                benchmark::DoNotOptimize (stage.driveSplines[32] (s) (0));
            else
                benchmark::DoNotOptimize (stage.driveTables[32] (s));
        }

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (sites.size()));
}
BENCHMARK_TEMPLATE (tableLookup, false)->Name ("tableLookup/quadraticPieces");
BENCHMARK_TEMPLATE (tableLookup, true)->Name ("tableLookup/eigenSpline");

// A pot change: pot laws, stamping and discretisation.
void clippingSetStompState (benchmark::State& state)
{
    auto stage = tabulatedStage (1072);
    std::uint32_t pots = 0;

    for (auto _ : state)
    {
        pots = (pots + 4225 + 65 + 1) % 274625;
        stage.setStompState (pots);
        benchmark::DoNotOptimize (stage.A);
    }
}
BENCHMARK (clippingSetStompState)->Unit (benchmark::kMicrosecond);

// All 65 drive steps' Newton solves and spline fits at 176400 Hz.
void clippingTabulate (benchmark::State& state)
{
    auto stage = tabulatedStage (1072);

    for (auto _ : state)
    {
        stage.tabulateNonlinearity();
        benchmark::DoNotOptimize (stage.driveTables);
    }
}
BENCHMARK (clippingTabulate)->Unit (benchmark::kMillisecond);
} // namespace
