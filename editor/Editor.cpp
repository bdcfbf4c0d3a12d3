#include "Editor.h"

#include "plugin/Processor.h"

namespace ferrowind
{
namespace
{
void setUpKnob (juce::Slider& knob)
{
    knob.setRange (0.0, 64.0, 1.0);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    knob.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
}
} // namespace

Editor::Editor (Processor& processor)
    : juce::AudioProcessorEditor (processor),
      ownerProcessor (processor)
{
    // The controls, in member order; resized() must not run before all of them exist.
    stereo_toggle = std::make_unique<juce::ToggleButton> ("stereo_toggle");
    addAndMakeVisible (*stereo_toggle);
    stereo_toggle->setButtonText ("");
    stereo_toggle->addListener (this);

    input_gain = std::make_unique<juce::Slider> ("input_gain");
    addAndMakeVisible (*input_gain);
    input_gain->setRange (0.0, 10.0, 0.1);
    input_gain->setSliderStyle (juce::Slider::LinearBar);
    input_gain->setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    input_gain->setColour (juce::Slider::backgroundColourId, juce::Colour (0x00000000));
    input_gain->setColour (juce::Slider::thumbColourId, juce::Colour (0xff515054));
    input_gain->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x000000ff));
    input_gain->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x00000000));
    input_gain->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff8c8b94));
    input_gain->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x7b292727));
    input_gain->setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x00000000));
    input_gain->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff444246));
    input_gain->addListener (this);

    quality_sw = std::make_unique<juce::Slider> ("quality_sw");
    addAndMakeVisible (*quality_sw);
    quality_sw->setRange (0.0, 1.0, 1.0);
    quality_sw->setSliderStyle (juce::Slider::LinearHorizontal);
    quality_sw->setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    quality_sw->addListener (this);

    knob_level = std::make_unique<KnobTSLevel>();
    addAndMakeVisible (*knob_level);
    setUpKnob (*knob_level);
    knob_level->addListener (this);

    knob_drive = std::make_unique<KnobTSDrive>();
    addAndMakeVisible (*knob_drive);
    setUpKnob (*knob_drive);
    knob_drive->addListener (this);

    knob_tone = std::make_unique<KnobTSTone>();
    addAndMakeVisible (*knob_tone);
    setUpKnob (*knob_tone);
    knob_tone->addListener (this);

    led_toggle = std::make_unique<juce::ToggleButton> ("led_toggle");
    addAndMakeVisible (*led_toggle);
    led_toggle->setButtonText ("");

    knob_toggle = std::make_unique<KnobTSOnoff> ("knob_toggle");
    addAndMakeVisible (*knob_toggle);
    knob_toggle->setButtonText ("");
    // Before the "stomp1_on" attachment exists, so that its first update reaches buttonClicked
    // and the LED is lit before the first paint when the stomp is on.
    knob_toggle->addListener (this);

    setSize (windowWidth, windowHeight);

    auto& parameters = ownerProcessor.parameters;
    globalInLevelAttachment = std::make_unique<SliderAttachment> (parameters, "global_in_level", *input_gain);
    // The attachment makes the value box show the parameter's host text, which is the normalised
    // value ("0.33" for a gain of 3.3). The box shows and reads the gain itself.
    input_gain->textFromValueFunction = nullptr;
    input_gain->valueFromTextFunction = nullptr;
    input_gain->updateText();
    stompOnAttachment = std::make_unique<ButtonAttachment> (parameters, "stomp1_on", *knob_toggle);
    stompDriveAttachment = std::make_unique<SliderAttachment> (parameters, "stomp1_drive", *knob_drive);
    stompToneAttachment = std::make_unique<SliderAttachment> (parameters, "stomp1_tone", *knob_tone);
    stompLevelAttachment = std::make_unique<SliderAttachment> (parameters, "stomp1_level", *knob_level);
    stereoProcAttachment = std::make_unique<ButtonAttachment> (parameters, "stereo_proc", *stereo_toggle);
    ovrsamplingTypeAttachment = std::make_unique<SliderAttachment> (parameters, "ovrsampling_type", *quality_sw);

    backgroundImage = loadImage (editorImages::background());

    // These replace the parameter defaults the attachments set; the quality switch keeps its own.
    knob_drive->setDoubleClickReturnValue (true, 32.0);
    knob_tone->setDoubleClickReturnValue (true, 32.0);
    knob_level->setDoubleClickReturnValue (true, 32.0);
    input_gain->setDoubleClickReturnValue (true, 5.0);

    ledLookAndFeel = new ToggleLF_led();
    led_toggle->setLookAndFeel (ledLookAndFeel);
    stereoLookAndFeel = new ToggleLF_stereo();
    stereo_toggle->setLookAndFeel (stereoLookAndFeel);
    qualityLookAndFeel = new KnobLF_quality_sw();
    quality_sw->setLookAndFeel (qualityLookAndFeel);
    // After the slider's colours: the new look builds the value box from them.
    inputGainLookAndFeel = new SliderLF();
    input_gain->setLookAndFeel (inputGainLookAndFeel);

    led_toggle->setEnabled (false);
}

Editor::~Editor()
{
    stereo_toggle->removeListener (this);
    input_gain->removeListener (this);
    quality_sw->removeListener (this);
    knob_level->removeListener (this);
    knob_drive->removeListener (this);
    knob_tone->removeListener (this);
    knob_toggle->removeListener (this);

    // Attachments detach from their controls and the tree, so all go before any control.
    globalInLevelAttachment.reset();
    stompOnAttachment.reset();
    stompDriveAttachment.reset();
    stompToneAttachment.reset();
    stompLevelAttachment.reset();
    stereoProcAttachment.reset();
    ovrsamplingTypeAttachment.reset();

    stereo_toggle.reset();
    input_gain.reset();
    quality_sw.reset();
    knob_level.reset();
    knob_drive.reset();
    knob_tone.reset();
    led_toggle.reset();
    knob_toggle.reset();

    // Only now that no control can paint through them.
    delete ledLookAndFeel;
    delete stereoLookAndFeel;
    delete qualityLookAndFeel;
    delete inputGainLookAndFeel;

    backgroundImage = {};
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
    g.drawImage (backgroundImage, 0, 0, windowWidth, windowHeight,
                 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

// Fixed bounds whatever the Editor's size; every film-strip control is one frame of its strip.
void Editor::resized()
{
    stereo_toggle->setBounds (50, 16, 34, 22);
    input_gain->setBounds (107, 20, 150, 14);
    quality_sw->setBounds (280, 16, 44, 22);
    knob_level->setBounds (91, 75, 70, 72);
    knob_drive->setBounds (208, 75, 70, 72);
    knob_tone->setBounds (161, 165, 47, 47);
    led_toggle->setBounds (162, 219, 44, 44);
    knob_toggle->setBounds (150, 336, 70, 67);
}

void Editor::buttonClicked (juce::Button* button)
{
    // The stereo toggle's attachment alone acts on its click.
    if (button == knob_toggle.get())
        led_toggle->setToggleState (knob_toggle->getToggleState(), juce::sendNotification);
}

// The sliders act on their parameters only through their attachments.
void Editor::sliderValueChanged (juce::Slider*)
{
}
} // namespace ferrowind
