#pragma once

#include "ClippingStage.h"
#include "GainRamp.h"
#include "InputStage.h"
#include "ModelChain.h"
#include "NamedResources.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ferrowind
{
// Which channels a block function processes and where the results go.
enum RoutingMode : std::uint32_t
{
    routeNone = 0,         // nothing; the buffer is left as it is
    routeMono = 1,         // channel 0 through channel 0's chain
    routeMonoToStereo = 2, // channel 0 through channel 0's chain, written to channels 0 and 1
    routeStereo = 3        // each channel through its own chain
};

// Indexed by 2 min (inputs, 2) + min (outputs, 2).
inline constexpr std::array<std::uint32_t, 7> routingTable { 0, 0, 0, 1, 2, 1, 3 };

inline constexpr std::uint32_t routingModeFor (std::uint32_t inputs, std::uint32_t outputs) noexcept
{
    return routingTable[2 * std::min (inputs, 2u) + std::min (outputs, 2u)];
}

// Rate multiplier of each oversampling index (0 direct, 1 2x, 2 4x).
inline constexpr std::array<std::uint32_t, 3> rateMultipliers { 1, 2, 4 };

// What the rate preparation chose: model rate = baseRate * modelRatio.
struct RatesTuple
{
    double baseRate;
    std::uint32_t modelRatio;
    std::uint32_t oversamplingIndex;
};

inline bool operator== (const RatesTuple& a, const RatesTuple& b) noexcept
{
    return a.baseRate == b.baseRate && a.modelRatio == b.modelRatio && a.oversamplingIndex == b.oversamplingIndex;
}

inline bool operator!= (const RatesTuple& a, const RatesTuple& b) noexcept { return ! (a == b); }

// The rates the engine runs at for a quality switch value and a host rate:
//   index = 2 if quality != 0, else (0 if hostRate > 48000, else 1)
//   h     = trunc (hostRate * {1, 2, 4}[index])       the rate the samples reach the model at
//   base  = 44100 if h is a multiple of 44100, else 48000
//   ratio = clamp (h / base, 2, 8)                   (integer division)
// With the ratio limited, the model rate base * ratio can differ from h.
inline RatesTuple chooseRates (std::uint32_t quality, double hostRate) noexcept
{
    const std::uint32_t index = quality != 0 ? 2u : (hostRate > 48000.0 ? 0u : 1u);
    const auto h = static_cast<std::uint32_t> (hostRate * rateMultipliers[index]);
    const std::uint32_t base = h % 44100u == 0 ? 44100u : 48000u;
    const std::uint32_t ratio = std::clamp (h / base, 2u, 8u);
    return { static_cast<double> (base), ratio, index };
}

// The engine's abstract entry: one audio block, processed in place.
class ModelHolderBase
{
public:
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;
    virtual ~ModelHolderBase();
};

// The engine over two channels of the chain Stages::InputStage -> Stages::ClippingStage.
// `Stages` is a traits class naming the two stage types and the lookup of a weight record by name
// (`static const char* findRecord (const char*)`); the product's one instance is ModelHolderST.
//
// The control graph reconfigures it (prepareRates, updateRouting, the ramps' targets, each
// channel's selected block, the clipping stages' pot state) only while no block is processed; the
// processor then calls `blockFunction` once per block. Reconfiguration chooses the block function,
// so the per-sample code branches on neither routing nor oversampling.
template <typename Stages>
class BasicModelHolder : public ModelHolderBase
{
public:
    using InputStageType = typename Stages::InputStage;
    using ClippingStageType = typename Stages::ClippingStage;
    using Channel = ProcessorST<InputStageType, ClippingStageType>;
    using BlockFunction = void (BasicModelHolder::*) (juce::AudioBuffer<float>&);

    // Both chains are built for the construction rate; both ramps stand at 1 with the ramp
    // length of that rate. Routing starts at routeNone until updateRouting chooses it.
    explicit BasicModelHolder (double constructionRate)
        : channels { Channel (constructionRate), Channel (constructionRate) }
    {
        for (GainRamp* ramp : { &inputGainRamp, &outputGainRamp })
            ramp->steps = static_cast<std::int32_t> (std::floor (ramp->rampSeconds * constructionRate));
    }

    BasicModelHolder (const BasicModelHolder&) = delete;
    BasicModelHolder& operator= (const BasicModelHolder&) = delete;

    void process (juce::AudioBuffer<float>& buffer) override { (this->*blockFunction) (buffer); }

    // Moves the whole engine to the rates of a quality switch value and host rate: resamplers
    // silenced and the input ramp restarted, both input stages to the new model rate (which
    // re-tabulates a clipping stage whose rate changes), ramp lengths from the base rate, the
    // weight record of the model rate into channel 0 and channel 0's network into channel 1
    // (whether or not a record was found), both clipping stages' per-sample state zeroed.
    // The oversampling index is only returned; updateRouting stores it.
    RatesTuple prepareRates (std::uint32_t ovsType, double hostRate)
    {
        const RatesTuple rates = chooseRates (ovsType, hostRate);
        const double modelRate = rates.modelRatio * rates.baseRate;

        resetModelState();

        for (Channel& channel : channels)
            channel.inputStage().setModelRate (modelRate, channel.clippingStage());

        for (GainRamp* ramp : { &inputGainRamp, &outputGainRamp })
            ramp->steps = static_cast<std::int32_t> (std::floor (ramp->rampSeconds * rates.baseRate));

        char recordName[48];
        std::snprintf (recordName, sizeof (recordName), "ts_808_b0_dat_%ux%u",
                       static_cast<unsigned> (rates.baseRate), static_cast<unsigned> (rates.modelRatio));
        channels[0].inputStage().loadNetWeights (Stages::findRecord (recordName));

        // Also with a missing record: channel 1 then takes channel 0's previous network.
        channels[1].inputStage().copyNetworkFrom (channels[0].inputStage());

        for (Channel& channel : channels)
            channel.clippingStage().zeroSampleState();

        return rates;
    }

    // Chooses the routing for the channel counts and the block function for it and the
    // oversampling index, after silencing the resamplers, restarting the input ramp, putting both
    // input stages at their bias point and zeroing both clipping stages' state. Every step runs
    // on every call, also when nothing changes.
    std::uint32_t updateRouting (std::uint32_t inputs, std::uint32_t outputs, std::uint32_t newOversamplingIndex)
    {
        const std::uint32_t mode = routingModeFor (inputs, outputs);

        resetModelState();

        for (Channel& channel : channels)
            channel.inputStage().applyDefaultOperatingPoint();

        for (Channel& channel : channels)
            channel.clippingStage().zeroSampleState();

        routingMode = mode;
        oversamplingIndex = newOversamplingIndex;
        blockFunction = blockFunctionFor (mode, newOversamplingIndex);
        return mode;
    }

    // Resamplers of both channels start from silence and the input gain fades in again; the
    // models' own states are left to prepareRates and updateRouting.
    void resetModelState() noexcept
    {
        for (Channel& channel : channels)
            channel.clearResamplers();

        inputGainRamp.restartFromZero();
    }

    // The block function for a routing mode (rows) and an oversampling index (columns); any
    // other combination does nothing.
    static BlockFunction blockFunctionFor (std::uint32_t mode, std::uint32_t index) noexcept
    {
        using H = BasicModelHolder;
        static constexpr BlockFunction table[4][3] = {
            { &H::processBlockNone, &H::processBlockNone, &H::processBlockNone },
            { &H::processBlockMono<0>, &H::processBlockMono<1>, &H::processBlockMono<2> },
            { &H::processBlockMonoToStereo<0>, &H::processBlockMonoToStereo<1>, &H::processBlockMonoToStereo<2> },
            { &H::processBlockStereo<0>, &H::processBlockStereo<1>, &H::processBlockStereo<2> },
        };

        return mode < 4 && index < 3 ? table[mode][index] : &H::processBlockNone;
    }

    // The block functions; the template argument is the oversampling index (0 direct, 1 2x, 2 4x).
    void processBlockNone (juce::AudioBuffer<float>&) noexcept {}

    template <std::uint32_t index>
    void processBlockMono (juce::AudioBuffer<float>& buffer) { processRouted<routeMono, index> (buffer); }

    template <std::uint32_t index>
    void processBlockMonoToStereo (juce::AudioBuffer<float>& buffer) { processRouted<routeMonoToStereo, index> (buffer); }

    template <std::uint32_t index>
    void processBlockStereo (juce::AudioBuffer<float>& buffer) { processRouted<routeStereo, index> (buffer); }

    std::array<Channel, 2> channels;
    GainRamp inputGainRamp;
    GainRamp outputGainRamp;
    std::uint32_t routingMode = routeNone;
    std::uint32_t oversamplingIndex = 0;
    BlockFunction blockFunction = &BasicModelHolder::processBlockNone;

private:
    template <std::uint32_t index>
    static double channelTick (Channel& channel, double x)
    {
        static_assert (index < 3, "oversampling index 0, 1 or 2");

        if constexpr (index == 0)
            return channel.tick (x);
        else if constexpr (index == 1)
            return channel.tickOversampled2x (x);
        else
            return channel.tickOversampled4x (x);
    }

    // The one body of every block function. Per host sample k (ramps advance once each):
    //   u0 = gIn x0[k] (float product, widened)   x0[k] = float (gOut y0),  y0 = tick0 (u0)
    // Stereo: channel 1 takes the ramps' `current` as channel 0's step left them, so once a ramp
    // has finished channel 0 gets its target and channel 1 the accumulated value.
    // Mono to stereo: channel 1 is a copy of channel 0's result. Mono: channel 1 is not touched.
    // The buffer must have two channels for the modes that write channel 1.
    template <std::uint32_t mode, std::uint32_t index>
    void processRouted (juce::AudioBuffer<float>& buffer)
    {
        const int numSamples = buffer.getNumSamples();

        if (numSamples <= 0)
            return;

        float* const x0 = buffer.getWritePointer (0);
        float* const x1 = mode == routeMono ? nullptr : buffer.getWritePointer (1);

        for (int k = 0; k < numSamples; ++k)
        {
            const float gIn = inputGainRamp.next();
            const double y0 = channelTick<index> (channels[0], static_cast<double> (gIn * x0[k]));
            const float gOut = outputGainRamp.next();
            x0[k] = static_cast<float> (static_cast<double> (gOut) * y0);

            if constexpr (mode == routeMonoToStereo)
            {
                x1[k] = x0[k];
            }
            else if constexpr (mode == routeStereo)
            {
                const double y1 = channelTick<index> (channels[1], static_cast<double> (inputGainRamp.current * x1[k]));
                x1[k] = static_cast<float> (static_cast<double> (outputGainRamp.current) * y1);
            }
        }
    }
};

// The product's stages: the neural input stage followed by the clipping, tone and level stage,
// with the weight records embedded in the program.
struct EngineStages
{
    using InputStage = ferrowind::InputStage;
    using ClippingStage = ferrowind::ClippingStage;

    static const char* findRecord (const char* name) { return findNamedResource (name); }
};

extern template class BasicModelHolder<EngineStages>;

// The engine object the control graph owns and the processor runs.
class ModelHolderST final : public BasicModelHolder<EngineStages>
{
public:
    using BasicModelHolder::BasicModelHolder;
};
} // namespace ferrowind
