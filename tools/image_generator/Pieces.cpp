/*
 * Provides a fade curve, fonts, centred text outlines and a shaded screw head. Fonts made by
 * artFont feed textPath, which returns geometry rather than pixels, while drawScrew paints
 * straight onto the Surface it is given. The screw is layered from the bottom up: cast shadow
 * first, then countersink and head together in one shader call.
 */
#include "Artwork.h"

#include <cmath>

namespace ferrowind::art
{

// The edges must differ, since their difference is the divisor. They may come in falling order,
// which turns the curve round: from 0 to -0.7, x = -0.35 gives t = 0.5 and a result of 0.5.
float smoothStep (float edge0, float edge1, float x)
{
    const float t = std::clamp ((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

juce::Font artFont (const juce::String& family, const juce::String& style, float height, float extraKerning)
{
    juce::Font font (family, style, height);
    font.setExtraKerningFactor (extraKerning);
    return font;
}

std::vector<FontUse> fontsUsed()
{
    return { { "DejaVu Sans", "Condensed Bold" }, { "DejaVu Serif", "Condensed Bold Italic" } };
}

juce::Path textPath (const juce::String& text, const juce::Font& font, juce::Point<float> centre)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    // Centres on the bounds of the outline, not on baseline or advance width, so a descender moves
    // the text up a little.
    const auto bounds = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (centre.x - bounds.getCentreX(), centre.y - bounds.getCentreY()));
    return path;
}

void drawScrew (Surface& surface, juce::Point<float> centre, float radius, float slotAngle)
{
    juce::Path head;
    head.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
    const auto cast = shadowOffset (radius * 0.12f);
    surface.shadow (head, cast.x, cast.y, radius * 0.12f, { 0.0f, 0.0f, 0.0f, 0.55f });

    const float cosA = std::cos (slotAngle);
    const float sinA = std::sin (slotAngle);
    const Vec3 light = lightDirection();

    // The margin must hold the countersink, which fades out 0.825 pixels beyond the radius: the
    // 0.7 gap plus half a supersampled pixel.
    surface.shade (head.getBounds().expanded (1.5f), [=] (float x, float y) -> Rgba {
        const float dx = x - centre.x;
        const float dy = y - centre.y;
        const float r = std::sqrt (dx * dx + dy * dy);

        // The countersink: a dark gap just outside the head.
        const float sinkCover = coverageFromDistance (r - radius - 0.7f);
        const float headCover = coverageFromDistance (r - radius);
        if (sinkCover <= 0.0f)
            return {};

        const Rgba gap { 0.0f, 0.0f, 0.0f, 0.55f * sinkCover };
        if (headCover <= 0.0f)
            return gap;

        const float rn = r / radius;
        // At the exact centre there is no direction to lean in; zero keeps the normal upright and
        // avoids dividing by zero.
        const float ox = r > 0.0f ? dx / r : 0.0f;
        const float oy = r > 0.0f ? dy / r : 0.0f;
        // A shallow dome with a steep rim: the lean is 0.275 at half the radius and 1.45 at the
        // edge.
        const float lean = 0.55f * rn + 0.9f * smoothStep (0.85f, 1.0f, rn);
        const Vec3 n = normalised ({ ox * lean, oy * lean, 1.0f });
        float lum = 0.30f + 0.30f * diffuse (n) + 0.55f * specular (n, 35.0f);

        // Cross slot: two bars turned by slotAngle; its far wall catches the light.
        const float u = dx * cosA + dy * sinA;
        const float v = -dx * sinA + dy * cosA;
        const float halfWidth = 0.17f * radius;
        const float halfLength = 0.72f * radius;
        // Signed distance to a bar centred on the origin. With radius 10 the half sizes are 7.2
        // and 1.7, so (9.2, 0) gives 2 and the centre gives -1.7.
        const auto barDistance = [&] (float a, float b) {
            const float qa = std::abs (a) - halfLength;
            const float qb = std::abs (b) - halfWidth;
            return std::sqrt (std::max (qa, 0.0f) * std::max (qa, 0.0f) + std::max (qb, 0.0f) * std::max (qb, 0.0f))
                   + std::min (std::max (qa, qb), 0.0f);
        };
        // Swapping the arguments gives the bar at right angles; the smaller distance joins the two
        // into a cross.
        const float slot = std::min (barDistance (u, v), barDistance (v, u));
        const float slotCover = coverageFromDistance (slot);
        if (slotCover > 0.0f)
        {
            const float farWall = std::clamp ((dx * -light.x + dy * -light.y) / radius, 0.0f, 1.0f);
            const float inside = 0.07f + 0.22f * farWall;
            lum = lum * (1.0f - slotCover) + inside * slotCover;
        }

        const Rgba steel = opaque (lum * 0.97f, lum * 0.98f, std::min (1.0f, lum * 1.02f));
        return over (withCoverage (steel, headCover), gap);
    });
}

} // namespace ferrowind::art
