#pragma once

// The editor's eight images. Each function draws one image at its final size; the strips stack
// their frames from the top, frame 0 being the control's minimum, off or released picture.

#include "Geometry.h"
#include "Raster.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ferrowind::art
{

/** The window's 370 x 476 background: the pedal seen from above, with its printed labels and
    scales, below a settings rail that carries the mode switch, input-gain bar and quality switch. */
juce::Image renderBackground();

/** A text printed on the background, as the outline that is filled. */
struct PrintedLabel
{
    juce::String text;
    juce::Path outline;
};

/** Every text printed on the background, for checking that none lies under a control. */
std::vector<PrintedLabel> printedLabels();

/** Finish of a knob's centre insert; the level and drive knobs differ only in it. */
enum class KnobCap
{
    satin,  ///< spun aluminium
    copper  ///< spun copper
};

/** A knob strip of 65 frames, each frameWidth x frameHeight, pointer from -150 to +150 degrees. */
juce::Image renderKnobStrip (const KnobShape& shape, KnobCap cap, int frameWidth, int frameHeight);

/** The footswitch: 70 x 134, frame 0 released, frame 1 held down. */
juce::Image renderFootswitchStrip();

/** The LED: 44 x 88, frame 0 dark, frame 1 lit. */
juce::Image renderLedStrip();

/** A two-position slide switch strip of two frames of width x frameHeight: frame 0 with the
    lever at the left, frame 1 at the right. */
juce::Image renderSlideSwitchStrip (int width, int frameHeight);

//==============================================================================
// Pieces shared between images.

/** The outline of text set in a font, centred on a point (by the glyphs' own bounds). */
juce::Path textPath (const juce::String& text, const juce::Font& font, juce::Point<float> centre);

/** A font by family and style. The generator checks that every font it names exists. */
juce::Font artFont (const juce::String& family, const juce::String& style, float height, float extraKerning = 0.0f);

/** The font families and styles the artwork uses, for that check. */
struct FontUse
{
    const char* family;
    const char* style;
};
std::vector<FontUse> fontsUsed();

/** A countersunk cross-head screw seen from above, slot turned by slotAngle radians. */
void drawScrew (Surface& surface, juce::Point<float> centre, float radius, float slotAngle);

/** Smooth Hermite step from 0 at edge0 to 1 at edge1. */
float smoothStep (float edge0, float edge1, float x);

} // namespace ferrowind::art
