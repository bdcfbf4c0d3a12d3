/*
 * Runs ModelHolderST with its real stages and network records and checks what the fakes of the
 * sibling test cannot show: loaded weights, a stable output, and block functions that stay free of
 * allocations, locks and system calls. makeConfiguredHolder builds the starting state, and
 * configure then moves that one holder from rate to rate. The order inside both is fixed, because
 * updateRouting needs the oversampling index that prepareRates returns. Audio comes from
 * guitarBlock and is processed in place, so a test that compares against its input copies the
 * buffer first.
 */
#include "engine/ModelHolder.h"
#include "support/RealtimeGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ferrowind
{
namespace
{
using testing::guitarLikeSignal;
using testing::ScopedRealtimeCheck;
using testing::SystemCallFreeRunner;

// The drive capacitor and the tables the control graph writes when it is built.
void tabulateLikeTheControlGraph (ModelHolderST& holder)
{
    for (auto& channel : holder.channels)
    {
        channel.clippingStage().cDrive = 3e-11;
        channel.clippingStage().tabulateNonlinearity();
        // The argument works out to 169000 + 2080 + 40 = 171120, a single number with the base-65
        // digits 40, 32 and 40.
        channel.clippingStage().setStompState (40 * 4225 + 32 * 65 + 40);
    }
}

// Construction at the provisional rate, then the control graph's first evaluation.
std::unique_ptr<ModelHolderST> makeConfiguredHolder()
{
    auto holder = std::make_unique<ModelHolderST> (176400.0);
    // Quality 1 at 44100 Hz gives ratio 4, and 44100 * 4 is the 176400 passed to the constructor,
    // so the model rate does not move here.
    const RatesTuple rates = holder->prepareRates (1, 44100.0);
    holder->updateRouting (1, 2, rates.oversamplingIndex);
    tabulateLikeTheControlGraph (*holder);
    return holder;
}

struct Layout
{
    const char* name;
    std::uint32_t inputs, outputs;
};

// The order is used: tests pick layouts by position, and the allocation test maps modes 1 to 3 to
// layouts[mode - 1].
const Layout layouts[] = { { "mono", 1, 1 }, { "mono to stereo", 1, 2 }, { "stereo", 2, 2 } };

// Brings a used holder to a new setup. updateRouting restarts the input ramp from 0, so the first
// block processed afterwards fades in, and it resets the models, so calling this in the middle of
// a test discards the stages' state.
void configure (ModelHolderST& holder, double hostRate, std::uint32_t quality, const Layout& layout, bool chainOn)
{
    const RatesTuple rates = holder.prepareRates (quality, hostRate);
    holder.updateRouting (layout.inputs, layout.outputs, rates.oversamplingIndex);

    for (auto& channel : holder.channels)
        channel.selectProcessingChain (chainOn);
}

// Two channels of guitar, the second a little later and quieter so the channels differ.
juce::AudioBuffer<float> guitarBlock (double rate, int samples, int offset = 0)
{
    // The 300 extra samples are the lag between the channels. For 1024 samples at offset 2048 the
    // signal has 3372 values: channel 0 reads 2348 to 3371, channel 1 reads 2048 to 3071, and
    // neither runs past the end.
    const std::vector<float> signal = guitarLikeSignal (rate, samples + offset + 300);
    juce::AudioBuffer<float> buffer (2, samples);

    for (int k = 0; k < samples; ++k)
    {
        buffer.setSample (0, k, signal[(size_t) (k + offset + 300)]);
        buffer.setSample (1, k, 0.7f * signal[(size_t) (k + offset)]);
    }

    return buffer;
}

TEST (ModelHolderEngineTest, InitialConfigurationFadesInMonoToStereoAtFourTimes)
{
    auto holder = std::make_unique<ModelHolderST> (176400.0);
    const RatesTuple rates = holder->prepareRates (1, 44100.0);
    const std::uint32_t mode = holder->updateRouting (1, 2, rates.oversamplingIndex);

    EXPECT_EQ (rates, (RatesTuple { 44100.0, 4, 2 }));
    EXPECT_EQ (mode, routeMonoToStereo);
    EXPECT_EQ (holder->routingMode, routeMonoToStereo);
    EXPECT_EQ (holder->oversamplingIndex, 2u);
    // The function pointer is checked along with the two numbers, since process depends on the
    // pointer agreeing with the stored mode and index.
    EXPECT_TRUE (holder->blockFunction == ModelHolderST::blockFunctionFor (routeMonoToStereo, 2));

    for (auto& channel : holder->channels)
    {
        EXPECT_FALSE (channel.processingChainSelected());
        EXPECT_EQ (channel.inputStage().modelRate, 176400.0);
        EXPECT_EQ (channel.clippingStage().modelRate, 176400.0);
    }

    // Only the input ramp fades. The output ramp stays finished at 1, so the start is not
    // attenuated twice.
    EXPECT_EQ (holder->inputGainRamp.current, 0.0f);
    EXPECT_EQ (holder->inputGainRamp.target, 1.0f);
    EXPECT_EQ (holder->inputGainRamp.countdown, 4410);
    EXPECT_EQ (holder->outputGainRamp.current, 1.0f);
    EXPECT_EQ (holder->outputGainRamp.countdown, 0);
}

// The record each rate asks for is the one that ends up in both channels.
TEST (ModelHolderEngineTest, EachModelRateLoadsItsRecordIntoBothChannels)
{
    struct Row
    {
        double hostRate;
        std::uint32_t quality;
        double modelRate;
        const char* record;
    };

    // The model rate picks the record, not the host rate alone: 44100 Hz at quality 1 and 176400
    // Hz at quality 0 both run at 176400 and share the 44100x4 record.
    const Row rows[] = {
        { 44100, 0, 88200, "ts_808_b0_dat_44100x2" },   { 44100, 1, 176400, "ts_808_b0_dat_44100x4" },
        { 48000, 0, 96000, "ts_808_b0_dat_48000x2" },   { 48000, 1, 192000, "ts_808_b0_dat_48000x4" },
        { 88200, 1, 352800, "ts_808_b0_dat_44100x8" },  { 96000, 1, 384000, "ts_808_b0_dat_48000x8" },
        { 176400, 0, 176400, "ts_808_b0_dat_44100x4" },
    };

    // One holder goes through all rows, so a network left over from the row before would show as a
    // mismatch.
    auto holder = makeConfiguredHolder();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.record);
        holder->prepareRates (row.quality, row.hostRate);

        // The reference is a separate stage loaded straight from the record, so the comparison
        // does not depend on the holder's own lookup.
        auto expected = std::make_unique<InputStage> (row.modelRate);
        const char* record = findNamedResource (row.record);
        ASSERT_NE (record, nullptr);
        expected->loadNetWeights (record);

        for (auto& channel : holder->channels)
        {
            const InputStage& stage = channel.inputStage();
            EXPECT_EQ (stage.modelRate, row.modelRate);
            EXPECT_EQ (channel.clippingStage().modelRate, row.modelRate);
            EXPECT_EQ (stage.foldedHiddenWeights, expected->foldedHiddenWeights);
            EXPECT_EQ (stage.netOutputWeights, expected->netOutputWeights);
            EXPECT_EQ (stage.outputScale, expected->outputScale);
            EXPECT_EQ (stage.portMax, expected->portMax);
            // The state must be the one that came with the record, so loading has to have the last
            // word over whatever the rate change wrote to x.
            EXPECT_EQ (stage.x, expected->defaultState);
        }
    }
}

// 132300 Hz without oversampling asks for ratio 3, which has no record: the line is written and
// both channels go on with the previous network, at the new rate.
TEST (ModelHolderEngineTest, RatioWithoutRecordKeepsThePreviousNetwork)
{
    auto holder = makeConfiguredHolder();
    // This loads the 44100x2 record first, so the network to be kept differs from the 44100x4 one
    // makeConfiguredHolder left.
    holder->prepareRates (0, 88200.0);
    const auto previousWeights = holder->channels[0].inputStage().foldedHiddenWeights;
    const auto previousState = holder->channels[0].inputStage().defaultState;

    ::testing::internal::CaptureStdout();
    // The whole captured text is compared below, so the message has to appear exactly once for the
    // two channels together.
    const RatesTuple rates = holder->prepareRates (0, 132300.0);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ (rates, (RatesTuple { 44100.0, 3, 0 }));
    EXPECT_EQ (printed, "MODEL NOT FOUNDED IN HASH (Extreme)\n");

    const InputStage& first = holder->channels[0].inputStage();
    const InputStage& second = holder->channels[1].inputStage();
    EXPECT_EQ (first.foldedHiddenWeights, previousWeights);
    EXPECT_EQ (second.foldedHiddenWeights, previousWeights);
    EXPECT_EQ (second.x, previousState);
    EXPECT_EQ (first.modelRate, 132300.0);
    EXPECT_EQ (second.modelRate, 132300.0);
    EXPECT_EQ (holder->channels[1].clippingStage().modelRate, 132300.0);
}

// Every host rate, both qualities, every routing, through the chain: finite, bounded, audible.
TEST (ModelHolderEngineTest, GuitarThroughTheChainStaysFiniteEverywhere)
{
    auto holder = makeConfiguredHolder();

    for (double hostRate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (std::uint32_t quality : { 0u, 1u })
        {
            for (const Layout& layout : layouts)
            {
                SCOPED_TRACE (std::to_string ((int) hostRate) + " Hz, quality " + std::to_string (quality) + ", " + layout.name);
                configure (*holder, hostRate, quality, layout, true);
                double energy = 0.0;
                float peak = 0.0f;

                for (int block = 0; block < 4; ++block)
                {
                    // The offset advances by one block length, so the four blocks read successive
                    // windows of the signal.
                    juce::AudioBuffer<float> buffer = guitarBlock (hostRate, 1024, 1024 * block);
                    holder->process (buffer);

                    for (int c = 0; c < 2; ++c)
                        for (int k = 0; k < 1024; ++k)
                        {
                            const float y = buffer.getSample (c, k);
                            ASSERT_TRUE (std::isfinite (y)) << "channel " << c << " sample " << k;
                            peak = std::max (peak, std::abs (y));

                            // The level is taken from the last block of channel 0, because block 0
                            // starts at input gain 0 and would understate what the chain passes.
                            if (block == 3 && c == 0)
                                energy += double (y) * y;
                        }
                }

                EXPECT_LT (peak, 20.0f);
                EXPECT_GT (std::sqrt (energy / 1024.0), 1e-3) << "the chain should pass the guitar";
            }
        }
    }
}

// A channel switched to its bypass section and back keeps the chain's state; while bypassed the
// block passes its input (at unit gains) unchanged.
TEST (ModelHolderEngineTest, SwitchingToBypassAndBackKeepsTheChainState)
{
    auto holder = makeConfiguredHolder();
    // 96000 Hz at quality 0 runs direct (index 0), so no resampler delays the signal and the
    // bypassed output can be compared sample by sample.
    configure (*holder, 96000.0, 0, layouts[0], true);
    // Ends the fade-in that configure has just started; otherwise the bypassed block would still
    // be scaled by a gain below 1.
    holder->inputGainRamp.countdown = 0;
    holder->inputGainRamp.current = 1.0f;

    juce::AudioBuffer<float> first = guitarBlock (96000.0, 1024);
    holder->process (first);

    auto& channel = holder->channels[0];
    const auto inputState = channel.inputStage().x;
    const auto clippingState = channel.clippingStage().x;

    // The switch is made on the channel itself. Going through configure would call updateRouting,
    // which resets the very state this test expects to survive.
    channel.selectProcessingChain (false);
    juce::AudioBuffer<float> bypassed = guitarBlock (96000.0, 1024, 1024);
    const juce::AudioBuffer<float> original (bypassed);
    holder->process (bypassed);

    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ (bypassed.getSample (0, k), original.getSample (0, k)) << "sample " << k;

    EXPECT_EQ (channel.inputStage().x, inputState);
    EXPECT_EQ (channel.clippingStage().x, clippingState);

    channel.selectProcessingChain (true);
    juce::AudioBuffer<float> resumed = guitarBlock (96000.0, 1024, 2048);
    holder->process (resumed);
    // A changed state proves that the chain is running again and not merely selected.
    EXPECT_NE (channel.inputStage().x, inputState);
}

// No block function allocates or locks, whatever the routing and oversampling.
TEST (ModelHolderEngineTest, BlockFunctionsAllocateNothingAndTakeNoLock)
{
    auto holder = makeConfiguredHolder();

    for (std::uint32_t index = 0; index < 3; ++index)
    {
        // Each index is reached by a real rate choice: 96000 Hz at quality 0 gives 0, 48000 Hz
        // gives 1 at quality 0 and 2 at quality 1. The assertion below confirms it before anything
        // is measured.
        const double hostRate = index == 0 ? 96000.0 : 48000.0;
        const std::uint32_t quality = index == 2 ? 1 : 0;

        for (std::uint32_t mode = 0; mode < 4; ++mode)
        {
            const Layout layout = mode == 0 ? Layout { "none", 0, 0 } : layouts[mode - 1];
            configure (*holder, hostRate, quality, layout, true);
            ASSERT_EQ (holder->oversamplingIndex, index);
            juce::AudioBuffer<float> buffer = guitarBlock (hostRate, 512);

            // The check starts after the buffer exists, and its counters are read before the
            // expectations build their messages, so only the block function is measured.
            ScopedRealtimeCheck check;
            ((*holder).*holder->blockFunction) (buffer);
            const auto counters = check.counters();
            EXPECT_EQ (counters.allocations, 0u) << "mode " << mode << " index " << index;
            EXPECT_EQ (counters.deallocations, 0u) << "mode " << mode << " index " << index;
            EXPECT_EQ (counters.mutexLocks, 0u) << "mode " << mode << " index " << index;
        }
    }
}

TEST (ModelHolderEngineTest, BlockFunctionsMakeNoSystemCall)
{
    if (! SystemCallFreeRunner::available())
        GTEST_SKIP() << "sanitizer runtimes make system calls of their own";

    struct Case
    {
        double hostRate;
        std::uint32_t quality;
        Layout layout;
    };

    // Three cases cover each oversampling index and each processing layout once: index 0 with
    // mono, 1 with mono to stereo, 2 with stereo.
    const Case cases[] = { { 96000.0, 0, layouts[0] }, { 44100.0, 0, layouts[1] }, { 48000.0, 1, layouts[2] } };
    auto holder = makeConfiguredHolder();

    for (const auto& c : cases)
    {
        configure (*holder, c.hostRate, c.quality, c.layout, true);
        // Built outside the lambda, so that its allocation and signal generation are not part of
        // the guarded run.
        juce::AudioBuffer<float> buffer = guitarBlock (c.hostRate, 1024);
        EXPECT_TRUE (SystemCallFreeRunner::run ([&] { ((*holder).*holder->blockFunction) (buffer); })) << c.layout.name;
    }
}
} // namespace
} // namespace ferrowind
