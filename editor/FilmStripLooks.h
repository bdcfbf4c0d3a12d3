#pragma once

#include "EditorImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ferrowind
{
// A toggle drawn as one frame of a two-frame strip: frame 1 while the toggle is on, frame 0
// otherwise, at natural size (drawToggleButton). Hover, press, enablement, text and colours are
// ignored; a strip that does not decode draws nothing.
class FilmStripToggleLook : public juce::LookAndFeel_V3
{
public:
    explicit FilmStripToggleLook (PngData png);
    ~FilmStripToggleLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image stripImage;
    juce::Image* strip = nullptr;
    int numFrames = 2;
    bool horizontal = false;
    int frameWidth = 0;
    int frameHeight = 0;
};

// Look of the mono/stereo toggle: frame 1 in stereo mode.
class ToggleLF_stereo : public FilmStripToggleLook
{
public:
    ToggleLF_stereo();
    explicit ToggleLF_stereo (PngData png); // from other PNG bytes than the embedded strip
};

// Look of the LED: frame 1 lit; a disabled LED shows its state too.
class ToggleLF_led : public FilmStripToggleLook
{
public:
    ToggleLF_led();
    explicit ToggleLF_led (PngData png); // from other PNG bytes than the embedded strip
};

// Look of the two-position quality switch, a linear slider: the toolkit's drawLinearSlider fills
// the area and calls drawLinearSliderBackground (nothing) and drawLinearSliderThumb, which draws
// the frame for the slider's value scaled over the slider's whole bounds.
class KnobLF_quality_sw : public juce::LookAndFeel_V3
{
public:
    KnobLF_quality_sw();
    explicit KnobLF_quality_sw (PngData png); // from other PNG bytes than the embedded strip
    ~KnobLF_quality_sw() override;

    void drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    int numFrames = 2;
    juce::Image stripImage;
    int frameWidth = 0;
    int frameHeight = 0;
};
} // namespace ferrowind
