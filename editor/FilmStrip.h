#pragma once

#include "EditorImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ferrowind
{
// A film strip is one image holding every picture of a control, frame 0 (minimum, off or
// released) at the top; frames are stacked downwards, or laid side by side when horizontal.
namespace filmstrip
{
// The stacked dimension divided by the frame count (truncating toward zero), the other taken
// whole; an empty image gives 0 x 0.
void deriveFrameSize (const juce::Image& image, int numFrames, bool horizontal,
                      int& frameWidth, int& frameHeight);

// frameIndex = trunc ((numFrames - 1) * (v - min) / (max - min)), on the slider's raw value; not
// clamped, since the slider keeps v within its range. A range of zero width shows frame 0.
int frameIndex (const juce::Slider& slider, int numFrames);

// Source rectangle of frame i: (0, i h, w, h) vertical, (i w, 0, w, h) horizontal.
juce::Rectangle<int> frameSource (int index, int frameWidth, int frameHeight, bool horizontal);

// One image copy of `source` into `destination`, scaled independently in width and height,
// alpha-blended over what lies beneath. An empty image draws nothing.
void drawFrame (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> source,
                juce::Rectangle<int> destination);
} // namespace filmstrip

// A slider that paints itself as one frame of a film strip, scaled to its bounds
// (FilmStripKnob::paint); neither the slider's own painting and layout nor a look-and-feel is used.
class FilmStripKnob : public juce::Slider
{
public:
    // Stores the strip and its layout, turns the text box off and derives the frame size once.
    void setFilmStrip (juce::Image* image, int frameCount, bool isHorizontal);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Image* strip = nullptr; // the subclass's own stripImage
    int numFrames = 0;
    bool horizontal = false;
    int frameWidth = 0;
    int frameHeight = 0;
};

// The three pot knobs: 65 frames, one per pot step, stacked vertically.
class KnobTSLevel : public FilmStripKnob
{
public:
    KnobTSLevel();
    ~KnobTSLevel() override;

private:
    juce::Image stripImage;
};

class KnobTSDrive : public FilmStripKnob
{
public:
    KnobTSDrive();
    ~KnobTSDrive() override;

private:
    juce::Image stripImage;
};

class KnobTSTone : public FilmStripKnob
{
public:
    KnobTSTone();
    ~KnobTSTone() override;

private:
    juce::Image stripImage;
};

// Plain second base of the footswitch; it carries no state.
class FilmStrip
{
};

// The footswitch: a toggle button whose strip shows only whether the mouse holds it down
// (KnobTSOnoff::paintButton); the LED beside it shows whether the stomp is on.
class KnobTSOnoff : public juce::ToggleButton, public FilmStrip
{
public:
    explicit KnobTSOnoff (const juce::String& name);
    // Same, from other PNG bytes than the embedded footswitch strip.
    KnobTSOnoff (const juce::String& name, PngData png);
    ~KnobTSOnoff() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    bool pressed = false; // from a press on the footswitch until that mouse button is released
    juce::Image stripImage;
    juce::Image* strip = nullptr;
    int numFrames = 2;
    bool horizontal = false;
    int frameWidth = 0;
    int frameHeight = 0;
};
} // namespace ferrowind
