#include "Artwork.h"

#include <cmath>

namespace ferrowind::art
{

namespace
{

/** Polished metal, by what it mirrors: a viewer looking straight down sees, in a surface of
    normal n, the direction r = 2 (n.z) n - (0, 0, 1). Above lies a soft bright ceiling, at the
    horizon a dark room, below it the dim bench; the key light is a bright spot. */
float chrome (Vec3 n)
{
    const Vec3 r { 2.0f * n.z * n.x, 2.0f * n.z * n.y, 2.0f * n.z * n.z - 1.0f };
    const float toLight = std::max (0.0f, dot (r, lightDirection()));
    const float ceiling = 0.50f * smoothStep (0.15f, 0.95f, r.z);
    const float bench = 0.10f * smoothStep (0.0f, -0.7f, r.z);
    return 0.07f + ceiling + bench + 0.30f * std::pow (toLight, 4.0f) + 0.85f * std::pow (toLight, 40.0f);
}

Rgba steelColour (float lum)
{
    return opaque (std::min (1.0f, lum * 0.97f), std::min (1.0f, lum * 0.99f), std::min (1.0f, lum * 1.03f));
}

/** Distance to a regular hexagon with inscribed radius a, flats at left and right, turned by
    angle (radians); negative inside. */
float hexagonDistance (float x, float y, float a, float angle)
{
    const float c = std::cos (angle);
    const float s = std::sin (angle);
    const float u = x * c + y * s;
    const float v = -x * s + y * c;
    constexpr float k = 0.8660254f;
    return std::max ({ std::abs (u), std::abs (0.5f * u + k * v), std::abs (0.5f * u - k * v) }) - a;
}

juce::Path circle (juce::Point<float> centre, float radius)
{
    juce::Path path;
    path.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
    return path;
}

//==============================================================================
// Footswitch: a stomp switch seen from above — a washer, a hex nut on a threaded bushing, and
// the plunger's cap. Held down, the cap sinks into the bushing: it stands lower, so its side no
// longer shows, its shadow draws in under it and it catches less light.

constexpr float washerRadius = 27.0f;
constexpr float nutInscribedRadius = 19.0f;
constexpr float nutFaceRadius = 17.0f;
constexpr float nutAngle = 0.14f;
constexpr float bushingRadius = 13.0f;
constexpr float capRadius = 10.8f;

Rgba washerPixel (float dx, float dy)
{
    const float r = std::sqrt (dx * dx + dy * dy);
    const float cover = coverageFromDistance (r - washerRadius);
    if (cover <= 0.0f)
        return {};

    const float ox = r > 0.0f ? dx / r : 0.0f;
    const float oy = r > 0.0f ? dy / r : 0.0f;
    const float lean = 1.1f * smoothStep (washerRadius - 2.0f, washerRadius, r);
    const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
    // Blackened steel with a fine grain, a dark ring that sets off the bright nut.
    const float grain = 0.03f * valueNoise (dx * 1.5f, dy * 1.5f, 5u);
    const float lum = 0.16f + 0.10f * diffuse (n) + 0.45f * specular (n, 30.0f) + grain;
    return withCoverage (steelColour (lum), cover);
}

Rgba nutPixel (float dx, float dy)
{
    const float hex = hexagonDistance (dx, dy, nutInscribedRadius, nutAngle);
    const float cover = coverageFromDistance (hex);
    if (cover <= 0.0f)
        return {};

    const float r = std::sqrt (dx * dx + dy * dy);
    const float ox = r > 0.0f ? dx / r : 0.0f;
    const float oy = r > 0.0f ? dy / r : 0.0f;

    float lum;
    if (r < bushingRadius)
    {
        // The bushing's thread, between the nut and the cap.
        const float thread = 0.5f + 0.5f * std::sin (r * 2.0f * juce::MathConstants<float>::pi / 0.75f);
        const Vec3 n = normalised ({ ox * 0.6f * (thread - 0.5f), oy * 0.6f * (thread - 0.5f), 1.0f });
        lum = 0.7f * chrome (n) * (0.55f + 0.45f * thread);
    }
    else
    {
        // Turned top face inside the chamfer circle, chamfered corners outside it. The turning
        // marks are circles, so the face shows a streak of light along the light's azimuth.
        const float chamfer = smoothStep (nutFaceRadius - 0.3f, nutFaceRadius + 0.3f, r);
        const float inner = smoothStep (bushingRadius + 0.8f, bushingRadius, r);
        const float lean = 0.5f * chamfer + 0.7f * inner;
        const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
        const Vec3 l = lightDirection();
        const float lxy = std::sqrt (l.x * l.x + l.y * l.y);
        const float along = std::abs (ox * l.x / lxy + oy * l.y / lxy);
        const float rings = 0.04f * valueNoise (r * 8.0f, 0.5f, 23u);
        const float face = 0.30f + 0.38f * std::pow (along, 3.0f) + rings + 0.6f * specular (n, 40.0f);
        const float facet = 1.25f * chrome (n) * (0.45f + 0.55f * diffuse (n));
        // The nut's upright sides show as a dark line round its outline.
        const float outline = 0.45f + 0.55f * smoothStep (0.0f, 0.9f, -hex);
        lum = (face * (1.0f - chamfer) * (1.0f - inner) + facet * std::max (chamfer, inner)) * outline;
    }
    return withCoverage (steelColour (lum), cover);
}

/** The plunger's cap: a cylinder whose top stands `lift` pixels above the nut (seen slightly
    from the front, so its side shows as a crescent below the top), with a flat grooved top and a
    rounded edge. */
Rgba capPixel (float dx, float dy, float radius, float lift, float brightness)
{
    const float topY = dy + lift;
    const float rTop = std::sqrt (dx * dx + topY * topY);
    const float topCover = coverageFromDistance (rTop - radius);

    // The side: covered by the circle swept from the base up to the top.
    const float sweptY = std::clamp (dy, -lift, 0.0f);
    const float rSide = std::sqrt (dx * dx + (dy - sweptY) * (dy - sweptY));
    const float sideCover = coverageFromDistance (rSide - radius);
    if (sideCover <= 0.0f && topCover <= 0.0f)
        return {};

    const float sx = rSide > 0.0f ? dx / rSide : 0.0f;
    const float sideLum = 0.55f * chrome (normalised ({ sx, 0.8f, 0.35f })) + 0.05f;
    Rgba colour = withCoverage (steelColour (sideLum * brightness), sideCover);

    if (topCover > 0.0f)
    {
        const float rn = rTop / radius;
        const float ox = rTop > 0.0f ? dx / rTop : 0.0f;
        const float oy = rTop > 0.0f ? topY / rTop : 0.0f;
        const float edge = smoothStep (0.68f, 1.0f, rn);
        const float lean = 0.22f * rn + 1.6f * edge * edge;
        const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
        const float grooves = rn < 0.66f ? 0.06f * std::sin (rTop * 2.0f * juce::MathConstants<float>::pi / 0.9f) : 0.0f;
        const float lum = (chrome (n) + grooves) * brightness;
        colour = over (withCoverage (steelColour (lum), topCover), colour);
    }
    return colour;
}

juce::Image footswitchFrame (bool pressed)
{
    Surface surface (footswitchBounds.width, footswitchBounds.height);
    const auto c = footswitchCentre;
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (surface.width()), static_cast<float> (surface.height()));

    const auto washerCast = shadowOffset (1.6f);
    surface.shadow (circle (c, washerRadius), washerCast.x, washerCast.y, 1.6f, { 0.0f, 0.0f, 0.0f, 0.6f });
    surface.shade (area, [c] (float x, float y) { return washerPixel (x - c.x, y - c.y); });

    juce::Path nut;
    for (int i = 0; i < 6; ++i)
    {
        const float a = nutAngle + juce::MathConstants<float>::pi / 6.0f + static_cast<float> (i) * juce::MathConstants<float>::pi / 3.0f;
        const float corner = nutInscribedRadius / 0.8660254f;
        const juce::Point<float> p (c.x + corner * std::cos (a), c.y + corner * std::sin (a));
        if (i == 0)
            nut.startNewSubPath (p);
        else
            nut.lineTo (p);
    }
    nut.closeSubPath();
    const auto nutCast = shadowOffset (3.0f);
    surface.shadow (nut, nutCast.x, nutCast.y, 1.3f, { 0.0f, 0.0f, 0.0f, 0.55f });
    surface.shade (area, [c] (float x, float y) { return nutPixel (x - c.x, y - c.y); });

    // Held down, the cap sits deep in the bushing: smaller (further away), darker, ringed by the
    // bushing's shadow; released, it stands proud with its side showing and casts a long shadow.
    const float lift = pressed ? 0.3f : 2.2f;
    const float radius = pressed ? capRadius * 0.90f : capRadius;
    if (pressed)
        surface.shadow (circle (c, radius + 0.6f), 0.0f, 0.0f, 1.0f, { 0.0f, 0.0f, 0.0f, 0.8f });
    const auto capCast = shadowOffset (pressed ? 0.8f : 4.0f);
    surface.shadow (circle (c, radius), capCast.x, capCast.y, pressed ? 0.7f : 1.4f, { 0.0f, 0.0f, 0.0f, pressed ? 0.7f : 0.6f });
    surface.shade (area, [c, lift, radius, pressed] (float x, float y) {
        return capPixel (x - c.x, y - c.y, radius, lift, pressed ? 0.74f : 1.0f);
    });

    return surface.toImage();
}

//==============================================================================
// LED: a domed lens in a polished bezel. Lit, the lens glows from a hot core and throws light
// onto the panel around the bezel.

constexpr float ledBezelRadius = 7.6f;
constexpr float ledLensRadius = 5.0f;

Rgba ledPixel (float dx, float dy, bool lit)
{
    const float r = std::sqrt (dx * dx + dy * dy);
    const float cover = coverageFromDistance (r - ledBezelRadius);
    if (cover <= 0.0f)
        return {};

    const float ox = r > 0.0f ? dx / r : 0.0f;
    const float oy = r > 0.0f ? dy / r : 0.0f;

    if (r >= ledLensRadius)
    {
        // Bezel: a rounded ring, its cross-section a half circle.
        const float t = std::clamp ((r - (ledLensRadius + ledBezelRadius) * 0.5f) / ((ledBezelRadius - ledLensRadius) * 0.5f), -1.0f, 1.0f);
        const float lean = t / std::sqrt (std::max (0.05f, 1.0f - t * t)) * 0.8f;
        const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
        float lum = chrome (n);
        Rgba bezel = steelColour (lum);
        if (lit)
        {
            // The lens lights the inner wall of the bezel.
            const float spill = 0.55f * (1.0f - smoothStep (ledLensRadius, ledLensRadius + 1.6f, r));
            bezel = over ({ 1.0f * spill, 0.22f * spill, 0.10f * spill, spill }, bezel);
        }
        return withCoverage (bezel, cover);
    }

    const float rn = r / ledLensRadius;
    const float lean = 0.9f * rn;
    const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
    const float gloss = specular (n, 60.0f);

    Rgba lens;
    if (lit)
    {
        const float core = 1.0f - smoothStep (0.0f, 0.75f, rn);
        lens = mix (opaque (0.98f, 0.16f, 0.06f), opaque (1.0f, 0.86f, 0.66f), core);
        lens = shaded (lens, 1.0f - 0.25f * smoothStep (0.7f, 1.0f, rn));
    }
    else
    {
        // Dark red glass with the reflector faintly visible under it.
        const float reflector = 0.5f + 0.5f * std::cos (rn * 7.0f);
        const float lum = 0.20f + 0.18f * diffuse (n) + 0.05f * reflector;
        lens = opaque (0.55f * lum, 0.07f * lum, 0.05f * lum);
    }
    lens = over ({ 0.9f * gloss, 0.9f * gloss, 0.9f * gloss, 0.9f * gloss }, lens);
    // A thin dark line where the lens meets the bezel.
    lens = shaded (lens, 1.0f - 0.5f * smoothStep (0.86f, 1.0f, rn));
    return withCoverage (lens, cover);
}

juce::Image ledFrame (bool lit)
{
    Surface surface (ledBounds.width, ledBounds.height);
    const auto c = ledCentre;
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (surface.width()), static_cast<float> (surface.height()));

    if (lit)
    {
        // The glow on the panel: a soft falloff that reaches zero before the frame's edge.
        surface.shade (area, [c] (float x, float y) -> Rgba {
            const float r = std::sqrt ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y));
            const float a = 0.80f * std::exp (-(r - ledBezelRadius) / 5.0f) * (1.0f - smoothStep (14.0f, 21.5f, r));
            const float k = std::clamp (a, 0.0f, 0.80f);
            return { 1.0f * k, 0.40f * k, 0.18f * k, k };
        });
    }

    const auto cast = shadowOffset (1.4f);
    surface.shadow (circle (c, ledBezelRadius), cast.x, cast.y, 1.0f, { 0.0f, 0.0f, 0.0f, lit ? 0.45f : 0.6f });
    surface.shade (area, [c, lit] (float x, float y) { return ledPixel (x - c.x, y - c.y, lit); });

    if (lit)
    {
        // A faint bloom over the bezel, as a lit LED looks to the eye.
        surface.shade (area, [c] (float x, float y) -> Rgba {
            const float r = std::sqrt ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y));
            const float k = 0.22f * (1.0f - smoothStep (ledLensRadius - 1.0f, ledBezelRadius + 2.5f, r));
            return { 1.0f * k, 0.45f * k, 0.3f * k, k };
        });
    }
    return surface.toImage();
}

//==============================================================================
// Slide switch: a dark steel plate with a slot, and a ridged ivory lever that slides from one
// end of the slot to the other.

Rgba plateBevelPixel (float x, float y, juce::Rectangle<float> box, float corner, float bevel, float lum0, float specularWeight)
{
    const float d = roundedRectDistance (x, y, box, corner);
    const float cover = coverageFromDistance (d);
    if (cover <= 0.0f)
        return {};

    const auto o = roundedRectNormal (x, y, box, corner);
    const float lean = 1.2f * (1.0f - smoothStep (0.0f, bevel, -d));
    const Vec3 n = normalised ({ o.x * lean, o.y * lean, 1.0f });
    const float lum = lum0 * (0.45f + 0.7f * diffuse (n)) + specularWeight * specular (n, 30.0f);
    return withCoverage (steelColour (lum), cover);
}

juce::Image slideSwitchFrame (int width, int height, bool right)
{
    Surface surface (width, height);
    const float w = static_cast<float> (width);
    const float h = static_cast<float> (height);
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);

    const juce::Rectangle<float> plate (1.0f, 3.5f, w - 3.5f, h - 7.5f);
    const juce::Rectangle<float> slot (plate.reduced (3.0f, 4.0f));
    // The lever travels a whole number of pixels, so its grooves fall on the same pixel phase
    // in both frames.
    const float leverWidth = std::round (w * 0.40f);
    const float travel = std::round (plate.getWidth() - 3.0f - leverWidth);
    const juce::Rectangle<float> lever (plate.getX() + 1.5f + (right ? travel : 0.0f), plate.getY() + 0.5f, leverWidth,
                                        plate.getHeight() - 1.0f);

    juce::Path plateShape;
    plateShape.addRoundedRectangle (plate, 3.0f);
    const auto plateCast = shadowOffset (1.4f);
    surface.shadow (plateShape, plateCast.x, plateCast.y, 0.9f, { 0.0f, 0.0f, 0.0f, 0.55f });
    surface.shade (area, [plate] (float x, float y) { return plateBevelPixel (x, y, plate, 3.0f, 1.5f, 0.26f, 0.45f); });

    surface.shade (area, [slot] (float x, float y) -> Rgba {
        const float d = roundedRectDistance (x, y, slot, 2.0f);
        const float cover = coverageFromDistance (d);
        if (cover <= 0.0f)
            return {};
        // Deeper in shadow under the slot's upper edge.
        const float lum = 0.015f + 0.05f * smoothStep (slot.getY(), slot.getBottom(), y) * smoothStep (0.0f, 1.5f, -d);
        return withCoverage (opaque (lum, lum, lum), cover);
    });

    juce::Path leverShape;
    leverShape.addRoundedRectangle (lever, 2.5f);
    const auto leverCast = shadowOffset (2.2f);
    surface.shadow (leverShape, leverCast.x, leverCast.y, 0.9f, { 0.0f, 0.0f, 0.0f, 0.6f });

    surface.shade (area, [lever] (float x, float y) -> Rgba {
        const float d = roundedRectDistance (x, y, lever, 2.5f);
        const float cover = coverageFromDistance (d);
        if (cover <= 0.0f)
            return {};
        const auto o = roundedRectNormal (x, y, lever, 2.5f);
        const float lean = 1.3f * (1.0f - smoothStep (0.0f, 2.0f, -d));
        const Vec3 n = normalised ({ o.x * lean, o.y * lean, 1.0f });
        // Four grip grooves across the lever's middle, one pixel apart from each other's
        // highlight: each a dark line with a lit edge on its far side.
        float grooves = 1.0f;
        const float localX = x - lever.getCentreX();
        const float inBand = 1.0f - smoothStep (lever.getHeight() * 0.26f, lever.getHeight() * 0.34f, std::abs (y - lever.getCentreY()));
        for (const float g : { -3.0f, -1.0f, 1.0f, 3.0f })
        {
            const float dark = std::exp (-((localX - g) * (localX - g)) / (0.35f * 0.35f));
            const float lit = std::exp (-((localX - g - 0.7f) * (localX - g - 0.7f)) / (0.3f * 0.3f));
            grooves *= 1.0f - inBand * (0.45f * dark - 0.12f * lit);
        }
        const float lum = (0.30f + 0.62f * diffuse (n)) * grooves;
        const float gloss = 0.22f * specular (n, 25.0f);
        return withCoverage (opaque (std::min (1.0f, 0.93f * lum + gloss), std::min (1.0f, 0.90f * lum + gloss),
                                     std::min (1.0f, 0.82f * lum + gloss)),
                             cover);
    });

    return surface.toImage();
}

} // namespace

juce::Image renderFootswitchStrip()
{
    return stackFrames ({ footswitchFrame (false), footswitchFrame (true) });
}

juce::Image renderLedStrip()
{
    return stackFrames ({ ledFrame (false), ledFrame (true) });
}

juce::Image renderSlideSwitchStrip (int width, int frameHeight)
{
    return stackFrames ({ slideSwitchFrame (width, frameHeight, false), slideSwitchFrame (width, frameHeight, true) });
}

} // namespace ferrowind::art
