/*
 * Paints the editor's background in layers from back to front: the bench, the pedal with its
 * shadows, print and screws, then the rail with its shadow, gain track, labels and screws. The
 * pixel functions compute a colour from window coordinates, using the distance to a rounded box
 * for the edge and a tilted normal for the light. The order of the calls matters, because a later
 * layer covers an earlier one. Drawing and printedLabels take their texts from the same two lists,
 * so a check on the labels sees the outlines that are filled.
 */
#include "Artwork.h"

#include <cmath>

namespace ferrowind::art
{

namespace
{

// The pedal's enclosure: an oxide-red enamelled box, centred on the controls' axis (x = 184.5).
const juce::Rectangle<float> pedalBox { 47.0f, 60.0f, 275.0f, 410.0f };
constexpr float pedalCorner = 18.0f;
// Narrower than the corner radius, so the flat face inside the bevel still has rounded corners, of
// radius 18 - 10 = 8.
constexpr float pedalBevel = 10.0f;
const Rgba enamel = opaque (0.55f, 0.215f, 0.13f);

// The settings rail across the top; it runs past the window's sides and top.
const juce::Rectangle<float> railBox { -20.0f, -20.0f, 410.0f, 74.0f };
// The box ends at y = -20 + 74 = 54 and runs from x = -20 to 390, so its rounded corners fall
// outside the window and just its lower edge shows.
constexpr float railCorner = 4.0f;
constexpr float railBevel = 2.5f;

const juce::Colour inkColour = juce::Colour::fromFloatRGBA (0.95f, 0.91f, 0.82f, 1.0f);
const juce::Colour railInkColour = juce::Colour::fromFloatRGBA (0.78f, 0.76f, 0.71f, 1.0f);

Rgba surroundPixel (float x, float y)
{
    // A dark bench under the pedal, lit a little more towards the middle.
    const float ex = (x - 185.0f) / 260.0f;
    const float ey = (y - 250.0f) / 340.0f;
    // The brightness drops with the squared distance from (185, 250) and is held at 0.55 from
    // there outwards: at the window's corner (0, 0) the sum is about 0.51 + 0.54, which is cut to
    // 1.
    const float vignette = 1.0f - 0.45f * std::min (1.0f, ex * ex + ey * ey);
    // Doubling the coordinates makes grain cells half a pixel wide. floor keeps the cells equal on
    // both sides of zero, where a plain cast would merge two of them.
    const float grain = 0.05f * latticeNoise (static_cast<int> (std::floor (x * 2.0f)), static_cast<int> (std::floor (y * 2.0f)), 31u)
                        + 0.05f * fractalNoise (x / 6.0f, y / 6.0f, 37u, 3);
    const float lum = 0.085f * vignette * (1.0f + grain);
    return opaque (lum, lum * 1.04f, lum * 1.12f);
}

/** Tangent of the tilt of a quarter-round edge, depth pixels in from the edge of a bevel of the
    given width: vertical at the edge, flat where the bevel ends. */
float quarterRoundLean (float depth, float bevel)
{
    // s is the sine of the tilt, 1 at the edge and 0 at the bevel's end. With a bevel of 10, a
    // depth of 5 gives s = 0.5 and a tangent of 0.5 / 0.866 = 0.58. The lower bound under the root
    // prevents a division by zero at the edge, and the cap of 3 holds the tilt to about 72
    // degrees.
    const float s = 1.0f - std::clamp (depth / bevel, 0.0f, 1.0f);
    return std::min (3.0f, s / std::sqrt (std::max (1.0e-4f, 1.0f - s * s)));
}

Rgba pedalPixel (float x, float y)
{
    const float d = roundedRectDistance (x, y, pedalBox, pedalCorner);
    const float cover = coverageFromDistance (d);
    // Points outside the outline leave early, before the costlier normal and noise are worked out.
    if (cover <= 0.0f)
        return {};

    const auto o = roundedRectNormal (x, y, pedalBox, pedalCorner);
    // The distance is negative inside the box, so -d is the depth. Past the bevel the lean is 0
    // and the normal points straight at the viewer.
    const float lean = quarterRoundLean (-d, pedalBevel);
    const Vec3 n = normalised ({ o.x * lean, o.y * lean, 1.0f });

    // Enamel over cast metal: a soft mottle, a fine grain, and a sparse metallic flake.
    const float mottle = 0.045f * fractalNoise (x / 7.0f, y / 7.0f, 3u, 3);
    const float grain = 0.035f * latticeNoise (static_cast<int> (std::floor (x * 2.0f)), static_cast<int> (std::floor (y * 2.0f)), 7u);
    const float flake = latticeNoise (static_cast<int> (std::floor (x * 1.5f)), static_cast<int> (std::floor (y * 1.5f)), 9u);
    // Just the noise peaks above 0.94 sparkle, rising from 0 at the threshold: a flake of 0.97
    // adds 0.05.
    const float sparkle = flake > 0.94f ? (flake - 0.94f) / 0.06f * 0.10f : 0.0f;

    // Light falls off slightly from the upper left across the face.
    const float fx = (x - 110.0f) / 330.0f;
    const float fy = (y - 120.0f) / 420.0f;
    // Runs from +0.04 at (110, 120) down to -0.03 at the far end of the falloff.
    const float sheen = 0.07f * (1.0f - std::min (1.0f, fx * fx + fy * fy)) - 0.03f;

    const float lum = (0.38f + 0.62f * diffuse (n)) * (1.0f + mottle + grain) + sheen;
    const float flat = specular ({ 0.0f, 0.0f, 1.0f }, 22.0f);
    // The flat face's own highlight is taken off, so gloss appears just where the bevel reflects
    // more than the face does.
    const float gloss = 0.45f * std::max (0.0f, specular (n, 22.0f) - flat) + sparkle;

    // Gloss is added equally to the three channels, which pulls the red towards white; the limit
    // of 1 keeps the sum in range.
    const Rgba paint = opaque (std::min (1.0f, enamel.r * lum + gloss), std::min (1.0f, enamel.g * lum + gloss),
                               std::min (1.0f, enamel.b * lum + gloss));
    return withCoverage (paint, cover);
}

Rgba railPixel (float x, float y)
{
    const float d = roundedRectDistance (x, y, railBox, railCorner);
    const float cover = coverageFromDistance (d);
    if (cover <= 0.0f)
        return {};

    const auto o = roundedRectNormal (x, y, railBox, railCorner);
    const float lean = quarterRoundLean (-d, railBevel);
    const Vec3 n = normalised ({ o.x * lean, o.y * lean, 1.0f });

    // Dark anodised aluminium, brushed along its length.
    const float brushed = 0.05f * valueNoise (x / 40.0f, y * 2.5f, 41u) + 0.03f * valueNoise (x / 9.0f, y * 7.0f, 43u);
    const float lum = 0.16f * (0.45f + 0.6f * diffuse (n)) * (1.0f + brushed) + 0.35f * specular (n, 20.0f);
    return withCoverage (opaque (lum, lum * 1.02f, lum * 1.08f), cover);
}

void drawKnobScale (juce::Graphics& g, juce::Point<float> axis, const KnobShape& shape, float minorLength, float majorLength,
                    float thickness)
{
    juce::Path ticks;
    for (int i = 0; i <= 10; ++i)
    {
        // Angle 0 points up and grows clockwise, since y runs downwards. The eleven ticks span
        // -150 to +150 degrees, the same sweep as the pointer in the knob strips, so the two must
        // change together.
        const float angle = juce::degreesToRadians (-150.0f + 30.0f * static_cast<float> (i));
        // Ticks 0, 5 and 10 are the long ones: minimum, middle and maximum.
        const float length = (i % 5 == 0) ? majorLength : minorLength;
        const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
        ticks.startNewSubPath (axis + direction * shape.scaleRadius);
        ticks.lineTo (axis + direction * (shape.scaleRadius + length));
    }
    g.strokePath (ticks, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** A stroke that swells from nothing to `thickness` and back along a cubic curve. */
juce::Path taperedStroke (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3, float thickness)
{
    constexpr int steps = 64;
    std::vector<juce::Point<float>> upper;
    std::vector<juce::Point<float>> lower;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = static_cast<float> (i) / steps;
        const float u = 1.0f - t;
        const auto point = p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
        // The curve's derivative, used for the normal. It must not vanish, because its length is a
        // divisor: p0 must differ from p1, and p2 from p3.
        const auto tangent = (p1 - p0) * (3.0f * u * u) + (p2 - p1) * (6.0f * u * t) + (p3 - p2) * (3.0f * t * t);
        const float len = std::sqrt (tangent.x * tangent.x + tangent.y * tangent.y);
        const juce::Point<float> normal (-tangent.y / len, tangent.x / len);
        // The float value of pi is slightly too large, so the sine at t = 1 can fall just below
        // zero, and pow would then return NaN; max prevents that. The exponent 0.7 fills out the
        // ends: at t = 0.25 the width is 0.78 of the full thickness instead of 0.71.
        const float half = 0.5f * thickness * std::pow (std::max (0.0f, std::sin (juce::MathConstants<float>::pi * t)), 0.7f);
        upper.push_back (point + normal * half);
        lower.push_back (point - normal * half);
    }

    juce::Path path;
    path.startNewSubPath (upper.front());
    for (size_t i = 1; i < upper.size(); ++i)
        path.lineTo (upper[i]);
    // The lower side is walked backwards so that the outline closes without crossing itself.
    // Testing before the decrement lets the unsigned index reach 0 without wrapping.
    for (size_t i = lower.size(); i-- > 0;)
        path.lineTo (lower[i]);
    path.closeSubPath();
    return path;
}

// Knob names take their x from the knob's axis, so they follow a knob that is moved sideways;
// their row is fixed.
std::vector<PrintedLabel> pedalLabels()
{
    // One row between the big knobs and the tone knob.
    const auto labelFont = artFont ("DejaVu Sans", "Condensed Bold", 12.0f, 0.12f);
    constexpr float labelRow = 155.0f;
    const float centreX = pedalBox.getCentreX();
    const auto nameFont = artFont ("DejaVu Serif", "Condensed Bold Italic", 36.0f, 0.01f);
    const auto kindFont = artFont ("DejaVu Sans", "Condensed Bold", 9.0f, 0.45f);

    return {
        { "LEVEL", textPath ("LEVEL", labelFont, { knobAxis (levelKnobBounds, largeKnob).x, labelRow }) },
        { "TONE", textPath ("TONE", labelFont, { knobAxis (toneKnobBounds, smallKnob).x, labelRow }) },
        { "DRIVE", textPath ("DRIVE", labelFont, { knobAxis (driveKnobBounds, largeKnob).x, labelRow }) },
        { "Ferrowind", textPath ("Ferrowind", nameFont, { centreX, 289.0f }) },
        { "OVERDRIVE", textPath ("OVERDRIVE", kindFont, { centreX, 324.0f }) },
    };
}

std::vector<PrintedLabel> railLabels()
{
    const auto captionFont = artFont ("DejaVu Sans", "Condensed Bold", 9.0f, 0.14f);
    const auto positionFont = artFont ("DejaVu Sans", "Condensed Bold", 7.5f, 0.08f);
    constexpr float captionRow = 9.0f;
    constexpr float positionRow = 45.5f;
    // The conversion to float comes before the halving, so an odd width keeps its half pixel.
    const auto centreOf = [] (const ControlBounds& b) { return static_cast<float> (b.x) + static_cast<float> (b.width) * 0.5f; };
    // The two escaped bytes are a middle dot in UTF-8, which the wrapper tells String to decode.
    // The space after them also ends the hex escape, which would otherwise swallow a following
    // letter from A to F.
    const juce::String monoStereo = juce::CharPointer_UTF8 ("MONO \xc2\xb7 STEREO");
    const juce::String lowHigh = juce::CharPointer_UTF8 ("LOW \xc2\xb7 HIGH");

    return {
        { "MODE", textPath ("MODE", captionFont, { centreOf (stereoToggleBounds), captionRow }) },
        { "INPUT GAIN", textPath ("INPUT GAIN", captionFont, { centreOf (inputGainBounds), captionRow }) },
        { "QUALITY", textPath ("QUALITY", captionFont, { centreOf (qualitySwitchBounds), captionRow }) },
        { monoStereo, textPath (monoStereo, positionFont, { centreOf (stereoToggleBounds), positionRow }) },
        { lowHigh, textPath (lowHigh, positionFont, { centreOf (qualitySwitchBounds), positionRow }) },
    };
}

void drawPedalPrint (juce::Graphics& g)
{
    // One colour serves all the print below. The border, 11 pixels in and 1.1 thick, starts at
    // 10.45 and so lies on the flat face just past the 10 pixel bevel.
    g.setColour (inkColour);

    // Pinstripe border.
    g.drawRoundedRectangle (pedalBox.reduced (11.0f), 10.0f, 1.1f);

    // Scales around the knobs.
    drawKnobScale (g, knobAxis (levelKnobBounds, largeKnob), largeKnob, 3.0f, 4.5f, 1.2f);
    drawKnobScale (g, knobAxis (driveKnobBounds, largeKnob), largeKnob, 3.0f, 4.5f, 1.2f);
    drawKnobScale (g, knobAxis (toneKnobBounds, smallKnob), smallKnob, 2.2f, 3.4f, 1.0f);

    for (const auto& label : pedalLabels())
        g.fillPath (label.outline);

    // The name's swash.
    const float centreX = pedalBox.getCentreX();
    // The swash runs between the name and the line under it, and its control points alternate in
    // height to give a shallow wave.
    g.fillPath (taperedStroke ({ centreX - 78.0f, 311.0f }, { centreX - 30.0f, 304.0f }, { centreX + 30.0f, 313.0f },
                              { centreX + 80.0f, 303.0f }, 2.2f));
}

void drawRailPrint (juce::Graphics& g)
{
    g.setColour (railInkColour);
    for (const auto& label : railLabels())
        g.fillPath (label.outline);
}

/** The input-gain bar lies in a plain recessed track: the bar draws itself over it, black from
    the left up to the value, with its value box on top. */
void drawGainTrack (Surface& surface)
{
    const auto track = inputGainBounds.toFloat();
    const auto recess = track.expanded (1.5f);
    // The extra pixel around the recess leaves room for its antialiased edge.
    surface.shade (recess.expanded (1.0f), [recess, track] (float x, float y) -> Rgba {
        if (track.contains (x, y))
            return opaque (0.185f, 0.19f, 0.205f);
        const float d = roundedRectDistance (x, y, recess, 1.5f);
        const float cover = coverageFromDistance (d);
        if (cover <= 0.0f)
            return {};
        // The recess's lower edge catches the light, its upper edge lies in shadow.
        const float lower = smoothStep (track.getCentreY(), recess.getBottom(), y);
        // The rim goes from 0.04 in its upper half to 0.26 at the bottom edge.
        const float lum = 0.04f + 0.22f * lower;
        return withCoverage (opaque (lum, lum, lum * 1.05f), cover);
    });
}

} // namespace

std::vector<PrintedLabel> printedLabels()
{
    auto labels = pedalLabels();
    // The temporary list lives until the loop ends, so its labels can be moved out.
    for (auto& label : railLabels())
        labels.push_back (std::move (label));
    return labels;
}

juce::Image renderBackground()
{
    Surface surface (windowWidth, windowHeight);
    surface.shade (surroundPixel);

    juce::Path pedal;
    pedal.addRoundedRectangle (pedalBox, pedalCorner);
    const auto farCast = shadowOffset (9.0f);
    // Both shadows go down before the pedal, which then hides the part beneath it; the wide one is
    // first and the tight one darkens the area next to the outline.
    surface.shadow (pedal, farCast.x, farCast.y, 8.0f, { 0.0f, 0.0f, 0.0f, 0.75f });
    const auto nearCast = shadowOffset (1.5f);
    surface.shadow (pedal, nearCast.x, nearCast.y, 1.8f, { 0.0f, 0.0f, 0.0f, 0.6f });
    surface.shade (pedalBox.expanded (1.0f), pedalPixel);
    surface.draw (drawPedalPrint);

    // The screws sit at x = 67 and 302 and y = 80 and 450, inside the pinstripe. Their slot angles
    // differ so that they don't look copied.
    const float inset = 20.0f;
    drawScrew (surface, { pedalBox.getX() + inset, pedalBox.getY() + inset }, 4.5f, 0.35f);
    drawScrew (surface, { pedalBox.getRight() - inset, pedalBox.getY() + inset }, 4.5f, 1.1f);
    drawScrew (surface, { pedalBox.getX() + inset, pedalBox.getBottom() - inset }, 4.5f, 0.8f);
    drawScrew (surface, { pedalBox.getRight() - inset, pedalBox.getBottom() - inset }, 4.5f, 0.15f);

    juce::Path rail;
    rail.addRoundedRectangle (railBox, railCorner);
    const auto railCast = shadowOffset (4.0f);
    // Drawn after the finished pedal, so that the rail's shadow can fall across it.
    surface.shadow (rail, railCast.x, railCast.y, 3.0f, { 0.0f, 0.0f, 0.0f, 0.7f });
    surface.shade (railBox.expanded (1.0f), railPixel);
    drawGainTrack (surface);
    surface.draw (drawRailPrint);
    // Halfway down the visible 54 pixels of the rail and 16 pixels from either side of the 370
    // pixel window.
    drawScrew (surface, { 16.0f, 27.0f }, 3.6f, 0.6f);
    drawScrew (surface, { 354.0f, 27.0f }, 3.6f, 1.25f);

    return surface.toImage();
}

} // namespace ferrowind::art
