#pragma once

#include "editor/EditorImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace ferrowind::testing
{
//==============================================================================
// Synthetic film strips: frame k is filled with frameColour (k), so a rendered control shows
// which frame it drew, pixel by pixel.
juce::Colour frameColour (int k);

// Encodes a strip of `frames` frames of frameWidth x frameHeight as a PNG. The bytes live until
// the process ends: the image cache keys decoded images by the data's address, so an address
// must never be reused for other bytes.
PngData makeStripPng (int frameWidth, int frameHeight, int frames, bool horizontal = false);
juce::Image makeStripImage (int frameWidth, int frameHeight, int frames, bool horizontal = false);

// Bytes that no image format decodes: the toolkit gives an empty image.
PngData undecodablePng();

//==============================================================================
juce::Image snapshot (juce::Component& component);

// Every pixel of `area` of `image` is `colour`, within `tolerance` per channel (unpremultiplied).
::testing::AssertionResult allPixelsAre (const juce::Image& image, juce::Rectangle<int> area,
                                         juce::Colour colour, int tolerance = 0);

// `area` of `rendered` equals `expected` (same size as `area`) pixel for pixel.
::testing::AssertionResult regionEquals (const juce::Image& rendered, juce::Rectangle<int> area,
                                         const juce::Image& expected);

// Frame `index` of a vertical strip, cut out as an image of its own.
juce::Image frameOf (const juce::Image& strip, int frames, int index);

//==============================================================================
// A top-level window on a peer of its own that talks to no display server, so that mouse
// gestures travel the toolkit's real dispatch path (hit-testing, mouse listeners, click
// counting) headless. Pen input is used: buttons judge a pen's release by its position, while
// for a mouse they ask the display server where the pointer is, which headless is nowhere.
class TestWindow : public juce::Component
{
public:
    explicit TestWindow (juce::Component& content);
    ~TestWindow() override;

    // Positions are in the content's coordinates; time advances by `gapMs` per call.
    void press (juce::Point<int> position);
    void dragTo (juce::Point<int> position);
    void release (juce::Point<int> position);
    void click (juce::Point<int> position);
    void doubleClick (juce::Point<int> position);
    void wheel (juce::Point<int> position, float deltaY);

    // Keys held with the following gestures (Alt, Shift, ...).
    void holdKeys (juce::ModifierKeys keys) { heldKeys = keys; }

    // The centre of `c`, any component inside the content, in the content's coordinates.
    juce::Point<int> centreOf (const juce::Component& c) const;

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

private:
    void send (juce::Point<int> position, bool down);

    juce::Component& content;
    juce::int64 time;
    juce::ModifierKeys heldKeys;
};

// Runs the message loop for a while, so that asynchronous updates arrive.
void pumpMessages (int milliseconds = 50);
} // namespace ferrowind::testing
