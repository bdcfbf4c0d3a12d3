/*
 * Checks the plugin's parameters from the host's side: identity, ranges, defaults, texts,
 * snapping, and the path from a changed parameter into the model. Values go in through
 * setParameter, which normalises them and notifies the parameter tree, and come out through
 * valueOf or straight from the processor's public model and detector. Tests build their own
 * Processor, so no setting leaks between them. Where graph state is checked, the layout is applied
 * first, then prepareToPlay runs, and only then do parameters move.
 */
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using ferrowind::InputActivityDetector;
using ferrowind::ListenerKind;
using ferrowind::Processor;
namespace ids = ferrowind::ParameterIds;

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

juce::RangedAudioParameter& parameter (Processor& p, const char* id) { return *p.parameters.getParameter (id); }

// setValueNotifyingHost expects 0 to 1, so a value in the parameter's own unit is converted first:
// 40 on the 0 to 64 drive range is sent as 0.625.
void setParameter (Processor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

float valueOf (Processor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// Counts the calls the parameter tree makes to its listeners of one parameter.
struct CountingListener : juce::AudioProcessorValueTreeState::Listener
{
    int calls = 0;
    void parameterChanged (const juce::String&, float) override { ++calls; }
};

struct ParameterTest : ::testing::Test
{
    // As a fixture member, the JUCE environment is set up before the test body runs and torn down
    // after the body's processors are gone.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_F (ParameterTest, EightParametersInHostOrderWithTheirRangesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue;
    };

    // Row order is part of the check: index i has to match both the host's parameter list and the
    // child order of the state tree, so inserting a parameter shifts the rows after it.
    const Row table[] = {
        { "global_in_level", "Global Input Level", 0, 10, 0.1f, 3.3f },
        { "global_out_level", "Global Output Level", 0, 1, 0, 1 },
        { "stomp1_on", "Stomp", 0, 1, 1, 1 },
        { "stomp1_drive", "Stomp Drive", 0, 64, 1, 0 },
        { "stomp1_tone", "Stomp Tone", 0, 64, 1, 32 },
        { "stomp1_level", "Stomp Level", 0, 64, 1, 64 },
        { "ovrsampling_type", "Quality", 0, 1, 1, 0 },
        { "stereo_proc", "Processing Mode", 0, 1, 1, 0 },
    };

    Processor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->paramID, row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        // Even the switches, with a step of 1 over 0 to 1, present themselves to the host as
        // continuous.
        EXPECT_FALSE (ranged->isDiscrete());
        EXPECT_FALSE (ranged->isBoolean());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_EQ (valueOf (p, row.id), row.defaultValue);
        // The default makes a round trip through 0 to 1 (3.3 / 10 = 0.33, then back) and may lose
        // its last bit, hence the tolerant comparison here and the exact one above.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        // The state tree holds one "PARAM" per parameter, in the same order.
        const auto child = p.parameters.state.getChild (i);
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_EQ (child["id"].toString(), row.id);
    }

    EXPECT_EQ (p.parameters.state.getType().toString(), "CopperlineID");
    EXPECT_EQ (p.parameters.state.getNumChildren(), 8);
    EXPECT_EQ (p.parameters.state.getNumProperties(), 0);
}

TEST_F (ParameterTest, SwitchTextsFollowExactCaseSensitiveRules)
{
    using ferrowind::monoStereoToText;
    using ferrowind::onOffToText;
    using ferrowind::textToMonoStereo;
    using ferrowind::textToOnOff;

    struct TextCase
    {
        const char* text;
        float onOff, monoStereo;
    };

    // Each converter knows one exact word for 0 and gives 1 for the rest, so "0" and "off" both
    // switch the stomp on, and "Mono" is 1 under the on/off rule.
    for (const auto c : { TextCase { "Off", 0, 1 }, TextCase { "off", 1, 1 }, TextCase { "OFF", 1, 1 },
                          TextCase { " Off", 1, 1 }, TextCase { "Off ", 1, 1 }, TextCase { "On", 1, 1 },
                          TextCase { "0", 1, 1 }, TextCase { "", 1, 1 }, TextCase { "Mono", 1, 0 },
                          TextCase { "mono", 1, 1 }, TextCase { "MONO", 1, 1 }, TextCase { "Stereo", 1, 1 } })
    {
        EXPECT_EQ (textToOnOff (c.text), c.onOff) << '"' << c.text << '"';
        EXPECT_EQ (textToMonoStereo (c.text), c.monoStereo) << '"' << c.text << '"';
    }

    struct ValueCase
    {
        float value;
        const char* onOff;
        const char* monoStereo;
    };

    // The boundary is 0.5, which already takes the upper text. NaN takes it too, which fixes the
    // form of the comparison: value < 0.5 is false for NaN, whereas value >= 0.5 would send it to
    // the lower text.
    for (const auto c : { ValueCase { 0.0f, "Off", "Mono" }, ValueCase { 0.4999f, "Off", "Mono" },
                          ValueCase { -1.0f, "Off", "Mono" }, ValueCase { 0.5f, "On", "Stereo" },
                          ValueCase { 1.0f, "On", "Stereo" },
                          ValueCase { std::numeric_limits<float>::quiet_NaN(), "On", "Stereo" } })
    {
        EXPECT_EQ (onOffToText (c.value), c.onOff) << c.value;
        EXPECT_EQ (monoStereoToText (c.value), c.monoStereo) << c.value;
    }

    // The host sees the same texts through the parameters.
    Processor p;
    auto& stomp = parameter (p, ids::stompOn);
    auto& mode = parameter (p, ids::stereoProcessing);
    EXPECT_EQ (stomp.getText (0.0f, 0), "Off");
    EXPECT_EQ (stomp.getText (1.0f, 0), "On");
    EXPECT_EQ (stomp.getValueForText ("off"), 1.0f);
    EXPECT_EQ (stomp.getValueForText ("Off"), 0.0f);
    EXPECT_EQ (mode.getText (1.0f, 0), "Stereo");
    EXPECT_EQ (mode.getValueForText ("Mono"), 0.0f);
    EXPECT_EQ (mode.getValueForText ("mono"), 1.0f);
}

TEST_F (ParameterTest, OtherParametersShowTheNormalisedValueWithTwoDecimals)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    Processor p;

    // The text shows the position within the range, not the value in its own unit: 3.3 of 10 reads
    // "0.33", and a drive of 32 of 64 reads "0.50".
    for (const auto c : { Case { ids::globalInLevel, 3.3f, "0.33" }, Case { ids::globalInLevel, 10.0f, "1.00" },
                          Case { ids::globalOutLevel, 0.257f, "0.26" }, Case { ids::stompDrive, 32.0f, "0.50" },
                          Case { ids::stompTone, 16.0f, "0.25" }, Case { ids::stompLevel, 0.0f, "0.00" },
                          Case { ids::oversamplingType, 1.0f, "1.00" } })
    {
        auto& param = parameter (p, c.id);
        EXPECT_EQ (param.getText (param.convertTo0to1 (c.value), 0), c.text) << c.id << " " << c.value;
    }

    // Typed text is a number in the parameter's own range.
    struct TypedCase
    {
        const char* id;
        const char* text;
        float value;
    };

    // Reading text is not the inverse of showing it: "32" means drive 32, not a normalised 32.
    // Text without a number gives 0, and a number beyond the range stops at its limit, so "100"
    // becomes 64.
    for (const auto c : { TypedCase { ids::stompDrive, "32", 32.0f }, TypedCase { ids::globalInLevel, "5", 5.0f },
                          TypedCase { ids::stompTone, "abc", 0.0f }, TypedCase { ids::stompLevel, "100", 64.0f } })
    {
        auto& param = parameter (p, c.id);
        EXPECT_FLOAT_EQ (param.convertFrom0to1 (param.getValueForText (c.text)), c.value) << c.id << " \"" << c.text << '"';
    }
}

TEST_F (ParameterTest, ValuesSnapToTheNearestStepAndOnlyAChangeReachesTheListeners)
{
    Processor p;
    CountingListener counter;
    p.parameters.addParameterListener (ids::stompDrive, &counter);
    auto& drive = parameter (p, ids::stompDrive);

    // The first change request reaches the listeners even when the value stays.
    drive.setValueNotifyingHost (0.0f);
    EXPECT_EQ (counter.calls, 1);
    drive.setValueNotifyingHost (0.0f);
    EXPECT_EQ (counter.calls, 1);

    struct Case
    {
        float normalised, expected;
        int calls;
    };

    // The counts are running totals that continue from the 1 above, so the cases depend on their
    // order. 32.3 snaps to 32, a change from 0 (2 calls); 31.6 also snaps to 32, so the total
    // stays 2; 32.6 snaps to 33 (3 calls). Positions outside 0 to 1 are limited, giving 64 and 0.
    for (const auto c : { Case { (32.0f + 0.3f) / 64.0f, 32.0f, 2 }, Case { (32.0f - 0.4f) / 64.0f, 32.0f, 2 },
                          Case { (32.0f + 0.6f) / 64.0f, 33.0f, 3 }, Case { 1.5f, 64.0f, 4 }, Case { -0.5f, 0.0f, 5 } })
    {
        drive.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (valueOf (p, ids::stompDrive), c.expected) << c.normalised;
        EXPECT_EQ (counter.calls, c.calls) << c.normalised;
    }

    // Input level has a step of 0.1, so 3.456 lands on 3.5. Output level has an interval of 0,
    // which means no snapping, and keeps its digits.
    setParameter (p, ids::globalInLevel, 3.456f);
    EXPECT_FLOAT_EQ (valueOf (p, ids::globalInLevel), 3.5f);
    setParameter (p, ids::globalOutLevel, 0.123456f);
    EXPECT_FLOAT_EQ (valueOf (p, ids::globalOutLevel), 0.123456f);

    // The counter is declared after the processor and so destroyed before it; it has to leave the
    // listener list first.
    p.parameters.removeParameterListener (ids::stompDrive, &counter);
}

TEST_F (ParameterTest, ListenersCarryEachChangeIntoTheGraph)
{
    Processor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    p.prepareToPlay (48000.0, 512);
    const auto& m = p.model;

    setParameter (p, ids::stompDrive, 40.0f);
    setParameter (p, ids::stompTone, 10.0f);
    setParameter (p, ids::stompLevel, 5.0f);
    EXPECT_EQ (m.drive.value(), 40u);
    EXPECT_EQ (m.tone.value(), 10u);
    EXPECT_EQ (m.level.value(), 5u);

    setParameter (p, ids::globalInLevel, 5.0f);
    setParameter (p, ids::globalOutLevel, 0.5f);
    EXPECT_EQ (m.holder.inputGainRamp.target, 5.0f);
    // The graph scales the output level by 0.35, so 0.5 becomes a target of 0.175.
    EXPECT_EQ (m.holder.outputGainRamp.target, static_cast<float> (0.5 * 0.35));

    setParameter (p, ids::oversamplingType, 1.0f);
    EXPECT_EQ (m.ovsType.value(), 1u);
    EXPECT_EQ (m.holder.oversamplingIndex, 2u);

    // Configuration: processing mode and footswitch against the cached stereo layout.
    struct Case
    {
        float stomp, mode;
        std::uint32_t ins, outs;
        InputActivityDetector::Step step;
    };

    // The cases run in sequence on one processor, so the last one shows that stereo returns after
    // both switches have moved. Stomp off sets both channel counts to 0 in either mode; mono mode
    // feeds one graph input but keeps two outputs.
    for (const auto c : { Case { 1, 1, 2, 2, &InputActivityDetector::stepStereo },
                          Case { 0, 1, 0, 0, &InputActivityDetector::stepNone },
                          Case { 0, 0, 0, 0, &InputActivityDetector::stepNone },
                          Case { 1, 0, 1, 2, &InputActivityDetector::stepMono },
                          Case { 1, 1, 2, 2, &InputActivityDetector::stepStereo } })
    {
        SCOPED_TRACE (testing::Message() << "stomp " << c.stomp << ", mode " << c.mode);
        setParameter (p, ids::stompOn, c.stomp);
        setParameter (p, ids::stereoProcessing, c.mode);
        EXPECT_EQ (m.stompOn.value(), c.stomp == 1.0f);
        EXPECT_EQ (m.inChannels.value(), c.ins);
        EXPECT_EQ (m.outChannels.value(), c.outs);
        EXPECT_TRUE (p.activityDetector.step == c.step);
        EXPECT_FALSE (p.isSuspended());
    }

    // A mono-to-mono instance stays mono whatever the processing mode.
    Processor mono;
    ASSERT_TRUE (mono.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    mono.prepareToPlay (48000.0, 512);
    const auto routing = mono.model.holder.routingMode;
    setParameter (mono, ids::stereoProcessing, 1.0f);
    EXPECT_EQ (mono.model.inChannels.value(), 1u);
    EXPECT_EQ (mono.model.holder.routingMode, routing);
}

TEST_F (ParameterTest, AListenerOfAnUnassignedKindDoesNothing)
{
    Processor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    p.prepareToPlay (44100.0, 512);

    // The listener is called by hand with kinds that have no meaning assigned. The parameters
    // themselves never move, so the model must still hold the defaults: drive 0 and an input gain
    // target of 3.3.
    for (const auto kind : { 3u, 7u, 100u })
    {
        Processor::ModelListener listener (p, static_cast<ListenerKind> (kind));
        listener.parameterChanged (ids::stompDrive, 40.0f);
        listener.parameterChanged (ids::globalInLevel, 7.0f);
        EXPECT_EQ (p.model.drive.value(), 0u) << kind;
        EXPECT_EQ (p.model.holder.inputGainRamp.target, 3.3f) << kind;
    }
}
} // namespace
