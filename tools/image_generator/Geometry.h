#pragma once

// Where the editor puts its controls, and the shapes the artwork shares between the background
// and the film strips: a knob's scale is printed on the background around the spot where the
// knob's strip is drawn, so both must agree on the knob's centre and sweep.

#include <juce_graphics/juce_graphics.h>

namespace ferrowind::art
{

constexpr int windowWidth = 370;
constexpr int windowHeight = 476;

/** A control's bounds in the editor window (Editor::resized). */
struct ControlBounds
{
    int x, y, width, height;

    juce::Rectangle<float> toFloat() const
    {
        return { static_cast<float> (x), static_cast<float> (y), static_cast<float> (width), static_cast<float> (height) };
    }
};

constexpr ControlBounds stereoToggleBounds { 50, 16, 34, 22 };
constexpr ControlBounds inputGainBounds { 107, 20, 150, 14 };
constexpr ControlBounds qualitySwitchBounds { 280, 16, 44, 22 };
constexpr ControlBounds levelKnobBounds { 91, 75, 70, 72 };
constexpr ControlBounds driveKnobBounds { 208, 75, 70, 72 };
constexpr ControlBounds toneKnobBounds { 161, 165, 47, 47 };
constexpr ControlBounds ledBounds { 162, 219, 44, 44 };
constexpr ControlBounds footswitchBounds { 150, 336, 70, 67 };

/** Frames of a knob strip: one per pot step 0..64. */
constexpr int knobFrameCount = 65;

/** Pointer angle of frame k in degrees, clockwise from straight up: the usual 300 degree sweep,
    angle = -150 + 300 k / 64, so frame 32 points straight up. */
inline float knobAngleDegrees (int frame)
{
    return -150.0f + 300.0f * static_cast<float> (frame) / static_cast<float> (knobFrameCount - 1);
}

/** A knob's shape within its frame; the frame's top-left corner is the origin. */
struct KnobShape
{
    juce::Point<float> centre; ///< the knob's axis
    float radius;              ///< outer radius of the skirt
    float scaleRadius;         ///< where the printed scale starts, on the background
};

/** The large knobs (level and drive, 70 x 72 frames); the axis sits a little above the frame's
    middle because the shadow falls down and to the right. */
constexpr KnobShape largeKnob { { 35.0f, 34.5f }, 24.0f, 28.5f };

/** The tone knob (47 x 47 frame). */
constexpr KnobShape smallKnob { { 23.5f, 22.5f }, 15.5f, 18.5f };

/** A knob's axis in window coordinates. */
inline juce::Point<float> knobAxis (const ControlBounds& bounds, const KnobShape& shape)
{
    return { static_cast<float> (bounds.x) + shape.centre.x, static_cast<float> (bounds.y) + shape.centre.y };
}

/** The LED's axis within its 44 x 44 frame, and the footswitch's within its 70 x 67 frame. */
constexpr juce::Point<float> ledCentre { 22.0f, 22.0f };
constexpr juce::Point<float> footswitchCentre { 35.0f, 32.5f };

} // namespace ferrowind::art
