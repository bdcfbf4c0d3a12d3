/*
 * Drives a whole Processor as a host would and checks its buses, preparation, channel routing,
 * silence gate, latency, bypass, robustness and real-time behaviour. Most tests take a prepared
 * instance, build one vector per channel and pass it through render, which hands the data over
 * block by block and returns what came back. That result is compared with the input, with a
 * formula, or with a second instance that was treated differently, often bit for bit. The model
 * and the activity detector are read directly where audio alone would not show their state.
 */
#include "plugin/Processor.h"
#include "support/RealtimeGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using ferrowind::InputActivityDetector;
using ferrowind::Processor;
namespace ids = ferrowind::ParameterIds;

// One vector per buffer channel.
using Channels = std::vector<std::vector<float>>;

// Zero channels means a disabled bus rather than a missing one, so a layout built from this still
// has one bus in each direction. Counts other than 0 and 1 come out as stereo.
juce::AudioChannelSet channelSet (int numChannels)
{
    return numChannels == 0 ? juce::AudioChannelSet::disabled()
                            : numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

juce::AudioProcessor::BusesLayout layoutOf (int ins, int outs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet (ins));
    layout.outputBuses.add (channelSet (outs));
    return layout;
}

void setParameter (Processor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The caller owns the generator state, so a fixed seed gives the same noise on every run and two
// streams can be kept apart.
float noiseSample (std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves a 24-bit number, which a float holds exactly. Dividing by
    // 2^23 and subtracting 1 maps it to -1 up to but not including 1. From state 0 the next state
    // is 1013904223, shifted 3960563, which gives about -0.528.
    return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
}

// The buffer the binding hands over: the input channels, the output-only channels cleared.
Channels hostInput (int ins, int outs, const std::vector<float>& left, const std::vector<float>& right = {})
{
    Channels channels (static_cast<size_t> (std::max (ins, outs)), std::vector<float> (left.size(), 0.0f));
    channels[0] = left;

    // Without a separate right signal both inputs carry the left one. With one input and two
    // outputs this branch is skipped and channel 1 stays at zero.
    if (ins == 2)
        channels[1] = right.empty() ? left : right;

    return channels;
}

// Runs the channels through the processor in blocks whose sizes come from `nextBlockSize`, as the
// binding does: under the callback lock. Every block, whatever it holds, must be processed
// without an allocation or a lock of the processor's own.
template <typename BlockSizes>
Channels render (Processor& p, const Channels& input, BlockSizes nextBlockSize, bool bypassed = false)
{
    using ferrowind::testing::ScopedRealtimeCheck;

    // Processing happens in place, so the output starts as a copy of the input. A block the
    // processor leaves alone therefore comes back equal to what went in, which several tests rely
    // on.
    Channels output = input;
    const int total = static_cast<int> (input[0].size());
    juce::MidiBuffer midi;
    std::vector<float*> pointers (output.size());

    for (int start = 0; start < total;)
    {
        // The last block is cut to what remains: 9600 samples in blocks of 512 end with one of
        // 384. The callback has to return at least 1, otherwise start never advances and the loop
        // does not end.
        const int n = std::min (nextBlockSize(), total - start);

        for (size_t ch = 0; ch < output.size(); ++ch)
            pointers[ch] = output[ch].data() + start;

        juce::AudioBuffer<float> block (pointers.data(), static_cast<int> (pointers.size()), n);
        const juce::ScopedLock lock (p.getCallbackLock());
        // Created after the callback lock has been taken, so that lock is not charged to the
        // processor.
        ScopedRealtimeCheck check;

        if (bypassed)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        // The numbers are read before the expectation runs, because building a failure message may
        // allocate.
        const auto counters = check.counters();
        EXPECT_EQ (counters.allocations + counters.deallocations + counters.mutexLocks, 0u)
            << "allocations or locks in the block at " << start;
        start += n;
    }

    return output;
}

// Fixed block sizes go through the same path: a plain int picks this overload, while the lambda
// passed on from here can only match the template.
Channels render (Processor& p, const Channels& input, int blockSize = 512, bool bypassed = false)
{
    return render (p, input, [blockSize] { return blockSize; }, bypassed);
}

bool allFinite (const Channels& channels)
{
    for (const auto& c : channels)
        for (float x : c)
            if (! std::isfinite (x))
                return false;

    return true;
}

// A processor the way a host sets one up: layout first, then prepareToPlay.
struct ProcessorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The layout has to be accepted before prepareToPlay, which derives the graph's channel counts
    // from it. The layout check is an EXPECT because a fatal gtest assertion cannot be used in a
    // function that returns a value.
    static std::unique_ptr<Processor> prepared (int ins, int outs, double rate, int maxBlock = 1024)
    {
        auto p = std::make_unique<Processor>();
        EXPECT_TRUE (p->setBusesLayout (layoutOf (ins, outs)));
        p->prepareToPlay (rate, maxBlock);
        return p;
    }
};

// Records what the full re-synchronisation saw of the graph when it started.
struct ResyncCountingProcessor : Processor
{
    int resyncCalls = 0;
    double graphRateAtResync = 0.0;

    void setCurrentProgram (int index) override
    {
        ++resyncCalls;
        // Read before the base class runs, so it holds the rate the graph had on entry. Reading it
        // afterwards could no longer show whether the rate was set before or after the
        // re-synchronisation.
        graphRateAtResync = model.sampleRate.value();
        Processor::setCurrentProgram (index);
    }
};

//==============================================================================
TEST_F (ProcessorTest, DeclaresItsIdentityBusesAndTheThreeLayouts)
{
    Processor p;

    EXPECT_EQ (p.getName(), "Ferrowind 1.2");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.hasEditor());
    // Before the first prepareToPlay no delay is reported, although the default quality has a
    // latency of 16 samples once prepared at 44.1 or 48 kHz.
    EXPECT_EQ (p.getLatencySamples(), 0);

    // Two stereo buses, inactive until the binding applies the host's layout.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_FALSE (p.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 0);

    struct Case
    {
        int ins, outs;
        bool supported;
    };

    // An output may have more channels than the input but not fewer, so 1 -> 2 is accepted and 2
    // -> 1 is refused. A disabled bus on either side is refused as well.
    for (const auto c : { Case { 1, 1, true }, Case { 2, 2, true }, Case { 1, 2, true }, Case { 2, 1, false },
                          Case { 0, 2, false }, Case { 1, 0, false }, Case { 0, 0, false } })
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.ins, c.outs)), c.supported) << c.ins << " -> " << c.outs;

    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (juce::AudioChannelSet::create5point1());
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (p.checkBusesLayoutSupported (surround));
}

TEST_F (ProcessorTest, FirstPrepareResynchronisesTheGraphAndThenSetsTheRate)
{
    struct Case
    {
        int ins, outs;
        std::uint32_t inChannels, outChannels;
        InputActivityDetector::Step step;
    };

    // The stereo layout still expects one graph input, because the processing mode defaults to
    // mono. That is also why all three cases end on the mono detector step.
    for (const auto c : { Case { 2, 2, 1, 2, &InputActivityDetector::stepMono },
                          Case { 1, 2, 1, 2, &InputActivityDetector::stepMono },
                          Case { 1, 1, 1, 1, &InputActivityDetector::stepMono } })
    {
        SCOPED_TRACE (testing::Message() << c.ins << " -> " << c.outs);
        ResyncCountingProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (c.ins, c.outs)));
        p.prepareToPlay (48000.0, 1024);

        // The re-synchronisation ran once, before the graph saw the new rate.
        EXPECT_EQ (p.resyncCalls, 1);
        // 44100 is the rate the graph still had when the re-synchronisation started; the 48000
        // passed to prepareToPlay arrives afterwards, as the sampleRate check below shows.
        EXPECT_EQ (p.graphRateAtResync, 44100.0);

        // Every input of the graph now follows the parameters' defaults and the layout.
        const auto& m = p.model;
        EXPECT_EQ (m.inChannels.value(), c.inChannels);
        EXPECT_EQ (m.outChannels.value(), c.outChannels);
        EXPECT_EQ (m.sampleRate.value(), 48000.0);
        EXPECT_EQ (m.ovsType.value(), 0u);
        EXPECT_TRUE (m.stompOn.value());
        EXPECT_EQ (m.drive.value(), 0u);
        EXPECT_EQ (m.tone.value(), 32u);
        EXPECT_EQ (m.level.value(), 64u);
        EXPECT_EQ (m.holder.inputGainRamp.target, 3.3f);
        EXPECT_EQ (m.holder.outputGainRamp.target, static_cast<float> (1.0 * 0.35));
        EXPECT_EQ (m.holder.oversamplingIndex, 1u); // quality 0 at 48 kHz: 2x

        EXPECT_EQ (p.lastSampleRate, 48000.0);
        // These remember the host's layout, not the graph's counts: for 2 -> 2 in mono mode
        // lastNumIns is 2 while inChannels is 1.
        EXPECT_EQ (p.lastNumIns, c.ins);
        EXPECT_EQ (p.lastNumOuts, c.outs);
        // The detector's smoothing factor follows the sample rate, so that it decays as exp (-5 t)
        // in seconds at any rate. At 48 kHz it is about 0.000104 per sample.
        EXPECT_EQ (p.activityDetector.coeff, static_cast<float> (1.0 - std::exp (-5.0 / 48000.0)));
        EXPECT_TRUE (p.activityDetector.step == c.step);
    }
}

TEST_F (ProcessorTest, RepeatedPrepareWithTheSameRateAndLayoutChangesNothing)
{
    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 9600);
    const auto input = hostInput (2, 2, guitar);

    auto reference = prepared (2, 2, 48000.0);
    const auto expected = render (*reference, input);

    ResyncCountingProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (2, 2)));
    p.prepareToPlay (48000.0, 1024);

    Channels first (input.size()), second (input.size());
    // The cut at 4608 is nine blocks of 512, so both halves are rendered with the same block edges
    // as the uninterrupted reference. A difference can then only come from the second
    // prepareToPlay.
    for (size_t ch = 0; ch < input.size(); ++ch)
    {
        first[ch].assign (input[ch].begin(), input[ch].begin() + 4608);
        second[ch].assign (input[ch].begin() + 4608, input[ch].end());
    }

    auto out1 = render (p, first);
    const auto detectorCoeff = p.activityDetector.coeff;
    const auto ramp = p.model.holder.inputGainRamp;

    p.releaseResources();
    // Only the maximum block size differs from the first call, and that alone must not count as a
    // change. The second half is then rendered in blocks of 512, twice what was announced here.
    p.prepareToPlay (48000.0, 256);

    EXPECT_EQ (p.resyncCalls, 1);
    EXPECT_EQ (p.activityDetector.coeff, detectorCoeff);
    EXPECT_EQ (p.model.holder.inputGainRamp.countdown, ramp.countdown);
    EXPECT_EQ (p.model.holder.inputGainRamp.current, ramp.current);

    // The engine carries on exactly where it was: nothing was reset.
    const auto out2 = render (p, second);
    for (size_t ch = 0; ch < input.size(); ++ch)
    {
        out1[ch].insert (out1[ch].end(), out2[ch].begin(), out2[ch].end());
        EXPECT_EQ (out1[ch], expected[ch]) << "channel " << ch;
    }
}

TEST_F (ProcessorTest, LayoutChangeAtTheSameRateSetsCountsAndStepWithoutResynchronising)
{
    struct Step
    {
        int ins, outs;
        float stereoMode;
        std::uint32_t inChannels, outChannels;
        InputActivityDetector::Step step;
    };

    ResyncCountingProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (2, 2)));
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.resyncCalls, 1);

    // One processor walks through all the rows, so a row also tests the transition from the one
    // before. Stereo mode only yields two graph inputs when the layout has two: 1 -> 2 in stereo
    // mode still runs with one input and the mono detector.
    for (const auto s : { Step { 1, 1, 0.0f, 1, 1, &InputActivityDetector::stepMono },
                          Step { 2, 2, 1.0f, 2, 2, &InputActivityDetector::stepStereo },
                          Step { 1, 2, 1.0f, 1, 2, &InputActivityDetector::stepMono },
                          Step { 1, 1, 1.0f, 1, 1, &InputActivityDetector::stepMono },
                          Step { 2, 2, 0.0f, 1, 2, &InputActivityDetector::stepMono } })
    {
        SCOPED_TRACE (testing::Message() << s.ins << " -> " << s.outs << " mode " << s.stereoMode);
        // The mode is set while the previous layout is still in force. The prepareToPlay that
        // follows has to combine the new mode with the new layout, not keep the counts this call
        // produced.
        setParameter (p, ids::stereoProcessing, s.stereoMode);
        ASSERT_TRUE (p.setBusesLayout (layoutOf (s.ins, s.outs)));
        p.prepareToPlay (44100.0, 512);

        EXPECT_EQ (p.resyncCalls, 1);
        EXPECT_EQ (p.model.inChannels.value(), s.inChannels);
        EXPECT_EQ (p.model.outChannels.value(), s.outChannels);
        EXPECT_TRUE (p.activityDetector.step == s.step);
    }
}

TEST_F (ProcessorTest, MonoModeInAStereoLayoutProcessesChannelZeroOntoBothOutputs)
{
    auto p = prepared (2, 2, 48000.0);
    auto q = prepared (2, 2, 48000.0);
    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 4800);
    std::vector<float> noise (guitar.size()), silence (guitar.size(), 0.0f);
    std::uint32_t seed = 7;
    for (auto& x : noise)
        x = noiseSample (seed);

    const auto out = render (*p, hostInput (2, 2, guitar, noise));
    // The two runs differ only in the right input, noise against silence, so an equal left output
    // shows that channel 1 has no influence.
    const auto outWithOtherRight = render (*q, hostInput (2, 2, guitar, silence));

    EXPECT_EQ (out[1], out[0]);
    EXPECT_EQ (out[0], outWithOtherRight[0]);
    // Guards against a trivial pass: if the block had gone through dry, the two equal left
    // channels above would prove nothing.
    EXPECT_NE (out[0], guitar);

    // Only channel 0 is detected: a signal on channel 1 alone does not open the gate.
    auto r = prepared (2, 2, 48000.0);
    const auto input = hostInput (2, 2, silence, noise);
    // Getting the input back unchanged, noise on channel 1 included, means that no block was
    // processed. A processed block would have overwritten channel 1 with the result of channel 0.
    EXPECT_EQ (render (*r, input), input);
}

TEST_F (ProcessorTest, StompOffInMonoToStereoLeavesTheDryInputOnChannelZeroOnly)
{
    auto p = prepared (1, 2, 48000.0);
    setParameter (*p, ids::stompOn, 0.0f);

    // With the stomp off, both graph counts drop to 0, although the host's layout is still 1 -> 2.
    EXPECT_EQ (p->model.inChannels.value(), 0u);
    EXPECT_EQ (p->model.outChannels.value(), 0u);
    EXPECT_FALSE (p->model.stompOn.value());

    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 2400);
    const auto out = render (*p, hostInput (1, 2, guitar));

    // The match is sample for sample without a shift: with the stomp off the latency is 0 too.
    // Channel 1 keeps the zeros from hostInput, because nothing copies channel 0 onto it here,
    // unlike in bypass.
    EXPECT_EQ (out[0], guitar);
    EXPECT_EQ (out[1], std::vector<float> (guitar.size(), 0.0f));
}

TEST_F (ProcessorTest, GateLetsSilencePassUnprocessed)
{
    // In mono to stereo a processed block overwrites channel 1 with channel 0's result; an
    // unprocessed one leaves there what the binding put, here a marker.
    constexpr double rate = 48000.0;
    constexpr float marker = 0.5f;
    constexpr int block = 480;

    const auto ranThroughEngine = [] (const Channels& out, int start) {
        // One sample that differs from the marker is enough to count the block as processed. The
        // marker survives an untouched block exactly, so comparing floats with == is sound here.
        return ! std::all_of (out[1].begin() + start, out[1].begin() + start + block, [] (float x) { return x == marker; });
    };

    // Silence from the start never reaches the engine.
    {
        auto p = prepared (1, 2, rate);
        Channels input { std::vector<float> (4800, 0.0f), std::vector<float> (4800, marker) };
        EXPECT_EQ (render (*p, input, block), input);
    }

    // After one second of a signal of variance 0.01 the engine keeps running on silence until
    // the variance has decayed below the threshold:
    //   0.01 exp (-5 t) = 1e-13  =>  t = ln (1e11) / 5 = 5.07 s
    auto p = prepared (1, 2, rate);
    // 48000 samples are 100 blocks of 480 and the total of 312000 is 650, so the signal ends on a
    // block edge and the scan below never reaches past the end.
    const int signalLength = static_cast<int> (rate);
    const int total = static_cast<int> (rate * 6.5);
    Channels input { std::vector<float> (static_cast<size_t> (total), 0.0f), std::vector<float> (static_cast<size_t> (total), marker) };
    // A sine of amplitude A has variance A² / 2, so 0.1 * sqrt (2) gives 0.02 / 2 = 0.01. After
    // one second the detector has reached about 99.3 % of it (1 - exp (-5)), which moves the
    // expected closing time by little more than a millisecond.
    for (int i = 0; i < signalLength; ++i)
        input[0][static_cast<size_t> (i)] = 0.1f * std::sqrt (2.0f) * static_cast<float> (std::sin (0.05 * i));

    const auto out = render (*p, input, block);

    int firstUnprocessed = -1;
    for (int start = 0; start < total; start += block)
    {
        if (! ranThroughEngine (out, start))
        {
            firstUnprocessed = start;
            break;
        }
    }

    // Rules out both failures at once: -1 means the gate never closed within 6.5 s, and 0 means it
    // never opened for the signal.
    ASSERT_GT (firstUnprocessed, 0);
    EXPECT_NEAR ((firstUnprocessed - signalLength) / rate, 5.07, 0.1);

    // Once closed it stays closed, and the dry silence passes.
    for (int start = firstUnprocessed; start < total; start += block)
        ASSERT_FALSE (ranThroughEngine (out, start)) << start;
    EXPECT_TRUE (std::all_of (out[0].begin() + firstUnprocessed, out[0].end(), [] (float x) { return x == 0.0f; }));
}

TEST_F (ProcessorTest, ZeroSampleBlocksChangeNothing)
{
    auto p = prepared (2, 2, 48000.0);
    render (*p, hostInput (2, 2, ferrowind::testing::guitarLikeSignal (48000.0, 1000)));

    // Copies, not references, so they keep the state from before the empty blocks. The signal
    // rendered first gives the detector and the ramp a history that an unwanted reset would wipe
    // out.
    const auto detector = p->activityDetector;
    const auto ramp = p->model.holder.inputGainRamp;
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;

    // Both entry points get a block with two channels but no samples, so code that divides by the
    // length or reads a first sample would show up here.
    p->processBlock (empty, midi);
    p->processBlockBypassed (empty, midi);

    EXPECT_EQ (p->activityDetector.mean, detector.mean);
    EXPECT_EQ (p->activityDetector.meanSquare, detector.meanSquare);
    EXPECT_EQ (p->activityDetector.variance, detector.variance);
    EXPECT_EQ (p->model.holder.inputGainRamp.countdown, ramp.countdown);
    EXPECT_EQ (p->model.holder.inputGainRamp.current, ramp.current);
}

TEST_F (ProcessorTest, ReportsTheLatencyOfTheOversampledPaths)
{
    struct Case
    {
        double rate;
        float quality, stomp;
        int latency;
    };

    // Both quality settings report 16 samples when they oversample. Quality 0 runs directly from
    // 96 kHz upwards and so reports 0, and the last case shows that a switched-off stomp reports 0
    // even at 48 kHz.
    for (const auto c : { Case { 44100.0, 0, 1, 16 }, Case { 48000.0, 1, 1, 16 }, Case { 96000.0, 0, 1, 0 },
                          Case { 96000.0, 1, 1, 16 }, Case { 192000.0, 0, 1, 0 }, Case { 48000.0, 0, 0, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, quality " << c.quality << ", stomp " << c.stomp);
        auto p = prepared (2, 2, c.rate);
        setParameter (*p, ids::oversamplingType, c.quality);
        setParameter (*p, ids::stompOn, c.stomp);
        EXPECT_EQ (p->getLatencySamples(), c.latency);
    }

    // Switching at run time follows, and so does a new rate.
    auto p = prepared (1, 1, 96000.0);
    EXPECT_EQ (p->getLatencySamples(), 0);
    setParameter (*p, ids::oversamplingType, 1.0f);
    EXPECT_EQ (p->getLatencySamples(), 16);
    // Quality goes back to 0, which means no latency at 96 kHz, so the 16 expected after the new
    // prepareToPlay comes from the rate alone.
    setParameter (*p, ids::oversamplingType, 0.0f);
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 16);
}

TEST_F (ProcessorTest, OversampledPathLagsTheDirectPathByTheReportedLatency)
{
    // At 96 kHz quality 0 runs the models directly, quality 1 inside the 4x resamplers: the same
    // circuit, so the two outputs line up best when shifted by the reported latency.
    const auto guitar = ferrowind::testing::guitarLikeSignal (96000.0, 19200, 0.1);
    auto direct = prepared (1, 1, 96000.0);
    auto oversampled = prepared (1, 1, 96000.0);
    setParameter (*oversampled, ids::oversamplingType, 1.0f);
    ASSERT_EQ (direct->getLatencySamples(), 0);

    const auto a = render (*direct, hostInput (1, 1, guitar))[0];
    const auto b = render (*oversampled, hostInput (1, 1, guitar))[0];

    int bestLag = -1;
    double best = -1.0;
    for (int lag = 0; lag <= 40; ++lag)
    {
        double sum = 0.0, energy = 0.0;
        // The first 4800 samples, 50 ms at 96 kHz, are left out so that the start-up does not
        // weigh on the match. The bound i + 40 keeps the index valid for the largest lag, and all
        // lags compare the same stretch of the direct output.
        for (size_t i = 4800; i + 40 < a.size(); ++i)
        {
            const double shifted = b[i + static_cast<size_t> (lag)];
            sum += a[i] * shifted;
            energy += shifted * shifted;
        }

        // The sum is divided by the level of the shifted window, so that a louder stretch does not
        // win just by being louder. The direct output's own level is the same for all lags and can
        // be left out.
        if (sum / std::sqrt (energy) > best)
        {
            best = sum / std::sqrt (energy);
            bestLag = lag;
        }
    }

    EXPECT_EQ (bestLag, oversampled->getLatencySamples());
}

TEST_F (ProcessorTest, BypassPassesTheDryInputDelayedByTheLatency)
{
    struct Case
    {
        int ins, outs;
        double rate;
    };

    // The signal is made for 48 kHz but used at 96 kHz as well. That does no harm, since bypass is
    // only checked for moving samples, not for how they sound.
    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 3000);
    std::vector<float> noise (guitar.size());
    std::uint32_t seed = 3;
    for (auto& x : noise)
        x = noiseSample (seed);

    for (const auto c : { Case { 1, 1, 48000.0 }, Case { 1, 2, 48000.0 }, Case { 2, 2, 48000.0 },
                          Case { 1, 2, 96000.0 }, Case { 2, 2, 96000.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.ins << " -> " << c.outs << " at " << c.rate);
        auto p = prepared (c.ins, c.outs, c.rate);
        const int latency = p->getLatencySamples();
        const auto input = hostInput (c.ins, c.outs, guitar, noise);
        const auto detector = p->activityDetector;

        const auto out = render (*p, input, 128, true);

        for (size_t ch = 0; ch < out.size(); ++ch)
        {
            // Output-only channels carry the dry channel 0.
            const auto& dry = input[static_cast<int> (ch) < c.ins ? ch : 0];
            // At 48 kHz the first 16 samples are the empty delay line and sample 16 is dry sample
            // 0. At 96 kHz the latency is 0 and the block comes back in place.
            for (size_t i = 0; i < dry.size(); ++i)
                ASSERT_EQ (out[ch][i], static_cast<int> (i) < latency ? 0.0f : dry[i - static_cast<size_t> (latency)])
                    << "channel " << ch << " sample " << i;
        }

        // Bypassed audio does not feed the detector, so its state equals the copy taken before
        // rendering.
        EXPECT_EQ (p->activityDetector.mean, detector.mean);
        EXPECT_EQ (p->activityDetector.variance, detector.variance);
    }
}

TEST_F (ProcessorTest, SwitchingToBypassKeepsTheSignalInTime)
{
    // The first bypassed samples are the input the engine still held, so the dry signal joins
    // the processed one where a host that compensates the latency expects it.
    auto p = prepared (2, 2, 48000.0);
    const int latency = p->getLatencySamples();
    ASSERT_EQ (latency, 16);

    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 4096);
    const auto input = hostInput (2, 2, guitar);
    Channels processedPart (2), bypassedPart (2);
    for (int ch = 0; ch < 2; ++ch)
    {
        processedPart[ch].assign (input[ch].begin(), input[ch].begin() + 2048);
        bypassedPart[ch].assign (input[ch].begin() + 2048, input[ch].end());
    }

    render (*p, processedPart, 100);
    const auto out = render (*p, bypassedPart, 100, true);

    // Bypassed sample 0 is guitar[2032], which went in 16 samples before the switch. This only
    // works if the dry delay line is also fed while the engine is processing.
    for (size_t i = 0; i < bypassedPart[0].size(); ++i)
        ASSERT_EQ (out[0][i], guitar[2048 + i - 16]) << i;
}

TEST_F (ProcessorTest, OutputDoesNotDependOnHowTheHostCutsTheBlocks)
{
    const auto guitar = ferrowind::testing::guitarLikeSignal (44100.0, 12000);
    const auto input = hostInput (2, 2, guitar);

    auto reference = prepared (2, 2, 44100.0, 512);
    setParameter (*reference, ids::stereoProcessing, 1.0f);
    setParameter (*reference, ids::stompDrive, 40.0f);
    const auto expected = render (*reference, input, 512);

    // A fixed seed repeats the same sequence of block sizes on each run. Sizes go up to 700, so
    // some of them exceed the 512 announced to prepareToPlay.
    std::mt19937 random (11);
    std::uniform_int_distribution<int> size (1, 700);

    struct Partition
    {
        const char* name;
        std::function<int()> next;
    };

    const Partition partitions[] = {
        { "1", [] { return 1; } },
        { "7", [] { return 7; } },
        { "4096, larger than prepared", [] { return 4096; } },
        { "varying", [&] { return size (random); } },
    };

    for (const auto& partition : partitions)
    {
        auto p = prepared (2, 2, 44100.0, 512);
        setParameter (*p, ids::stereoProcessing, 1.0f);
        setParameter (*p, ids::stompDrive, 40.0f);
        // The comparison is exact, so state that moves once per block instead of once per sample,
        // such as a gain ramp or the gate, would already fail with blocks of 1.
        EXPECT_EQ (render (*p, input, partition.next), expected) << partition.name;
    }
}

TEST_F (ProcessorTest, NonFiniteInputCountsAsSilence)
{
    // Whatever the engine is doing, a NaN or an infinity acts exactly like a 0 in its place, so
    // nothing of it stays in the detector, the resamplers or the models.
    struct Case
    {
        int ins, outs;
        float quality, stereoMode;
    };

    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 6000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto c : { Case { 1, 1, 0, 0 }, Case { 1, 2, 1, 0 }, Case { 2, 2, 0, 1 }, Case { 2, 2, 1, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.ins << " -> " << c.outs << " quality " << c.quality);
        auto clean = hostInput (c.ins, c.outs, guitar);
        auto dirty = clean;

        // Only real input channels are altered. In 1 -> 2 channel 1 is output-only and stays at
        // zero in both versions.
        for (size_t ch = 0; ch < static_cast<size_t> (c.ins); ++ch)
            for (const auto& [index, value] : { std::pair { 100, nan }, std::pair { 1500, inf }, std::pair { 1501, -inf },
                                                std::pair { 3000, -nan } })
            {
                dirty[ch][static_cast<size_t> (index)] = value;
                clean[ch][static_cast<size_t> (index)] = 0.0f;
            }

        // A whole block of NaN as well.
        for (size_t i = 4000; i < 4512; ++i)
        {
            dirty[0][i] = nan;
            clean[0][i] = 0.0f;
        }

        auto a = prepared (c.ins, c.outs, 48000.0);
        auto b = prepared (c.ins, c.outs, 48000.0);
        for (auto* p : { a.get(), b.get() })
        {
            setParameter (*p, ids::oversamplingType, c.quality);
            setParameter (*p, ids::stereoProcessing, c.stereoMode);
        }

        const auto out = render (*a, dirty, 256);
        EXPECT_TRUE (allFinite (out));
        // Equality with the clean run is the stronger check: output that is finite but still
        // carries a trace of the bad samples in a filter or in the detector would pass allFinite
        // and fail here.
        EXPECT_EQ (out, render (*b, clean, 256));
        EXPECT_TRUE (std::isfinite (a->activityDetector.variance));
    }
}

TEST_F (ProcessorTest, FiniteSamplesReachTheBlockUntouched)
{
    // Direct path (no latency) while bypassed: the dry block comes back bit for bit, whatever
    // its finite values; only NaN and infinities become 0.
    auto p = prepared (1, 1, 96000.0);
    ASSERT_EQ (p->getLatencySamples(), 0);

    // The list covers both zeros, subnormals, the smallest normal value and both ends of the float
    // range, so clamping or flushing to zero on the way would be noticed.
    const std::vector<float> finite { 0.0f, -0.0f, 1e-45f, -1e-40f, std::numeric_limits<float>::min(), 0.5f,
                                      -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 1e30f };
    const auto outFinite = render (*p, Channels { finite }, 512, true);
    ASSERT_EQ (outFinite[0].size(), finite.size());
    for (size_t i = 0; i < finite.size(); ++i)
        EXPECT_EQ (std::memcmp (&outFinite[0][i], &finite[i], sizeof (float)), 0) << i;

    const auto outOther = render (*p, Channels { { std::numeric_limits<float>::quiet_NaN(), 0.25f,
                                                  -std::numeric_limits<float>::infinity() } }, 512, true);
    EXPECT_EQ (outOther[0], (std::vector<float> { 0.0f, 0.25f, 0.0f }));
}

TEST_F (ProcessorTest, OutputStaysFiniteForExtremeInputsAndSettings)
{
    struct Settings
    {
        float inLevel, outLevel, drive, tone, level, quality, stereoMode;
    };

    struct Input
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing; the noise
        // state is passed in by reference instead.
        float (*sample) (int i, std::uint32_t& seed);
    };

    const Input inputs[] = {
        { "silence", [] (int, std::uint32_t&) { return 0.0f; } },
        { "full-scale noise", [] (int, std::uint32_t& s) { return noiseSample (s); } },
        { "+-1e30", [] (int i, std::uint32_t&) { return i % 2 == 0 ? 1e30f : -1e30f; } },
        { "1e30 then quiet", [] (int i, std::uint32_t& s) { return i < 256 ? 1e30f : 0.01f * noiseSample (s); } },
        { "float max", [] (int i, std::uint32_t&) { return i % 3 == 0 ? std::numeric_limits<float>::max() : 0.0f; } },
        { "NaN and Inf", [] (int i, std::uint32_t& s) {
              return i % 5 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                : i % 5 == 1 ? std::numeric_limits<float>::infinity() : noiseSample (s);
          } },
    };

    for (const auto s : { Settings { 10, 1, 64, 64, 64, 1, 1 }, Settings { 0, 0, 0, 0, 0, 0, 0 },
                          Settings { 10, 1, 0, 32, 64, 0, 1 }, Settings { 3.3f, 1, 64, 0, 64, 1, 0 } })
    {
        // One processor per settings row takes all the inputs in turn without a reset, so what one
        // signal leaves in the filters and the detector meets the next.
        auto p = prepared (2, 2, 44100.0);
        setParameter (*p, ids::globalInLevel, s.inLevel);
        setParameter (*p, ids::globalOutLevel, s.outLevel);
        setParameter (*p, ids::stompDrive, s.drive);
        setParameter (*p, ids::stompTone, s.tone);
        setParameter (*p, ids::stompLevel, s.level);
        setParameter (*p, ids::oversamplingType, s.quality);
        setParameter (*p, ids::stereoProcessing, s.stereoMode);

        for (const auto& in : inputs)
        {
            SCOPED_TRACE (testing::Message() << in.name << ", drive " << s.drive << ", quality " << s.quality);
            std::uint32_t seed = 5;
            std::vector<float> left (2048), right (2048);
            for (int i = 0; i < 2048; ++i)
            {
                left[static_cast<size_t> (i)] = in.sample (i, seed);
                // The right channel runs one index ahead, so the alternating signal has opposite
                // signs on the two channels. The noise differs as well, because both channels draw
                // from the same seed in turn.
                right[static_cast<size_t> (i)] = in.sample (i + 1, seed);
            }

            EXPECT_TRUE (allFinite (render (*p, hostInput (2, 2, left, right))));

            // One block of ordinary input later everything is finite again, the gate included.
            const auto after = render (*p, hostInput (2, 2, ferrowind::testing::guitarLikeSignal (44100.0, 512)));
            EXPECT_TRUE (allFinite (after));
            EXPECT_TRUE (std::isfinite (p->activityDetector.variance));
        }
    }
}

TEST_F (ProcessorTest, ProcessBlockNeitherAllocatesNorLocksWhileParametersMove)
{
    using ferrowind::testing::ScopedRealtimeCheck;

    auto p = prepared (2, 2, 48000.0, 256);
    const auto guitar = ferrowind::testing::guitarLikeSignal (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    std::atomic<bool> done { false };
    std::thread mover ([&] {
        // Every parameter, at random, the way automation and the editor move them.
        const char* all[] = { ids::globalInLevel, ids::globalOutLevel, ids::stompOn, ids::stompDrive,
                              ids::stompTone, ids::stompLevel, ids::oversamplingType, ids::stereoProcessing };
        std::mt19937 random (1);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);

        for (int i = 0; i < 120; ++i)
            p->parameters.getParameter (all[random() % 8])->setValueNotifyingHost (value (random));

        done = true;
    });

    int blocks = 0;
    // Runs until the mover has finished and at least 50 blocks are through, so neither a fast nor
    // a slow mover thread cuts the test short.
    while (! done || blocks < 50)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, guitar.data(), 256);

        // Taken before the check starts, as in render; the counters then cover processBlock alone.
        const juce::ScopedLock lock (p->getCallbackLock());
        ScopedRealtimeCheck check;
        p->processBlock (buffer, midi);
        const auto counters = check.counters();

        ASSERT_EQ (counters.allocations, 0u) << "block " << blocks;
        ASSERT_EQ (counters.deallocations, 0u) << "block " << blocks;
        ASSERT_EQ (counters.mutexLocks, 0u) << "block " << blocks;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << blocks;

        ++blocks;
    }

    mover.join();
}

TEST_F (ProcessorTest, ProcessBlockMakesNoSystemCall)
{
    using ferrowind::testing::SystemCallFreeRunner;

    // The measurement depends on the build, so the test is skipped where it cannot work instead of
    // failing.
    if (! SystemCallFreeRunner::available())
        GTEST_SKIP() << "sanitizer runtimes make system calls of their own";

    for (const auto& layout : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 2 } })
    {
        auto p = prepared (layout.first, layout.second, 44100.0, 512);
        setParameter (*p, ids::stereoProcessing, 1.0f);
        const auto guitar = ferrowind::testing::guitarLikeSignal (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // Construction, parameter changes and buffers come before this point, because the
        // restriction covers everything inside the lambda, the copying included.
        EXPECT_TRUE (SystemCallFreeRunner::run ([&] {
            for (int i = 0; i < 20; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, guitar.data(), 512);

                p->processBlock (buffer, midi);
                // Bypass receives the block that was just processed, so both entry points
                // alternate and the transitions between them are covered in the same run.
                p->processBlockBypassed (buffer, midi);
            }
        })) << layout.first << " -> " << layout.second;
    }
}
} // namespace
