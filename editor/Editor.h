#pragma once

#include "FilmStrip.h"
#include "FilmStripLooks.h"
#include "SliderLF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ferrowind
{
class Processor;

// The plug-in's fixed 370 x 476 window: the rendered background and eight film-strip and bar
// controls, seven attached to the processor's parameters and an LED that mirrors the footswitch.
// It keeps no state of its own, so it can be created and deleted any number of times.
class Editor : public juce::AudioProcessorEditor,
               public juce::Button::Listener,
               public juce::Slider::Listener
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    static constexpr int windowWidth = 370;
    static constexpr int windowHeight = 476;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    Processor& ownerProcessor; // only to reach its parameter tree when the attachments are made

    std::unique_ptr<SliderAttachment> globalInLevelAttachment;
    std::unique_ptr<SliderAttachment> stompLevelAttachment;
    std::unique_ptr<SliderAttachment> stompDriveAttachment;
    std::unique_ptr<SliderAttachment> stompToneAttachment;
    std::unique_ptr<SliderAttachment> ovrsamplingTypeAttachment;
    std::unique_ptr<ButtonAttachment> stereoProcAttachment;
    std::unique_ptr<ButtonAttachment> stompOnAttachment;

    // Owned, and deleted by the destructor only after every control: a control keeps a plain
    // pointer to its look and is never told when the look goes.
    ToggleLF_led* ledLookAndFeel = nullptr;
    ToggleLF_stereo* stereoLookAndFeel = nullptr;
    KnobLF_quality_sw* qualityLookAndFeel = nullptr;
    SliderLF* inputGainLookAndFeel = nullptr;

    juce::Image backgroundImage; // shared with the image cache

    std::unique_ptr<juce::ToggleButton> stereo_toggle;
    std::unique_ptr<juce::Slider> input_gain;
    std::unique_ptr<juce::Slider> quality_sw;
    std::unique_ptr<KnobTSLevel> knob_level;
    std::unique_ptr<KnobTSDrive> knob_drive;
    std::unique_ptr<KnobTSTone> knob_tone;
    std::unique_ptr<juce::ToggleButton> led_toggle; // display only, bound to no parameter
    std::unique_ptr<KnobTSOnoff> knob_toggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace ferrowind
