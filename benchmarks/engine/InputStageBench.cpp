#include <engine/ClippingStage.h>
#include <engine/InputStage.h>
#include <engine/NamedResources.h>

#include <support/TestSignals.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace ferrowind;

std::unique_ptr<InputStage> loadedStage (double modelRate, const char* record)
{
    auto stage = std::make_unique<InputStage> (modelRate);
    stage->loadNetWeights (findNamedResource (record));
    stage->applyDefaultOperatingPoint();
    return stage;
}

// Time per item, printed beside the rate.
benchmark::Counter perItem (double items)
{
    return benchmark::Counter (items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The per-sample step on a guitar-like phrase at the model rate, a block at a time as the chain
// runs it; items are samples. The argument is the phrase's peak in volts: the clamps of p and of
// the network outputs engage only on loud input.
void inputStageTick (benchmark::State& state)
{
    const auto stage = loadedStage (176400.0, "ts_808_b0_dat_44100x4");
    const auto signal = testing::guitarLikeSignal (176400.0, 8192, (double) state.range (0));
    std::vector<float> output (signal.size());
    constexpr size_t blockSize = 512;

    for (auto _ : state)
    {
        for (size_t start = 0; start < signal.size(); start += blockSize)
        {
            for (size_t n = start; n < start + blockSize; ++n)
                output[n] = static_cast<float> (stage->tick (signal[n]));
            benchmark::DoNotOptimize (output.data());
            benchmark::ClobberMemory();
        }
    }

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (signal.size()));
    state.counters["perSample"] = perItem ((double) state.iterations() * (double) signal.size());
}
BENCHMARK (inputStageTick)->Arg (1)->Arg (10);

// The port network alone (clamps, hidden layer, outputs) at the predictions a phrase produces:
// the share of the step that replaces the transistor's Newton solve.
void inputStagePortCurrents (benchmark::State& state)
{
    auto stage = loadedStage (176400.0, "ts_808_b0_dat_44100x4");
    const auto signal = testing::guitarLikeSignal (176400.0, 4096, 1.0);
    std::vector<InputStage::Ports> predictions;
    for (const float sample : signal)
    {
        stage->u (0) = sample;
        predictions.push_back (stage->G * stage->x + stage->H * stage->u);
        stage->tick (sample);
    }

    for (auto _ : state)
        for (const auto& p : predictions)
            benchmark::DoNotOptimize (stage->portCurrents (p));

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (predictions.size()));
    state.counters["perSample"] = perItem ((double) state.iterations() * (double) predictions.size());
}
BENCHMARK (inputStagePortCurrents);

// Stands in for a following stage that already runs at every rate asked for.
struct SettledFollowingStage
{
    double modelRate = std::numeric_limits<double>::quiet_NaN();
    void tabulateNonlinearity() {}
    void zeroSampleState() {}
};

// A model-rate change of the input stage alone: stamping, discretisation, operating point.
void inputStageSetModelRate (benchmark::State& state)
{
    InputStage stage (176400.0);
    SettledFollowingStage following;
    bool high = false;

    for (auto _ : state)
    {
        high = ! high;
        stage.setModelRate (high ? 192000.0 : 176400.0, following);
        benchmark::DoNotOptimize (stage.A.data());
    }

    state.counters["perChange"] = perItem ((double) state.iterations());
}
BENCHMARK (inputStageSetModelRate);

// A model-rate change as a channel makes it: the input stage and the re-tabulation of the
// clipping stage that follows it (65 drive steps of Newton solves and spline fits).
void chainSetModelRate (benchmark::State& state)
{
    InputStage stage (176400.0);
    auto clipping = std::make_unique<ClippingStage> (176400.0);
    clipping->cDrive = 30e-12;
    clipping->setStompState (40 * 4225 + 32 * 65 + 40);
    clipping->tabulateNonlinearity();
    bool high = false;

    for (auto _ : state)
    {
        high = ! high;
        stage.setModelRate (high ? 192000.0 : 176400.0, *clipping);
        benchmark::DoNotOptimize (clipping->driveTables.data());
    }

    state.counters["perChange"] = perItem ((double) state.iterations());
}
BENCHMARK (chainSetModelRate)->Unit (benchmark::kMillisecond);

// Parsing a record and folding its normalisation.
void inputStageLoadNetWeights (benchmark::State& state)
{
    InputStage stage (176400.0);
    const char* record = findNamedResource ("ts_808_b0_dat_44100x4");

    for (auto _ : state)
    {
        stage.loadNetWeights (record);
        benchmark::DoNotOptimize (stage.foldedHiddenWeights.data());
    }
}
BENCHMARK (inputStageLoadNetWeights);
} // namespace
