#pragma once

// Engine objects that several test files and benchmarks build the same way.
#include <engine/ClippingStage.h>
#include <engine/ModelChain.h>

#include <cstdint>

namespace ferrowind::testing
{
// The six weight records with the model rate each was made for.
struct RecordRate
{
    const char* name;
    double modelRate;
};

inline constexpr RecordRate recordRates[] = {
    { "ts_808_b0_dat_44100x2", 88200.0 },  { "ts_808_b0_dat_44100x4", 176400.0 }, { "ts_808_b0_dat_44100x8", 352800.0 },
    { "ts_808_b0_dat_48000x2", 96000.0 },  { "ts_808_b0_dat_48000x4", 192000.0 }, { "ts_808_b0_dat_48000x8", 384000.0 },
};

constexpr std::uint32_t potIndex (int drive, int tone, int level)
{
    return static_cast<std::uint32_t> (drive * 4225 + tone * 65 + level);
}

// A clipping stage as the engine sets it up (30 pF drive capacitor), stamped for `pots`, not tabulated.
inline ClippingStage stageAt (double rate, std::uint32_t pots)
{
    ClippingStage stage (rate);
    stage.cDrive = 30e-12;
    stage.setStompState (pots);
    return stage;
}

// One tabulated stage at 176400 Hz per test binary; tests copy it.
inline const ClippingStage& tabulatedStage()
{
    static const ClippingStage stage = []
    {
        auto s = stageAt (176400.0, potIndex (0, 16, 32));
        s.tabulateNonlinearity();
        s.zeroSampleState();
        return s;
    }();
    return stage;
}

// Stages never reached: with the bypass section selected a channel runs only its resamplers.
struct UnusedStage
{
    explicit UnusedStage (double) {}
    double tick (double x) { return x; }
};

using BypassedChannel = ProcessorST<UnusedStage, UnusedStage>;
} // namespace ferrowind::testing
