#include "FilmStripLooks.h"

#include "FilmStrip.h"

namespace ferrowind
{
namespace
{
void drawToggleFrame (juce::Graphics& g, const juce::ToggleButton& button, const juce::Image* strip,
                      int frameWidth, int frameHeight, bool horizontal)
{
    const bool on = button.getToggleState();

    if (strip == nullptr)
        return;

    const auto source = filmstrip::frameSource (on ? 1 : 0, frameWidth, frameHeight, horizontal);
    filmstrip::drawFrame (g, *strip, source, { 0, 0, frameWidth, frameHeight });
}
} // namespace

//==============================================================================
ToggleLF_stereo::ToggleLF_stereo()
    : ToggleLF_stereo (editorImages::stereoStrip())
{
}

ToggleLF_stereo::ToggleLF_stereo (PngData png)
    : stripImage (loadImage (png))
{
    strip = &stripImage;
    numFrames = 2;
    horizontal = false;
    filmstrip::deriveFrameSize (stripImage, numFrames, horizontal, frameWidth, frameHeight);
}

ToggleLF_stereo::~ToggleLF_stereo() = default;

void ToggleLF_stereo::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    drawToggleFrame (g, button, strip, frameWidth, frameHeight, horizontal);
}

//==============================================================================
ToggleLF_led::ToggleLF_led()
    : ToggleLF_led (editorImages::ledStrip())
{
}

ToggleLF_led::ToggleLF_led (PngData png)
    : stripImage (loadImage (png))
{
    strip = &stripImage;
    numFrames = 2;
    horizontal = false;
    filmstrip::deriveFrameSize (stripImage, numFrames, horizontal, frameWidth, frameHeight);
}

ToggleLF_led::~ToggleLF_led() = default;

void ToggleLF_led::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    drawToggleFrame (g, button, strip, frameWidth, frameHeight, horizontal);
}

//==============================================================================
KnobLF_quality_sw::KnobLF_quality_sw()
    : KnobLF_quality_sw (editorImages::qualityStrip())
{
}

KnobLF_quality_sw::KnobLF_quality_sw (PngData png)
    : stripImage (loadImage (png))
{
    numFrames = 2;
    filmstrip::deriveFrameSize (stripImage, numFrames, false, frameWidth, frameHeight);
}

KnobLF_quality_sw::~KnobLF_quality_sw() = default;

void KnobLF_quality_sw::drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float,
                                                    float, juce::Slider::SliderStyle, juce::Slider&)
{
}

// Only the context and the slider matter: the frame fills (0, 0, slider width, slider height)
// whatever area, positions and style the toolkit passes.
void KnobLF_quality_sw::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float, float,
                                               float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto source = filmstrip::frameSource (filmstrip::frameIndex (slider, numFrames),
                                                frameWidth, frameHeight, false);
    filmstrip::drawFrame (g, stripImage, source, slider.getLocalBounds());
}
} // namespace ferrowind
