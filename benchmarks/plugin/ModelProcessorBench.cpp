#include "plugin/ModelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using ferrowind::ModelProcessor;
using ferrowind::reactive::D;

// Builds the engine at 176400 Hz, evaluates the four signals and tabulates both clipping stages.
void ModelProcessorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto m = std::make_unique<ModelProcessor> (176400.0);
        benchmark::DoNotOptimize (m.get());
    }
}
BENCHMARK (ModelProcessorConstruction)->Unit (benchmark::kMillisecond);

// One pot moved, as the host automates it: InternalStompState re-stamps both clipping stages.
void PotChangeTransaction (benchmark::State& state)
{
    ModelProcessor m (176400.0);
    std::uint32_t step = 0;

    for (auto _ : state)
    {
        step = (step + 1) % 65;
        m.drive.set (step);
    }

    benchmark::DoNotOptimize (m.InternalStompState.value());
}
BENCHMARK (PotChangeTransaction)->Unit (benchmark::kMicrosecond);

// 44100 <-> 48000 Hz with quality on: the model rate changes (176400 <-> 192000 Hz), so both
// input stages are rebuilt and both clipping stages re-tabulated, then the routing is redone.
void SampleRateChangeTransaction (benchmark::State& state)
{
    ModelProcessor m (176400.0);
    bool high = false;

    for (auto _ : state)
    {
        high = ! high;
        m.sampleRate.set (high ? 48000.0 : 44100.0);
    }
}
BENCHMARK (SampleRateChangeTransaction)->Unit (benchmark::kMillisecond);

// 88200 <-> 176400 Hz with quality on: the same model rate (352800 Hz), so only the reset and
// the weight reload run.
void SampleRateChangeSameModelRate (benchmark::State& state)
{
    ModelProcessor m (176400.0);
    m.sampleRate.set (88200.0);
    bool high = false;

    for (auto _ : state)
    {
        high = ! high;
        m.sampleRate.set (high ? 176400.0 : 88200.0);
    }
}
BENCHMARK (SampleRateChangeSameModelRate)->Unit (benchmark::kMicrosecond);
} // namespace
