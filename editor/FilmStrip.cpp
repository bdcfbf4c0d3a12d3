/*
 * Draws controls by copying one frame out of a tall or wide strip of equal frames. The frame size
 * is worked out once, when a control receives its strip; each paint then picks an index, turns it
 * into a source rectangle and draws that. Knobs take the index from the slider's value, the
 * footswitch from whether the mouse holds it down.
 */
#include "FilmStrip.h"

namespace ferrowind
{
namespace filmstrip
{
void deriveFrameSize (const juce::Image& image, int numFrames, bool horizontal,
                      int& frameWidth, int& frameHeight)
{
    // Checked in debug builds only; the count is a divisor below.
    jassert (numFrames > 0);
    const int w = image.getWidth();
    const int h = image.getHeight();
    // Integer division drops leftover pixels: a vertical strip of 70 x 4680 with 65 frames gives
    // frames of 70 x 72.
    frameWidth = horizontal ? w / numFrames : w;
    frameHeight = horizontal ? h : h / numFrames;
}

int frameIndex (const juce::Slider& slider, int numFrames)
{
    const double v = slider.getValue();
    const double min = slider.getMinimum();
    const double max = slider.getMaximum();

    // Written as a negation so that a NaN limit also ends here, along with an empty range that
    // would divide by zero.
    if (! (max > min))
        return 0;

    const double q = (v - min) / (max - min);
    // The cast truncates, so the last frame appears only at the maximum. With 65 frames over 0 to
    // 64, value 32 gives 64 * 0.5 = frame 32, and every whole step has its own frame.
    return (int) ((double) (numFrames - 1) * q);
}

juce::Rectangle<int> frameSource (int index, int frameWidth, int frameHeight, bool horizontal)
{
    if (horizontal)
        return { index * frameWidth, 0, frameWidth, frameHeight };

    return { 0, index * frameHeight, frameWidth, frameHeight };
}

void drawFrame (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> source,
                juce::Rectangle<int> destination)
{
    g.drawImage (image,
                 destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 source.getX(), source.getY(), source.getWidth(), source.getHeight());
}
} // namespace filmstrip

//==============================================================================
void FilmStripKnob::setFilmStrip (juce::Image* image, int frameCount, bool isHorizontal)
{
    // Kept as a plain pointer, so the image must outlive the knob's painting; the knobs below pass
    // their own member.
    strip = image;
    numFrames = frameCount;
    horizontal = isHorizontal;
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    filmstrip::deriveFrameSize (*strip, numFrames, horizontal, frameWidth, frameHeight);
}

void FilmStripKnob::paint (juce::Graphics& g)
{
    if (strip == nullptr)
        return;

    const auto source = filmstrip::frameSource (filmstrip::frameIndex (*this, numFrames),
                                                frameWidth, frameHeight, horizontal);
    filmstrip::drawFrame (g, *strip, source, getLocalBounds());
}

// Left empty to replace juce::Slider's own layout, as paint() fills the whole bounds with the
// frame.
void FilmStripKnob::resized()
{
}

//==============================================================================
KnobTSLevel::KnobTSLevel()
    : stripImage (loadImage (editorImages::levelStrip()))
{
    setFilmStrip (&stripImage, 65, false);
}

KnobTSLevel::~KnobTSLevel() = default;

KnobTSDrive::KnobTSDrive()
    : stripImage (loadImage (editorImages::driveStrip()))
{
    setFilmStrip (&stripImage, 65, false);
}

KnobTSDrive::~KnobTSDrive() = default;

KnobTSTone::KnobTSTone()
    : stripImage (loadImage (editorImages::toneStrip()))
{
    setFilmStrip (&stripImage, 65, false);
}

KnobTSTone::~KnobTSTone() = default;

//==============================================================================
KnobTSOnoff::KnobTSOnoff (const juce::String& name)
    : KnobTSOnoff (name, editorImages::footswitchStrip())
{
}

KnobTSOnoff::KnobTSOnoff (const juce::String& name, PngData png)
    : juce::ToggleButton (name),
      stripImage (loadImage (png))
{
    strip = &stripImage;
    numFrames = 2;
    horizontal = false;
    filmstrip::deriveFrameSize (stripImage, numFrames, horizontal, frameWidth, frameHeight);
}

KnobTSOnoff::~KnobTSOnoff() = default;

void KnobTSOnoff::mouseDown (const juce::MouseEvent& e)
{
    // Set before the button's own handling, whose repaint must already show the press.
    pressed = true;
    juce::Button::mouseDown (e);
}

void KnobTSOnoff::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the button's own handling, which may perform the click and notify.
    pressed = false;
    juce::Button::mouseUp (e);
}

// The frame follows the press, not the toggle state, so a released switch shows frame 0 whether on
// or off.
void KnobTSOnoff::paintButton (juce::Graphics& g, bool, bool)
{
    if (strip == nullptr)
        return;

    const auto source = filmstrip::frameSource (pressed ? 1 : 0, frameWidth, frameHeight, horizontal);
    // Drawn at its own size from the top left corner, where the knobs scale theirs to the bounds.
    filmstrip::drawFrame (g, *strip, source, { 0, 0, frameWidth, frameHeight });
}
} // namespace ferrowind
