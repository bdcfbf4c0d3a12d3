/*
 * Checks the holder template's rate selection, routing, gain ramps and block functions with fake
 * stages whose arithmetic is simple enough to predict. FakeStages hands the template its two stage
 * types and the record lookup, and its static lastLookup tells a test which name was asked for. A
 * typical test calls prepareRates, then updateRouting, then process on a two-channel buffer that
 * is changed in place. Gains are pinned or retargeted only after updateRouting, because that call
 * restarts the input ramp. Expected samples are compared exactly where the arithmetic can be
 * repeated, and within a tolerance where the resamplers have to settle.
 */
#include "engine/ModelHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ferrowind
{
namespace
{
// Stand-ins with the stages' interfaces: state that shows what the holder did to it.
struct FakeClippingStage
{
    explicit FakeClippingStage (double rate) : modelRate (rate) {}

    double tick (double u)
    {
        // A leaky sum: a constant input of 1 takes x through 1, 1.5, 1.75 towards 2, and the
        // output through 0.25, 0.375, 0.4375 towards 0.5. One tick with nonzero input from rest
        // therefore leaves a nonzero x, which makes a missed reset visible.
        x = 0.5 * x + u;
        return 0.25 * x;
    }

    void zeroSampleState() { x = 0.0; }
    void tabulateNonlinearity() { ++tabulations; }

    double modelRate;
    double x = 0.0;
    int tabulations = 0;
};

struct FakeInputStage
{
    // The initializer list sets modelRate before the body runs, which applyDefaultOperatingPoint
    // needs because it reads that field.
    explicit FakeInputStage (double rate) : modelRate (rate) { applyDefaultOperatingPoint(); }

    double tick (double signal)
    {
        // Decays more slowly than the clipping fake: a constant input s settles at 10 * s.
        x = 0.9 * x + signal;
        return x;
    }

    // As the real stage: a new rate also moves a clipping stage whose rate differs.
    template <typename Following>
    void setModelRate (double rate, Following& clippingStage)
    {
        // The rate has to be stored first, since the operating point is computed from it.
        modelRate = rate;
        applyDefaultOperatingPoint();

        // With an equal rate the clipping stage is left entirely alone, including its x. A test
        // that expects x to be zeroed by this path must really change the rate.
        if (clippingStage.modelRate != rate)
        {
            clippingStage.modelRate = rate;
            clippingStage.tabulateNonlinearity();
            clippingStage.zeroSampleState();
        }
    }

    void loadNetWeights (const char* record)
    {
        // A failed lookup arrives here as null and leaves the network, defaultState and x as they
        // were.
        if (record == nullptr)
            return;

        network = record;
        // The name's length serves as a recognisable state. The six record names have 21
        // characters each, so a loaded stage starts at x = 21, far from the operating points,
        // which stay below 0.06 for the rates used here. It cannot tell one record from another;
        // the network field does that.
        defaultState = static_cast<double> (network.size());
        x = defaultState;
    }

    void copyNetworkFrom (const FakeInputStage& source)
    {
        // Takes the source's network and its default state, not the source's running x, and leaves
        // modelRate alone.
        network = source.network;
        defaultState = source.defaultState;
        x = defaultState;
    }

    // Scales with the rate: 176400 gives 0.0236506 and 88200 gives half of it, 0.01182530.
    void applyDefaultOperatingPoint() { x = modelRate / 176400.0 * 0.0236506; }

    double modelRate;
    double x = 0.0;
    // This name and the -1 below mark a stage that has never loaded or copied a network; a name
    // length can never be negative.
    std::string network = "constructor";
    double defaultState = -1.0;
};

// Six records exist, as in the product: base rates 44100 and 48000, ratios 2, 4 and 8.
struct FakeStages
{
    using InputStage = FakeInputStage;
    using ClippingStage = FakeClippingStage;

    static const char* findRecord (const char* name)
    {
        // Static, so the pointers returned below stay valid after the call: they point into the
        // set's own strings, which are not changed again.
        static const std::set<std::string> records {
            "ts_808_b0_dat_44100x2", "ts_808_b0_dat_44100x4", "ts_808_b0_dat_44100x8",
            "ts_808_b0_dat_48000x2", "ts_808_b0_dat_48000x4", "ts_808_b0_dat_48000x8",
        };
        // Stored before the search, so a test can also read the name of a lookup that failed.
        lastLookup = name;
        const auto found = records.find (name);
        return found == records.end() ? nullptr : found->c_str();
    }

    // Shared by all tests in the program and overwritten by each lookup, so it has to be read
    // right after the call it is meant to show.
    static inline std::string lastLookup;
};

using Holder = BasicModelHolder<FakeStages>;

std::unique_ptr<Holder> makeHolder (double rate = 176400.0) { return std::make_unique<Holder> (rate); }

// Ramps standing still at unit gain, so outputs show the chain and the resamplers alone.
void holdUnitGains (Holder& holder)
{
    for (GainRamp* ramp : { &holder.inputGainRamp, &holder.outputGainRamp })
    {
        // Both values are needed: a finished ramp hands out target from next(), while channel 1 of
        // the stereo form reads current.
        ramp->current = ramp->target = 1.0f;
        ramp->countdown = 0;
    }
}

// Compares exactly, so even one stray advance of a running ramp shows up in current and countdown.
void expectSameRamp (const GainRamp& a, const GainRamp& b)
{
    EXPECT_EQ (a.current, b.current);
    EXPECT_EQ (a.target, b.target);
    EXPECT_EQ (a.step, b.step);
    EXPECT_EQ (a.countdown, b.countdown);
    EXPECT_EQ (a.steps, b.steps);
}

void fill (juce::AudioBuffer<float>& buffer, int channel, float value)
{
    juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, buffer.getNumSamples());
}

TEST (ModelHolderTest, ConstructionSetsUnitRampsAndNoRouting)
{
    auto holder = makeHolder (176400.0);

    for (const GainRamp* ramp : { &holder->inputGainRamp, &holder->outputGainRamp })
    {
        EXPECT_EQ (ramp->current, 1.0f);
        EXPECT_EQ (ramp->target, 1.0f);
        EXPECT_EQ (ramp->countdown, 0);
        // A tenth of the constructor's rate: 176400 / 10.
        EXPECT_EQ (ramp->steps, 17640);
    }

    for (auto& channel : holder->channels)
    {
        EXPECT_FALSE (channel.processingChainSelected());
        EXPECT_EQ (channel.inputStage().modelRate, 176400.0);
    }

    EXPECT_EQ (holder->routingMode, routeNone);

    // Without updateRouting the holder stays on routeNone, and process must leave the samples as
    // they are.
    juce::AudioBuffer<float> buffer (2, 8);
    fill (buffer, 0, 0.5f);
    holder->process (buffer);
    EXPECT_EQ (buffer.getSample (0, 7), 0.5f) << "nothing is processed before routing is chosen";
}

// One expected result of prepareRates. The model rate is baseRate * ratio and the ramp length is a
// tenth of the base rate, not of the host rate: 88200 Hz at quality 1 gives 44100 * 8 = 352800 and
// 4410 steps. The index is the oversampling form, 0 for direct, 1 for 2x and 2 for 4x.
struct RatesRow
{
    double hostRate;
    std::uint32_t quality;
    std::uint32_t index;
    double baseRate;
    std::uint32_t ratio;
    double modelRate;
    const char* record;
    std::int32_t rampSteps;
};

// In the rows marked below or above h, the model rate is not the host rate times the factor:
// 176400 * 4 would be 705600 but the row has 352800, and 32000 * 2 would be 64000 but the row has
// 96000. In the others it matches, as in 88200 * 4 = 352800.
const RatesRow ratesRows[] = {
    { 44100, 0, 1, 44100, 2, 88200, "ts_808_b0_dat_44100x2", 4410 },
    { 44100, 1, 2, 44100, 4, 176400, "ts_808_b0_dat_44100x4", 4410 },
    { 48000, 0, 1, 48000, 2, 96000, "ts_808_b0_dat_48000x2", 4800 },
    { 48000, 1, 2, 48000, 4, 192000, "ts_808_b0_dat_48000x4", 4800 },
    { 88200, 0, 0, 44100, 2, 88200, "ts_808_b0_dat_44100x2", 4410 },
    { 88200, 1, 2, 44100, 8, 352800, "ts_808_b0_dat_44100x8", 4410 },
    { 96000, 0, 0, 48000, 2, 96000, "ts_808_b0_dat_48000x2", 4800 },
    { 96000, 1, 2, 48000, 8, 384000, "ts_808_b0_dat_48000x8", 4800 },
    { 176400, 0, 0, 44100, 4, 176400, "ts_808_b0_dat_44100x4", 4410 },
    { 176400, 1, 2, 44100, 8, 352800, "ts_808_b0_dat_44100x8", 4410 }, // model rate below h
    { 192000, 1, 2, 48000, 8, 384000, "ts_808_b0_dat_48000x8", 4800 }, // model rate below h
    { 32000, 0, 1, 48000, 2, 96000, "ts_808_b0_dat_48000x2", 4800 },   // model rate above h
};

// One holder through every row in turn, so a row also checks that nothing of the row before
// survives.
TEST (ModelHolderTest, PrepareRatesFollowsTheRateTable)
{
    auto holder = makeHolder();

    for (const auto& row : ratesRows)
    {
        SCOPED_TRACE (std::to_string (row.hostRate) + " Hz, quality " + std::to_string (row.quality));
        // Dirties the clipping states so that the zero expected below has to come from this row's
        // call. Neighbouring rows have different model rates, and the first differs from
        // makeHolder's 176400, so the fake's setModelRate does zero x; keep this so when adding or
        // moving rows.
        holder->channels[0].clippingStage().x = 1.0;
        holder->channels[1].clippingStage().x = 1.0;

        const RatesTuple rates = holder->prepareRates (row.quality, row.hostRate);

        EXPECT_EQ (rates, (RatesTuple { row.baseRate, row.ratio, row.index }));
        EXPECT_EQ (FakeStages::lastLookup, row.record);
        EXPECT_EQ (holder->inputGainRamp.steps, row.rampSteps);
        EXPECT_EQ (holder->outputGainRamp.steps, row.rampSteps);

        for (auto& channel : holder->channels)
        {
            EXPECT_EQ (channel.inputStage().modelRate, row.modelRate);
            EXPECT_EQ (channel.clippingStage().modelRate, row.modelRate);
            EXPECT_EQ (channel.inputStage().network, row.record);
            EXPECT_EQ (channel.clippingStage().x, 0.0);
        }
    }
}

TEST (ModelHolderTest, RatesTupleComparesElementByElement)
{
    const RatesTuple a { 44100.0, 4, 2 };
    EXPECT_EQ (a, (RatesTuple { 44100.0, 4, 2 }));
    // Each inequality changes a single element, so leaving any one of the three out of the
    // comparison would fail here.
    EXPECT_NE (a, (RatesTuple { 48000.0, 4, 2 }));
    EXPECT_NE (a, (RatesTuple { 44100.0, 8, 2 }));
    EXPECT_NE (a, (RatesTuple { 44100.0, 4, 1 }));
}

// A ratio with no record: the lookup fails, channel 0 keeps its network and state, channel 1
// takes channel 0's network and that network's state; the rates move on all the same.
TEST (ModelHolderTest, MissingRecordKeepsThePreviousNetworkInBothChannels)
{
    auto holder = makeHolder();
    holder->prepareRates (0, 88200.0);
    auto& first = holder->channels[0].inputStage();
    auto& second = holder->channels[1].inputStage();
    // These values differ from the default state of 21 and from the record name, so channel 1 can
    // only pass below if it is really overwritten.
    first.x = 0.125;
    second.network = "something else";
    second.x = 7.0;

    // 132300 / 44100 is 3, and quality 0 runs it direct, hence index 0 and a lookup ending in x3.
    const RatesTuple rates = holder->prepareRates (0, 132300.0);

    EXPECT_EQ (rates, (RatesTuple { 44100.0, 3, 0 }));
    EXPECT_EQ (FakeStages::lastLookup, "ts_808_b0_dat_44100x3");
    EXPECT_EQ (first.network, "ts_808_b0_dat_44100x2");
    EXPECT_EQ (second.network, "ts_808_b0_dat_44100x2");
    EXPECT_EQ (second.x, first.defaultState);
    EXPECT_EQ (first.modelRate, 132300.0);
    EXPECT_EQ (second.modelRate, 132300.0);
    EXPECT_EQ (holder->channels[0].clippingStage().modelRate, 132300.0);
}

TEST (ModelHolderTest, RoutingFollowsTheChannelCounts)
{
    struct Case
    {
        std::uint32_t inputs, outputs, mode;
    };

    // No channel on either side means no routing. Otherwise a single output gives mono whatever
    // the inputs, and with two outputs the input count decides between copying and true stereo.
    const Case cases[] = {
        { 1, 1, routeMono }, { 1, 2, routeMonoToStereo }, { 2, 1, routeMono }, { 2, 2, routeStereo },
        { 0, 0, routeNone }, { 0, 1, routeNone }, { 0, 2, routeNone }, { 1, 0, routeNone },
        { 8, 6, routeStereo }, // counts above two count as two
    };

    auto holder = makeHolder();

    for (const auto& c : cases)
    {
        EXPECT_EQ (holder->updateRouting (c.inputs, c.outputs, 1), c.mode) << c.inputs << " in, " << c.outputs << " out";
        EXPECT_EQ (holder->routingMode, c.mode);
        // The index is stored as passed, without regard to the rates the holder was prepared for,
        // which lets other tests pair any routing with any index.
        EXPECT_EQ (holder->oversamplingIndex, 1u);
    }
}

// Every call resets: resamplers silent, input ramp restarted, bias point in both input stages,
// clipping stages zeroed, also when nothing changes.
TEST (ModelHolderTest, UpdateRoutingResetsTheModelsEveryTime)
{
    auto holder = makeHolder();
    // Gives a model rate of 176400, so the operating point expected below is exactly 0.0236506.
    // Loading the record has left x at 21, which the reset must replace as well.
    holder->prepareRates (1, 44100.0);
    holder->updateRouting (1, 2, 2);

    for (auto& channel : holder->channels)
    {
        channel.selectProcessingChain (true);
        // Both factors are run, so all four resamplers hold something to clear, not just the pair
        // that index 2 uses.
        channel.tickOversampled4x (0.7);
        channel.tickOversampled2x (0.7);
    }

    // Finishes the input ramp first, so that finding it at 0 with 4410 steps to go proves a
    // restart.
    holdUnitGains (*holder);
    holder->updateRouting (1, 2, 2);

    EXPECT_EQ (holder->inputGainRamp.current, 0.0f);
    EXPECT_EQ (holder->inputGainRamp.countdown, 4410);
    EXPECT_EQ (holder->outputGainRamp.current, 1.0f) << "the output ramp is not restarted";

    for (auto& channel : holder->channels)
    {
        EXPECT_DOUBLE_EQ (channel.inputStage().x, 0.0236506);
        EXPECT_EQ (channel.clippingStage().x, 0.0);

        for (double v : channel.upsampler2x.history)
            EXPECT_EQ (v, 0.0);
        for (double v : channel.upsampler4x.history)
            EXPECT_EQ (v, 0.0);
        for (double v : channel.downsampler2x.ring)
            EXPECT_EQ (v, 0.0);
        for (double v : channel.downsampler4x.ring)
            EXPECT_EQ (v, 0.0);

        EXPECT_TRUE (channel.processingChainSelected()) << "the selected block is the control graph's";
    }
}

// The state the control graph leaves after its construction.
TEST (ModelHolderTest, InitialConfigurationIsMonoToStereoAtFourTimes)
{
    auto holder = makeHolder (176400.0);
    const RatesTuple rates = holder->prepareRates (1, 44100.0);
    const std::uint32_t mode = holder->updateRouting (1, 2, rates.oversamplingIndex);

    EXPECT_EQ (rates, (RatesTuple { 44100.0, 4, 2 }));
    EXPECT_EQ (mode, routeMonoToStereo);
    EXPECT_EQ (holder->oversamplingIndex, 2u);
    EXPECT_EQ (holder->inputGainRamp.current, 0.0f);
    EXPECT_EQ (holder->inputGainRamp.countdown, 4410);
    // The step covers the way from 0 to 1 in 4410 equal parts.
    EXPECT_FLOAT_EQ (holder->inputGainRamp.step, 1.0f / 4410.0f);
    EXPECT_EQ (holder->outputGainRamp.current, 1.0f);
    EXPECT_EQ (holder->outputGainRamp.countdown, 0);
}

// Each (mode, index) pair, told apart by what it does: with the bypass section and unit gains a
// constant settles to its level times the pair's DC gain (1 direct, (sum h)^2 oversampled), the
// oversampled forms start late, and channel 1 is left, copied or processed.
TEST (ModelHolderTest, BlockFunctionTableCoversEveryModeAndIndex)
{
    // Indexed by oversampling index. At index 1 an input of 0.5 settles at 0.5 * 1.0011517 =
    // 0.50057585.
    const double dcGains[] = { 1.0, 1.0011517, 1.0000000154 };
    auto holder = makeHolder();

    // Mode 4 and index 3 lie one past the valid values on purpose; such pairs must leave the
    // buffer alone, as mode 0 does.
    for (std::uint32_t mode = 0; mode <= 4; ++mode)
    {
        for (std::uint32_t index = 0; index <= 3; ++index)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", index " + std::to_string (index));
            // Clears the resamplers and stages of the pair before. It also installs a block
            // function of its own, so the one under test has to be set after it, and the gains
            // pinned last because this call restarts the input ramp.
            holder->updateRouting (0, 0, index);
            holder->blockFunction = Holder::blockFunctionFor (mode, index);
            holdUnitGains (*holder);

            juce::AudioBuffer<float> buffer (2, 64);
            fill (buffer, 0, 0.5f);
            fill (buffer, 1, 0.25f);
            holder->process (buffer);

            // The remaining pairs are expected to pass both channels through, which is why their
            // gain is taken as 1.
            const bool valid = mode >= 1 && mode <= 3 && index <= 2;
            const double gain = valid ? dcGains[index] : 1.0;
            const float settled0 = static_cast<float> (0.5 * gain);
            EXPECT_NEAR (buffer.getSample (0, 63), settled0, 1e-7);
            if (valid && index > 0)
            {
                EXPECT_LT (std::abs (buffer.getSample (0, 0)), 0.01f) << "the resamplers delay the signal";
            }
            else
            {
                EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
            }

            // Channel 1 keeps its 0.25 when nothing is routed or in mono, equals channel 0 when
            // copied, and settles at its own level times the gain in stereo. The two fill values
            // differ so that a copy cannot be mistaken for processing.
            const float settled1 = ! valid || mode == routeMono ? 0.25f
                                 : mode == routeMonoToStereo   ? buffer.getSample (0, 63)
                                                               : static_cast<float> (0.25 * gain);
            EXPECT_NEAR (buffer.getSample (1, 63), settled1, 1e-7);

            if (valid && mode == routeMonoToStereo)
            {
                for (int k = 0; k < 64; ++k)
                    ASSERT_EQ (buffer.getSample (1, k), buffer.getSample (0, k)) << "sample " << k;
            }
        }
    }
}

// Channel 0 takes what GainRamp::next returns, channel 1 the ramps' `current`: the same while a
// ramp runs, target against the accumulated value once it has finished.
TEST (ModelHolderTest, StereoChannelOneFollowsTheAccumulatedRampValue)
{
    auto holder = makeHolder();
    holder->prepareRates (0, 88200.0); // direct
    holder->updateRouting (2, 2, 0);
    // Set after prepareRates, so the ramp runs over the 4410 steps of the new rate, the same
    // length as the input fade. The block below has exactly 4410 samples, so both ramps finish on
    // its last sample.
    holder->outputGainRamp.setTarget (3.3f);

    juce::AudioBuffer<float> buffer (2, 4410);
    fill (buffer, 0, 0.5f);
    fill (buffer, 1, 0.5f);
    holder->process (buffer);

    for (int k = 0; k < 4410; ++k)
        ASSERT_EQ (buffer.getSample (0, k), buffer.getSample (1, k)) << "sample " << k;

    // Adding a rounded float step 4410 times need not land on the target. If it did, both channels
    // would be equal in the next block and the comparison would prove nothing.
    ASSERT_NE (holder->inputGainRamp.current, 1.0f) << "the accumulation landed exactly; the test would show nothing";
    ASSERT_NE (holder->outputGainRamp.current, 3.3f);

    juce::AudioBuffer<float> after (2, 16);
    fill (after, 0, 0.5f);
    fill (after, 1, 0.5f);
    holder->process (after);

    // Reading these after the block is fine because finished ramps no longer move.
    const float in = holder->inputGainRamp.current;
    const float out = holder->outputGainRamp.current;

    for (int k = 0; k < 16; ++k)
    {
        // Repeats the holder's arithmetic: the input gain multiplies in float, the output gain in
        // double, and only the result is narrowed. Another grouping could round differently and
        // break the exact comparison.
        EXPECT_EQ (after.getSample (0, k), static_cast<float> (3.3f * double (1.0f * 0.5f)));
        EXPECT_EQ (after.getSample (1, k), static_cast<float> (double (out) * double (in * 0.5f)));
    }
}

// Direct forms through the chain: the input is scaled in float, the model output by the widened
// gain in double, and channel 1 of the mono form is not touched.
TEST (ModelHolderTest, DirectFormsScaleAroundTheChain)
{
    auto holder = makeHolder();
    holder->prepareRates (0, 96000.0);
    holder->updateRouting (1, 1, 0);
    holder->channels[0].selectProcessingChain (true);
    holder->outputGainRamp.setTarget (0.35f);

    auto reference = std::make_unique<Holder::Channel> (96000.0);
    reference->selectProcessingChain (true);
    // Starts the reference from the same input state as the holder's channel, the operating point
    // at 96000 Hz; the clipping states are both still 0.
    reference->inputStage().x = holder->channels[0].inputStage().x;
    // Copies taken before process, so replaying next() on them yields the same gains. With 4800
    // steps and 300 samples, both ramps are still running throughout.
    GainRamp in = holder->inputGainRamp, out = holder->outputGainRamp;

    juce::AudioBuffer<float> buffer (2, 300);

    for (int k = 0; k < 300; ++k)
    {
        buffer.setSample (0, k, 0.1f * std::sin (0.05f * k));
        // A constant that the sine of channel 0 never reaches, so any write to channel 1 would
        // show.
        buffer.setSample (1, k, -1.0f);
    }

    juce::AudioBuffer<float> original (buffer);
    holder->process (buffer);

    for (int k = 0; k < 300; ++k)
    {
        const float gIn = in.next();
        // The gain is applied in float before widening; multiplying in double would keep bits that
        // the holder rounds away.
        const double y = reference->tick (static_cast<double> (gIn * original.getSample (0, k)));
        const float gOut = out.next();
        ASSERT_EQ (buffer.getSample (0, k), static_cast<float> (double (gOut) * y)) << "sample " << k;
        ASSERT_EQ (buffer.getSample (1, k), -1.0f);
    }
}

// A block of no samples changes nothing anywhere, in every block function.
TEST (ModelHolderTest, EmptyBlockChangesNothing)
{
    auto holder = makeHolder();
    holder->prepareRates (1, 48000.0);

    for (std::uint32_t mode = 0; mode < 4; ++mode)
    {
        for (std::uint32_t index = 0; index < 3; ++index)
        {
            // Chooses channel counts that lead to each mode: 0 in and 2 out for none, 1 and 1 for
            // mono, 1 and 2 for mono to stereo, 2 and 2 for stereo.
            holder->updateRouting (mode == routeNone ? 0 : (mode == routeStereo ? 2 : 1), mode == routeMono ? 1 : 2, index);

            for (auto& channel : holder->channels)
            {
                channel.selectProcessingChain (true);
                // Puts signal into both stages and the resamplers, so that a reset as well as an
                // extra tick would change the values recorded below.
                channel.tickOversampled2x (0.3);
                channel.tickOversampled4x (0.3);
            }

            // Taken right after updateRouting, with the input fade still to run, so a single
            // unwanted step would be noticed.
            const GainRamp in = holder->inputGainRamp, out = holder->outputGainRamp;
            std::vector<double> states;
            // Samples six values per channel rather than the whole state. Phase and write index
            // are converted to double so that everything fits one vector and one comparison.
            for (auto& c : holder->channels)
                states.insert (states.end(), { c.inputStage().x, c.clippingStage().x, c.upsampler2x.history[0],
                                               c.downsampler4x.ring[63], double (c.upsampler4x.phase),
                                               double (c.downsampler2x.writeIndex) });

            juce::AudioBuffer<float> empty (2, 0);
            holder->process (empty);

            std::vector<double> statesAfter;
            for (auto& c : holder->channels)
                statesAfter.insert (statesAfter.end(), { c.inputStage().x, c.clippingStage().x, c.upsampler2x.history[0],
                                                         c.downsampler4x.ring[63], double (c.upsampler4x.phase),
                                                         double (c.downsampler2x.writeIndex) });

            EXPECT_EQ (states, statesAfter) << "mode " << mode << " index " << index;
            expectSameRamp (in, holder->inputGainRamp);
            expectSameRamp (out, holder->outputGainRamp);
        }
    }
}
} // namespace
} // namespace ferrowind
