/*
 * Drives a reactive graph of parameters and checks what each change does to the stereo audio
 * engine behind it. Changes enter as Var sets or level events, alone or grouped in a transaction.
 * The tests then compare how often the four internal signals were evaluated and which parts of an
 * engine snapshot differ. Further tests cover the order of work inside one transaction, ramp
 * arithmetic, allocations and locks, and transactions from several threads on two instances.
 */
#include "plugin/ModelProcessor.h"
#include "support/RealtimeGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ferrowind;
using ferrowind::reactive::D;
using ferrowind::testing::ScopedRealtimeCheck;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// How often each signal's function has run.
struct Runs
{
    std::uint32_t rates = 0, routing = 0, sections = 0, stomp = 0;

    static Runs of (const ModelProcessor& m)
    {
        return { m.InternalSampleOvrRates.evaluations(), m.InternalRouting.evaluations(),
                 m.InternalSectionsOnState.evaluations(), m.InternalStompState.evaluations() };
    }

    // The later count must stand on the left: the fields are unsigned, so the reverse order would
    // wrap around instead of going negative.
    Runs operator- (const Runs& o) const { return { rates - o.rates, routing - o.routing, sections - o.sections, stomp - o.stomp }; }
    bool operator== (const Runs& o) const { return rates == o.rates && routing == o.routing && sections == o.sections && stomp == o.stomp; }
};

// GoogleTest prints both sides of a failed comparison through this operator; without it the counts
// would appear as raw bytes.
std::ostream& operator<< (std::ostream& os, const Runs& r)
{
    return os << "{rates " << r.rates << ", routing " << r.routing << ", sections " << r.sections << ", stomp " << r.stomp << "}";
}

// Compares all five fields exactly, because ramps at the same gain can still differ. A new base
// rate, for example, changes only the step count of an idle ramp, from 4410 to 4800.
bool sameRamp (const GainRamp& a, const GainRamp& b)
{
    return a.current == b.current && a.target == b.target && a.step == b.step && a.countdown == b.countdown && a.steps == b.steps;
}

// The parts of the engine that a reset, a weight load, a re-stamp, a rate change or a ramp
// change would alter, grouped under the names that `changedParts` reports.
struct EngineSnapshot
{
    struct Channel
    {
        bool chainSelected;
        std::array<double, 16> upsampler2x, upsampler4x;
        std::array<double, 32> downsampler2x;
        std::array<double, 64> downsampler4x;
        Eigen::VectorXd inputX, inputU, clippingState;
        Eigen::MatrixXd weights;
        double inputRate, clippingRate, lowerSlope0;
        std::uint32_t stompStateIndex;
        Eigen::MatrixXd stamped;
    };

    GainRamp inputRamp, outputRamp;
    std::uint32_t routingMode, oversamplingIndex;
    ModelHolderST::BlockFunction blockFunction;
    Channel channels[2];

    // The snapshot owns copies of the arrays and matrices, so it keeps the old values while the
    // holder is changed afterwards. Take one before the change and one after, then pass both to
    // changedParts.
    static EngineSnapshot of (const ModelHolderST& h)
    {
        EngineSnapshot s { h.inputGainRamp, h.outputGainRamp, h.routingMode, h.oversamplingIndex, h.blockFunction, {} };

        for (int c = 0; c < 2; ++c)
        {
            const auto& ch = h.channels[(size_t) c];
            const auto& in = ch.inputStage();
            const auto& cs = ch.clippingStage();
            auto& o = s.channels[c];
            o.chainSelected = ch.processingChainSelected();
            o.upsampler2x = ch.upsampler2x.history;
            o.upsampler4x = ch.upsampler4x.history;
            o.downsampler2x = ch.downsampler2x.ring;
            o.downsampler4x = ch.downsampler4x.ring;
            o.inputX = in.x;
            o.inputU = in.u;
            // The comma initializer below fills these nine entries in order, so the five pieces
            // together must supply exactly nine values. If one of them changes size, this number
            // has to follow.
            o.clippingState.resize (5 + 4);
            o.clippingState << cs.x, cs.p, cs.u, cs.y, cs.i;
            o.weights = in.foldedHiddenWeights;
            o.inputRate = in.modelRate;
            o.clippingRate = cs.modelRate;
            // One entry stands in for the whole slope table, which is enough to show a
            // re-tabulation for another model rate without copying the table.
            o.lowerSlope0 = cs.lowerSlope[0];
            o.stompStateIndex = cs.stompStateIndex;
            o.stamped = cs.nodalMatrix;
        }

        return s;
    }
};

// Names of the parts that differ, in a fixed order, separated by spaces.
std::string changedParts (const EngineSnapshot& a, const EngineSnapshot& b)
{
    std::string out;
    auto note = [&] (bool differs, const char* name) {
        // A space goes in front of every name but the first, so two changes read "inputRamp
        // routing" and no change gives an empty string. The expected strings in the tests depend
        // on the order of the calls below.
        if (differs)
            out += out.empty() ? name : std::string (" ") + name;
    };
    // One differing channel is enough to report a part. The result therefore does not tell which
    // channel changed, or whether both did.
    auto eitherChannel = [&] (auto differs) { return differs (a.channels[0], b.channels[0]) || differs (a.channels[1], b.channels[1]); };
    using C = EngineSnapshot::Channel;

    note (! sameRamp (a.inputRamp, b.inputRamp), "inputRamp");
    note (! sameRamp (a.outputRamp, b.outputRamp), "outputRamp");
    note (a.routingMode != b.routingMode || a.oversamplingIndex != b.oversamplingIndex || a.blockFunction != b.blockFunction, "routing");
    note (eitherChannel ([] (const C& x, const C& y) { return x.chainSelected != y.chainSelected; }), "currentBlock");
    note (eitherChannel ([] (const C& x, const C& y) {
        return x.upsampler2x != y.upsampler2x || x.upsampler4x != y.upsampler4x || x.downsampler2x != y.downsampler2x || x.downsampler4x != y.downsampler4x;
    }), "resamplers");
    // The comparison is exact, and a NaN is unequal even to itself. A state that had gone NaN
    // would therefore be reported as changed in cases that expect no difference.
    note (eitherChannel ([] (const C& x, const C& y) { return x.inputX != y.inputX || x.inputU != y.inputU; }), "inputState");
    note (eitherChannel ([] (const C& x, const C& y) { return x.weights != y.weights; }), "network");
    note (eitherChannel ([] (const C& x, const C& y) { return x.clippingState != y.clippingState; }), "clippingState");
    note (eitherChannel ([] (const C& x, const C& y) { return x.stompStateIndex != y.stompStateIndex || x.stamped != y.stamped; }), "stamping");
    note (eitherChannel ([] (const C& x, const C& y) {
        return x.inputRate != y.inputRate || x.clippingRate != y.clippingRate || x.lowerSlope0 != y.lowerSlope0;
    }), "modelRate");
    return out;
}

// Channel 1 gets the signal at -0.5 times the gain of channel 0, so the two channels build up
// different states. The processed buffer is dropped; callers want the state that the run leaves in
// the engine.
void processStereo (ModelProcessor& m, int numSamples, double sampleRate = 44100.0)
{
    const auto signal = ferrowind::testing::guitarLikeSignal (sampleRate, numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.copyFrom (0, 0, signal.data(), numSamples);
    buffer.copyFrom (1, 0, signal.data(), numSamples, -0.5f);
    m.holder.process (buffer);
}

// A graph in stereo with the stomp on that has processed some audio: every state the engine
// keeps is non-zero and the input ramp is half way through its fade-in, so any reset shows.
std::unique_ptr<ModelProcessor> runningGraph()
{
    auto m = std::make_unique<ModelProcessor> (176400.0);
    // Both sets share one transaction, so the graph moves straight to stereo with the stomp on,
    // without a stage in between.
    D::doTransaction ([&] {
        m->inChannels.set (2);
        m->stompOn.set (true);
    });
    // 2000 samples are fewer than the 4410 of the fade-in, so the input gain stops near 0.45. A
    // longer run would finish the fade and hide a case that wrongly restarts or ends it.
    processStereo (*m, 2000);
    return m;
}

TEST (ModelProcessor, ConstructionLeavesTheEngineInItsStartingConfiguration)
{
    // The argument equals the model rate that construction settles on, 44100 * 4 = 176400. The
    // sampleRate input itself starts at 44100.
    ModelProcessor m (176400.0);
    const auto& h = m.holder;

    EXPECT_EQ (m.InternalSampleOvrRates.value(), (RatesTuple { 44100.0, 4, 2 }));
    EXPECT_EQ (m.InternalRouting.value(), 2u);
    EXPECT_FALSE (m.InternalSectionsOnState.value());
    // The index packs three pots of 65 positions each as drive * 4225 + tone * 65 + level. The
    // starting positions 0, 16 and 32 give 0 + 1040 + 32 = 1072.
    EXPECT_EQ (m.InternalStompState.value(), 1072u);
    EXPECT_EQ (Runs::of (m), (Runs { 1, 1, 1, 1 }));

    EXPECT_EQ (h.routingMode, (std::uint32_t) routeMonoToStereo);
    EXPECT_EQ (h.oversamplingIndex, 2u);
    EXPECT_TRUE (h.blockFunction == ModelHolderST::blockFunctionFor (routeMonoToStereo, 2));

    // The input fades in from 0 to 1 over 4410 samples; the output stands at 1.
    EXPECT_EQ (h.inputGainRamp.current, 0.0f);
    EXPECT_EQ (h.inputGainRamp.target, 1.0f);
    EXPECT_EQ (h.inputGainRamp.countdown, 4410);
    EXPECT_EQ (h.outputGainRamp.current, 1.0f);
    EXPECT_EQ (h.outputGainRamp.countdown, 0);
    // The step count is the length of the next ramp and is set even while none is running. It is a
    // tenth of the base rate: 4410 at 44100 Hz, 4800 at 48000 Hz.
    EXPECT_EQ (h.outputGainRamp.steps, 4410);

    for (const auto& channel : h.channels)
    {
        const auto& stage = channel.clippingStage();
        EXPECT_FALSE (channel.processingChainSelected());
        EXPECT_EQ (stage.cDrive, 3e-11);
        EXPECT_EQ (stage.modelRate, 176400.0);
        EXPECT_EQ (stage.stompStateIndex, 1072u);
        EXPECT_EQ (stage.driveIndex, 0);
        // 30 pF, drive 0, 176400 Hz; with the stage's 90 pF default K would differ.
        EXPECT_NEAR (stage.K (0, 0), -33121.53, 0.005);
        EXPECT_EQ (stage.diodePair.satCurrent1, 4e-10);
        EXPECT_EQ (stage.diodePair.expCoeff2, -14.355440712029859);
        EXPECT_NE (stage.upperSlope[64], 0.0) << "every drive step is tabulated";
    }

    EXPECT_EQ (h.channels[0].clippingStage().upperSlope, h.channels[1].clippingStage().upperSlope);
}

// Sets every Var to the value it holds in runningGraph.
void setEveryVarToItsCurrentValue (ModelProcessor& m)
{
    // These values must stay in line with runningGraph, which sets inChannels and stompOn itself
    // and leaves the rest as constructed. A value that drifts apart would turn the cases that
    // expect no change into real changes.
    m.inChannels.set (2);
    m.outChannels.set (2);
    m.ovsType.set (1);
    m.sampleRate.set (44100.0);
    m.stompOn.set (true);
    m.drive.set (0);
    m.tone.set (16);
    m.level.set (32);
}

TEST (ModelProcessor, EachInputReconfiguresOnlyWhatDependsOnIt)
{
    struct Case
    {
        const char* name;
        std::function<void (ModelProcessor&)> change;
        // Expected evaluations caused by the change alone, in the order rates, routing, sections,
        // stomp. An empty initializer means that none of the four may run.
        Runs runs;
        const char* changed;
    };

    const Case cases[] = {
        { "every Var set to its current value, one transaction",
          [] (ModelProcessor& m) { D::doTransaction ([&] { setEveryVarToItsCurrentValue (m); }); },
          {}, "" },
        { "every Var set to its current value, lone sets",
          [] (ModelProcessor& m) { setEveryVarToItsCurrentValue (m); },
          {}, "" },
        { "a NaN sample rate", [] (ModelProcessor& m) { m.sampleRate.set (nan); }, {}, "" },
        { "a value set and set back in one transaction",
          [] (ModelProcessor& m) {
              // Only the values standing at the end of the transaction count. The rate goes 44100,
              // 48000, 44100 and the drive 0, 20, 0, so nothing is evaluated.
              D::doTransaction ([&] {
                  m.sampleRate.set (48000.0);
                  m.drive.set (20);
                  m.sampleRate.set (44100.0);
                  m.drive.set (0);
              });
          },
          {}, "" },
        { "stomp off", [] (ModelProcessor& m) { m.stompOn.set (false); }, { 0, 0, 1, 0 }, "currentBlock" },
        { "stomp off then on",
          [] (ModelProcessor& m) {
              // Two lone sets are two transactions, so the sections signal runs twice although the
              // engine ends with the same selection. Grouped in one transaction they would cancel
              // out, as in the case above.
              m.stompOn.set (false);
              m.stompOn.set (true);
          },
          { 0, 0, 2, 0 }, "" },
        { "drive", [] (ModelProcessor& m) { m.drive.set (64); }, { 0, 0, 0, 1 }, "stamping" },
        { "tone and level together",
          [] (ModelProcessor& m) {
              D::doTransaction ([&] {
                  m.tone.set (0);
                  m.level.set (64);
              });
          },
          { 0, 0, 0, 1 }, "stamping" },
        { "channel counts",
          [] (ModelProcessor& m) {
              D::doTransaction ([&] {
                  m.inChannels.set (1);
                  m.outChannels.set (1);
              });
          },
          { 0, 1, 0, 0 }, "inputRamp routing resamplers inputState clippingState" },
        { "channel counts that keep the routing mode", [] (ModelProcessor& m) { m.inChannels.set (3); },
          { 0, 1, 0, 0 }, "inputRamp resamplers inputState clippingState" },
        { "quality off at 44100 Hz (model rate 88200 Hz)", [] (ModelProcessor& m) { m.ovsType.set (0); },
          { 1, 1, 0, 0 }, "inputRamp routing resamplers inputState network clippingState stamping modelRate" },
        { "48000 Hz (new base rate)", [] (ModelProcessor& m) { m.sampleRate.set (48000.0); },
          { 1, 1, 0, 0 }, "inputRamp outputRamp resamplers inputState network clippingState stamping modelRate" },
        { "input level", [] (ModelProcessor& m) { m.inLevelEvents.emit (0.5); }, {}, "inputRamp" },
        { "output level", [] (ModelProcessor& m) { m.outLevelEvents.emit (0.5); }, {}, "outputRamp" },
        { "repeated and NaN levels",
          [] (ModelProcessor& m) {
              // The input ramp is still on its way to 1 here. Starting it again towards the same
              // target would change its step and countdown, so a repeated level has to be ignored
              // completely.
              m.inLevelEvents.emit (1.0);         // the targets both ramps already have
              m.outLevelEvents.emit (1.0 / 0.35); // float (v * 0.35) is 1
              m.inLevelEvents.emit (nan);
              m.outLevelEvents.emit (nan);
          },
          {}, "" },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh graph, so no case sees the changes of an earlier one. Counting
        // from runsBefore leaves out the evaluations made by construction and setup.
        auto m = runningGraph();
        const auto before = EngineSnapshot::of (m->holder);
        const auto runsBefore = Runs::of (*m);

        c.change (*m);

        EXPECT_EQ (Runs::of (*m) - runsBefore, c.runs) << c.name;
        EXPECT_EQ (changedParts (before, EngineSnapshot::of (m->holder)), c.changed) << c.name;
    }
}

TEST (ModelProcessor, ARateQualityAndLayoutChangeInOneTransactionPreparesRatesThenRoutesOnce)
{
    ModelProcessor m (176400.0);
    const auto runs = Runs::of (m);

    D::doTransaction ([&] {
        // With quality 0, 96000 Hz is served by base rate 48000 and factor 2, which gives a model
        // rate of 96000. Four Vars change, yet the rates and the routing are each evaluated once.
        m.sampleRate.set (96000.0);
        m.ovsType.set (0);
        m.inChannels.set (2);
        m.outChannels.set (2);
    });

    EXPECT_EQ (Runs::of (m) - runs, (Runs { 1, 1, 0, 0 }));
    EXPECT_EQ (m.InternalSampleOvrRates.value(), (RatesTuple { 48000.0, 2, 0 }));
    EXPECT_EQ (m.InternalRouting.value(), (std::uint32_t) routeStereo);
    EXPECT_EQ (m.holder.routingMode, (std::uint32_t) routeStereo);
    EXPECT_EQ (m.holder.oversamplingIndex, 0u);
    EXPECT_TRUE (m.holder.blockFunction == ModelHolderST::blockFunctionFor (routeStereo, 0)) << "the direct stereo block function";

    // The routing ran after the weight record was loaded: both input stages stand at the bias
    // point of the new model rate, not at the record's operating point.
    for (const auto& channel : m.holder.channels)
    {
        const auto& in = channel.inputStage();
        EXPECT_EQ (in.modelRate, 96000.0);
        EXPECT_EQ (channel.clippingStage().modelRate, 96000.0);
        // The bias point scales with the model rate: 96000 / 176400 is about 0.5442, so the first
        // entry is near 0.01287 and the second near -0.5682. If the weights were loaded after the
        // routing, the stage would hold defaultState instead.
        EXPECT_DOUBLE_EQ (in.x (0), 96000.0 / 176400.0 * 0.0236506);
        EXPECT_DOUBLE_EQ (in.x (1), 96000.0 / 176400.0 * -1.04401);
        EXPECT_NE (in.x, in.defaultState);
    }
}

TEST (ModelProcessor, ARateChangeThatKeepsTheRatesTupleReloadsAndResetsButKeepsTheRouting)
{
    auto m = runningGraph();
    m->sampleRate.set (88200.0); // quality 1: (44100, 8, 2), model rate 352800
    processStereo (*m, 2000, 88200.0);
    // Both sample rates lead to the same model rate, so a reload brings back equal weights.
    // Without one altered entry, "network" could not show that the reload took place.
    auto& firstInput = m->holder.channels[0].inputStage();
    firstInput.foldedHiddenWeights (0, 0) += 1.0; // a reload puts the record's value back

    const auto before = EngineSnapshot::of (m->holder);
    const auto runs = Runs::of (*m);

    m->sampleRate.set (176400.0); // also (44100, 8, 2)

    EXPECT_EQ (m->InternalSampleOvrRates.value(), (RatesTuple { 44100.0, 8, 2 }));
    // The rates signal runs because its input changed, but its value comes out equal, so the
    // routing that depends on it is not evaluated. The reload and the reset belong to the rates
    // step and still happen.
    EXPECT_EQ (Runs::of (*m) - runs, (Runs { 1, 0, 0, 0 }));
    EXPECT_EQ (changedParts (before, EngineSnapshot::of (m->holder)), "inputRamp resamplers inputState network clippingState");
    EXPECT_EQ (m->holder.inputGainRamp.current, 0.0f) << "the input fades in again";

    // Without the routing step the input stages keep the record's operating point.
    for (const auto& channel : m->holder.channels)
        EXPECT_EQ (channel.inputStage().x, channel.inputStage().defaultState);
}

TEST (ModelProcessor, PotPositionsGiveTheStompStateOfBothClippingStages)
{
    struct Case
    {
        std::uint32_t drive, tone, level, index;
    };

    // The first case is the highest index: 64 * 4225 + 64 * 65 + 64 = 274624, the last of 65^3
    // positions. The last case returns to the starting pots, so the stages must also follow a
    // change back.
    const Case cases[] = { { 64, 64, 64, 274624 }, { 0, 32, 64, 2144 }, { 1, 0, 0, 4225 }, { 0, 16, 32, 1072 } };
    ModelProcessor m (176400.0);

    for (const auto& c : cases)
    {
        D::doTransaction ([&] {
            m.drive.set (c.drive);
            m.tone.set (c.tone);
            m.level.set (c.level);
        });

        EXPECT_EQ (m.InternalStompState.value(), c.index);
        for (const auto& channel : m.holder.channels)
        {
            EXPECT_EQ (channel.clippingStage().stompStateIndex, c.index);
            EXPECT_EQ (channel.clippingStage().driveIndex, (std::int32_t) c.drive);
        }
    }
}

TEST (ModelProcessor, LevelEventsSetTheRampTargets)
{
    ModelProcessor m (176400.0);
    auto& in = m.holder.inputGainRamp;
    auto& out = m.holder.outputGainRamp;

    // Two input levels in one transaction, half way through the fade-in: the ramp heads for the
    // second from the gain it has reached.
    for (int k = 0; k < 1000; ++k)
        in.next();
    // After 1000 of 4410 steps the gain is about 0.227. The new ramp has to start from exactly
    // this value, since starting from 0 or from the old target would make the gain jump.
    const float reached = in.current;
    D::doTransaction ([&] {
        m.inLevelEvents.emit (0.5);
        m.inLevelEvents.emit (0.25);
    });
    EXPECT_EQ (in.target, 0.25f);
    EXPECT_EQ (in.current, reached);
    EXPECT_EQ (in.countdown, 4410);
    // The countdown starts again at the full 4410, so the step covers only the remaining distance,
    // about 0.023, and not the distance from 0.
    EXPECT_EQ (in.step, (0.25f - reached) / 4410.0f);

    // The output level is scaled by 0.35 in double, then rounded to float.
    m.outLevelEvents.emit (1.0);
    EXPECT_EQ (static_cast<double> (out.target), 0.3499999940395355);
}

TEST (ModelProcessor, AnOutputLevelWithABaseRateChangeRampsOverTheOldStepCount)
{
    ModelProcessor m (176400.0);

    D::doTransaction ([&] {
        m.outLevelEvents.emit (1.0);
        m.sampleRate.set (48000.0);
    });

    const auto& out = m.holder.outputGainRamp;
    EXPECT_EQ (m.InternalSampleOvrRates.value().baseRate, 48000.0);
    EXPECT_EQ (out.steps, 4800);
    EXPECT_EQ (out.countdown, 4410) << "the observer runs before the rates are prepared";
    // The step has to match the countdown of 4410. Dividing by the new 4800 would leave the ramp
    // short of 0.35 when the countdown ends.
    EXPECT_EQ (out.step, (0.35f - 1.0f) / 4410.0f);
}

TEST (ModelProcessor, TransactionsTakeOnlyTheTransactionLockAndControlChangesAllocateNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (ModelProcessor&)> change;
        bool allocationFree;
    };

    const Case cases[] = {
        { "pot", [] (ModelProcessor& m) { m.drive.set (33); }, true },
        { "three pots",
          [] (ModelProcessor& m) {
              D::doTransaction ([&] {
                  m.drive.set (1);
                  m.tone.set (2);
                  m.level.set (3);
              });
          },
          true },
        { "levels",
          [] (ModelProcessor& m) {
              D::doTransaction ([&] {
                  m.inLevelEvents.emit (0.7);
                  m.outLevelEvents.emit (0.7);
              });
          },
          true },
        { "stomp", [] (ModelProcessor& m) { m.stompOn.set (false); }, true },
        { "channel counts", [] (ModelProcessor& m) { m.outChannels.set (1); }, true },
        // Loading weights and re-tabulating allocate; they only must not lock.
        { "sample rate", [] (ModelProcessor& m) { m.sampleRate.set (48000.0); }, false },
    };

    for (const auto& c : cases)
    {
        auto m = runningGraph();
        // Counting starts after the graph has been built, so the allocations of its setup are not
        // charged to the case.
        ScopedRealtimeCheck check;
        c.change (*m);
        // The counters are read before the first expectation, because a failing one builds its
        // message on the heap and would add to the numbers.
        const auto counters = check.counters();

        if (c.allocationFree)
        {
            EXPECT_EQ (counters.allocations, 0u) << c.name;
        }

        // Lock counting is not available in every build, so this expectation applies only where it
        // is. A lone set must also show exactly one lock, since it runs as a transaction of its
        // own.
        if (ferrowind::testing::mutexLocksAreCounted())
        {
            EXPECT_EQ (counters.mutexLocks, 1u) << c.name << ": the transaction lock and nothing else";
        }
    }
}

TEST (ModelProcessor, TransactionsOnTwoInstancesFromManyThreadsNeverOverlap)
{
    // Probes of the test's own, inside the instances' transactions: each notes whether another
    // transaction is inside a probe at the same moment.
    std::atomic<int> inside { 0 }, overlaps { 0 }, levelsSeen { 0 }, levelsSent { 0 };
    // fetch_add returns the old value, so anything but 0 means that another thread is inside a
    // probe right now. The yield stretches the time spent inside, which makes an overlap more
    // likely to be caught.
    auto enter = [&] {
        if (inside.fetch_add (1) != 0)
            overlaps.fetch_add (1);
        std::this_thread::yield();
        inside.fetch_sub (1);
    };

    // The processors come after the counters and `enter`, which the probes capture by reference.
    // Locals are destroyed in reverse order, so the counters outlive the processors and the
    // probes.
    auto first = std::make_unique<ModelProcessor> (176400.0);
    auto second = std::make_unique<ModelProcessor> (176400.0);
    ModelProcessor* instances[] = { first.get(), second.get() };
    std::vector<reactive::Signal<std::uint32_t>> probes;
    for (auto* m : instances)
    {
        reactive::observe (m->inLevelEvents, [&] (double) {
            enter();
            levelsSeen.fetch_add (1);
        });
        // The probes hand their argument through unchanged and exist only to call `enter` inside a
        // transaction. They are attached before the threads start, so attaching them cannot count
        // as an overlap.
        probes.push_back (reactive::makeSignal ([&] (std::uint32_t index) { enter(); return index; }, m->InternalStompState));
        probes.push_back (reactive::makeSignal ([&] (std::uint32_t mode) { enter(); return mode; }, m->InternalRouting));
    }

    constexpr int threadCount = 4, iterations = 600;
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t] {
            // Threads 0 and 2 share the first instance, 1 and 3 the second. This tests
            // transactions on one instance against each other as well as transactions across
            // instances.
            auto& m = *instances[t % 2];
            for (int k = 0; k < iterations; ++k)
            {
                // v stays within 0 to 64, the range of a pot. That also keeps 64 - v below from
                // wrapping around as an unsigned value.
                const auto v = static_cast<std::uint32_t> ((k * 7 + t * 13) % 65);
                switch (k % 6)
                {
                    case 0: m.drive.set (v); break;
                    case 1:
                        D::doTransaction ([&] {
                            m.tone.set (v);
                            m.level.set (64 - v);
                            m.inLevelEvents.emit (v / 64.0);
                            m.outLevelEvents.emit (v / 32.0);
                        });
                        // Only input levels are counted, because the observer above listens to
                        // inLevelEvents alone. Each thread sends 100 here and 100 in case 4, so
                        // four threads send 800.
                        levelsSent.fetch_add (1);
                        break;
                    case 2: m.stompOn.set (v % 2 == 0); break;
                    case 3:
                        // v % 4 selects one of the four layouts: 0 gives 1 -> 1, 1 gives 2 -> 1, 2
                        // gives 1 -> 2 and 3 gives 2 -> 2.
                        D::doTransaction ([&] {
                            m.inChannels.set (1 + v % 2);
                            m.outChannels.set (1 + (v / 2) % 2);
                        });
                        break;
                    case 4:
                        m.inLevelEvents.emit (v / 100.0);
                        levelsSent.fetch_add (1);
                        break;
                    // Only k % 6 == 5 arrives here, so k = 5 sets 88200, k = 11 sets 176400, and
                    // the two keep alternating.
                    default:
                        // Same model rate (352800 Hz) both ways: weights reload, no re-tabulation.
                        m.sampleRate.set (k % 12 < 6 ? 88200.0 : 176400.0);
                        break;
                }
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_EQ (levelsSeen.load(), levelsSent.load());

    // Whatever order the transactions ran in, each instance's engine matches its inputs.
    for (auto* m : instances)
    {
        // The expected values are worked out again from the Vars as they stand after the join. The
        // order in which the threads ran does not matter, but an update lost between a Var and the
        // engine would show.
        const auto index = m->drive.value() * 4225 + m->tone.value() * 65 + m->level.value();
        EXPECT_EQ (m->InternalStompState.value(), index);
        EXPECT_EQ (m->InternalRouting.value(), routingModeFor (m->inChannels.value(), m->outChannels.value()));
        EXPECT_EQ (m->InternalSampleOvrRates.value(), chooseRates (m->ovsType.value(), m->sampleRate.value()));
        EXPECT_EQ (m->holder.routingMode, m->InternalRouting.value());
        for (const auto& channel : m->holder.channels)
        {
            EXPECT_EQ (channel.clippingStage().stompStateIndex, index);
            EXPECT_EQ (channel.processingChainSelected(), m->stompOn.value());
        }
    }
}
} // namespace
