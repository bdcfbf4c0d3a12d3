#include "ModelProcessor.h"

namespace ferrowind
{
namespace
{
// Component values of the running clipping stage. Only the drive capacitor differs from the
// stage's own defaults (90 pF there).
void writeComponentValues (ModelHolderST::ClippingStageType& stage)
{
    stage.rFilter = 1000.0;
    stage.rGainLeg = 4700.0;
    stage.rShunt = 10000.0;
    stage.rToneFeedback = 1000.0;
    stage.rToneWiper = 220.0;
    stage.cFilter = 2.2e-7;
    stage.cDrive = 3e-11;
    stage.cGainLeg = 4.7e-8;
    stage.cToneWiper = 2.2e-7;
    stage.cToneFeedback = 1e-12;
    stage.driveMax = 551000.0;
    stage.driveMin = 51000.0;
    stage.diodePair = ModelHolderST::ClippingStageType::Diode {};
}
} // namespace

ModelProcessor::ModelProcessor (double constructionRate)
    : holder (constructionRate),
      InternalSampleOvrRates (reactive::makeSignal (
          [this] (double rate, std::uint32_t quality) { return holder.prepareRates (quality, rate); },
          sampleRate, ovsType)),
      InternalRouting (reactive::makeSignal (
          [this] (std::uint32_t inputs, std::uint32_t outputs, const RatesTuple& rates) {
              return holder.updateRouting (inputs, outputs, rates.oversamplingIndex);
          },
          inChannels, outChannels, InternalSampleOvrRates)),
      InternalSectionsOnState (reactive::makeSignal (
          [this] (bool on) {
              for (auto& channel : holder.channels)
                  channel.selectProcessingChain (on);

              return on;
          },
          stompOn)),
      InternalStompState (reactive::makeSignal (
          [this] (std::uint32_t d, std::uint32_t t, std::uint32_t l) {
              // stompStateIndex = drive * 4225 + tone * 65 + level
              const std::uint32_t index = d * 4225u + t * 65u + l;

              for (auto& channel : holder.channels)
                  channel.clippingStage().setStompState (index);

              return index;
          },
          drive, tone, level))
{
    // The tabulation ends by re-applying each stage's pot state, so the matrices built above with
    // the 90 pF default are replaced by 30 pF ones before any block is processed.
    for (auto& channel : holder.channels)
    {
        writeComponentValues (channel.clippingStage());
        channel.clippingStage().tabulateNonlinearity();
    }

    reactive::observe (inLevelEvents, [this] (double v) { onInputLevel (v); });
    reactive::observe (outLevelEvents, [this] (double v) { onOutputLevel (v); });
}

ModelProcessor::~ModelProcessor() = default;

void ModelProcessor::onInputLevel (double value)
{
    holder.inputGainRamp.setTarget (static_cast<float> (value));
}

void ModelProcessor::onOutputLevel (double value)
{
    // target = float (v * outputLevelScale), the product in double
    holder.outputGainRamp.setTarget (static_cast<float> (value * outputLevelScale));
}
} // namespace ferrowind
