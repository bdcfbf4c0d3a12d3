/*
 * Paints toggle buttons and a two-position slider by copying one frame out of an image strip. The
 * constructors decode the PNG and derive the frame size once; every later draw call only chooses a
 * frame from the control's current state and copies it. Toggles are drawn at the frame's own size,
 * while the slider's frame is stretched over its bounds.
 */
#include "FilmStripLooks.h"

#include "FilmStrip.h"

namespace ferrowind
{
FilmStripToggleLook::FilmStripToggleLook (PngData png)
    : stripImage (loadImage (png))
{
    // Points into this same object, so it stays valid exactly as long as the look does.
    strip = &stripImage;
    // A 40 x 61 strip gives two 40 x 30 frames; the odd last row is never shown.
    filmstrip::deriveFrameSize (stripImage, numFrames, horizontal, frameWidth, frameHeight);
}

FilmStripToggleLook::~FilmStripToggleLook() = default;

void FilmStripToggleLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // With 40 x 30 frames, a toggle that is on reads (0, 30, 40, 30).
    const auto source = filmstrip::frameSource (button.getToggleState() ? 1 : 0, frameWidth, frameHeight, horizontal);
    // Source and destination have the same size, so nothing is scaled and a larger button keeps
    // the rest of its area unpainted.
    filmstrip::drawFrame (g, *strip, source, { 0, 0, frameWidth, frameHeight });
}

ToggleLF_stereo::ToggleLF_stereo() : ToggleLF_stereo (editorImages::stereoStrip()) {}

ToggleLF_stereo::ToggleLF_stereo (PngData png) : FilmStripToggleLook (png) {}

ToggleLF_led::ToggleLF_led() : ToggleLF_led (editorImages::ledStrip()) {}

ToggleLF_led::ToggleLF_led (PngData png) : FilmStripToggleLook (png) {}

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

// Left empty so that no track shows through transparent parts of the frame.
void KnobLF_quality_sw::drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float,
                                                    float, juce::Slider::SliderStyle, juce::Slider&)
{
}

// Only the context and the slider matter: the frame fills (0, 0, slider width, slider height)
// whatever area, positions and style the toolkit passes.
void KnobLF_quality_sw::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float, float,
                                               float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Truncation means that frame 1 appears only at the maximum: on a 0 to 1 range, 0.99 still
    // gives frame 0.
    const auto source = filmstrip::frameSource (filmstrip::frameIndex (slider, numFrames),
                                                frameWidth, frameHeight, false);
    filmstrip::drawFrame (g, stripImage, source, slider.getLocalBounds());
}
} // namespace ferrowind
