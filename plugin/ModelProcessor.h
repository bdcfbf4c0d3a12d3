#pragma once

#include "engine/ModelHolder.h"
#include "plugin/reactive/Reactive.h"

#include <cstdint>

namespace ferrowind
{
// The control graph over the engine: ten inputs that carry the processor's configuration and
// parameter values, four signals whose evaluation reconfigures `holder`, and two observers that
// turn level events into gain-ramp targets. It runs only when an input is set or a level is
// emitted, synchronously on that thread; the caller holds the processor's callback lock, so no
// block is processed meanwhile.
//
//   sampleRate, ovsType ──► InternalSampleOvrRates ─┐                       (level 1)
//   inChannels, outChannels ────────────────────────┴─► InternalRouting    (level 2)
//   stompOn ──► InternalSectionsOnState                                     (level 1)
//   drive, tone, level ──► InternalStompState                               (level 1)
//   inLevelEvents ──► onInputLevel,  outLevelEvents ──► onOutputLevel       (level 1, first)
//
// The members are declared in the order they are built; they go in reverse order, so every node
// acting on `holder` (and every observer, with its event source) is gone before `holder`.
class ModelProcessor
{
public:
    explicit ModelProcessor (double constructionRate);
    ~ModelProcessor();

    ModelProcessor (const ModelProcessor&) = delete;
    ModelProcessor& operator= (const ModelProcessor&) = delete;

    // The output level reaches the output ramp scaled by this: target = float (v * 0.35).
    static constexpr double outputLevelScale = 0.35;

    ModelHolderST holder;

    reactive::EventSource<double> inLevelEvents;   // values of global_in_level
    reactive::EventSource<double> outLevelEvents;  // values of global_out_level
    reactive::Var<std::uint32_t> inChannels { 1 }; // effective input channel count
    reactive::Var<std::uint32_t> outChannels { 2 };
    reactive::Var<std::uint32_t> ovsType { 1 };    // quality switch, 0 or 1
    reactive::Var<double> sampleRate { 44100.0 };  // host rate, Hz
    reactive::Var<bool> stompOn { false };
    reactive::Var<std::uint32_t> drive { 0 };      // pot steps 0..64
    reactive::Var<std::uint32_t> tone { 16 };
    reactive::Var<std::uint32_t> level { 32 };

    // (baseRate, modelRatio, oversamplingIndex) from ModelHolderST::prepareRates.
    reactive::Signal<RatesTuple> InternalSampleOvrRates;
    // The RoutingMode from ModelHolderST::updateRouting.
    reactive::Signal<std::uint32_t> InternalRouting;
    // stompOn, after both channels selected their processing chain (on) or bypass section (off).
    reactive::Signal<bool> InternalSectionsOnState;
    // stompStateIndex = drive * 4225 + tone * 65 + level, applied to both clipping stages.
    reactive::Signal<std::uint32_t> InternalStompState;

private:
    void onInputLevel (double value);
    void onOutputLevel (double value);
};
} // namespace ferrowind
