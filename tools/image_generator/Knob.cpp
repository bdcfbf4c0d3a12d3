#include "Artwork.h"

#include <cmath>

namespace ferrowind::art
{

namespace
{

/** A black knob with a knurled skirt, a flat top ring carrying the painted pointer, and a spun
    metal insert. Light is fixed in screen space; only the pointer and the knurling turn with the
    knob, so the highlights stay put while the knob rotates. Radii are fractions of the skirt's
    outer radius. */
struct KnobPainter
{
    KnobShape shape;
    KnobCap cap;
    float rotation = 0.0f; ///< radians, clockwise from straight up

    static constexpr float skirtStart = 0.80f;
    static constexpr float chamferStart = 0.77f;
    static constexpr float capEdge = 0.52f;
    static constexpr float pointerStart = 0.56f;
    static constexpr float pointerEnd = 0.96f;

    int ridgeCount() const { return static_cast<int> (std::lround (shape.radius * 1.5f)); }

    Rgba operator() (float x, float y) const
    {
        const float radius = shape.radius;
        const float dx = x - shape.centre.x;
        const float dy = y - shape.centre.y;
        const float r = std::sqrt (dx * dx + dy * dy);
        const float edgeCover = coverageFromDistance (r - radius);
        if (edgeCover <= 0.0f)
            return {};

        const float rn = r / radius;
        const float ox = r > 0.0f ? dx / r : 0.0f;
        const float oy = r > 0.0f ? dy / r : -1.0f;
        // Clockwise tangent (screen y points down).
        const float tx = -oy;
        const float ty = ox;
        const float screenAngle = std::atan2 (dx, -dy);
        const float localAngle = screenAngle - rotation;

        Vec3 n { 0.0f, 0.0f, 1.0f };
        Rgba surface;

        if (rn >= skirtStart)
        {
            // Knurled skirt: a cone falling away outwards, rounding over at the rim, with ridges
            // that tilt the surface to either side of each tooth.
            const float t = (rn - skirtStart) / (1.0f - skirtStart);
            const float cone = 0.45f + 0.95f * smoothStep (0.7f, 1.0f, t);
            const float phase = static_cast<float> (ridgeCount()) * localAngle;
            const float ridgeSlope = 0.65f * std::sin (phase);
            const float lean = std::tan (cone);
            n = normalised ({ ox * lean + tx * ridgeSlope, oy * lean + ty * ridgeSlope, 1.0f });
            const float valley = 0.70f + 0.30f * (0.5f + 0.5f * std::cos (phase));
            const float lum = (0.070f * (0.30f + 0.95f * diffuse (n)) + 0.32f * specular (n, 18.0f)) * valley;
            surface = opaque (lum, lum, lum * 1.03f);
        }
        else if (rn >= chamferStart)
        {
            n = normalised ({ ox * 0.8f, oy * 0.8f, 1.0f });
            const float lum = 0.085f * (0.30f + 0.95f * diffuse (n)) + 0.40f * specular (n, 30.0f);
            surface = opaque (lum, lum, lum * 1.03f);
        }
        else if (rn >= capEdge)
        {
            // Satin black top ring, very slightly domed; a broad soft sheen towards the light.
            n = normalised ({ ox * 0.10f * rn, oy * 0.10f * rn, 1.0f });
            const float lum = 0.080f * (0.45f + 0.6f * diffuse (n)) + 0.10f * specular (n, 6.0f);
            surface = opaque (lum, lum, lum * 1.03f);
        }
        else
        {
            // Spun metal insert, slightly dished, its bevelled rim catching the light. The spun
            // grooves are circles, so their streak of light (along the light's azimuth) and the
            // ring pattern do not turn with the knob.
            const float rim = smoothStep (capEdge - 0.08f, capEdge, rn);
            const float dish = -0.08f * rn / capEdge;
            const float lean = dish + 0.9f * rim;
            n = normalised ({ ox * lean, oy * lean, 1.0f });

            const Vec3 l = lightDirection();
            const float lxy = std::sqrt (l.x * l.x + l.y * l.y);
            const float along = std::abs (ox * l.x / lxy + oy * l.y / lxy);
            const bool copper = cap == KnobCap::copper;
            const float streak = (copper ? 0.45f : 0.30f) * std::pow (along, 6.0f) * (1.0f - rim);
            const float rings = 0.045f * valueNoise (r * 9.0f, 0.5f, cap == KnobCap::copper ? 17u : 11u);
            const float groove = 1.0f - 0.65f * smoothStep (capEdge - 0.035f, capEdge - 0.005f, rn);
            float lum = ((copper ? 0.38f : 0.50f) + 0.22f * diffuse (n) + streak + rings) * groove + 0.35f * specular (n, 40.0f);
            lum *= 1.0f - 0.5f * (1.0f - smoothStep (0.0f, 0.05f, rn)); // the spinning centre's dimple

            if (copper)
            {
                // Copper darkens to brown in its shadows and pales towards its highlights.
                const Rgba dark = opaque (0.30f, 0.13f, 0.07f);
                const Rgba mid = opaque (0.80f, 0.46f, 0.29f);
                const Rgba bright = opaque (1.0f, 0.86f, 0.74f);
                surface = lum < 0.6f ? mix (dark, mid, std::max (0.0f, lum) / 0.6f)
                                     : mix (mid, bright, std::min (1.0f, (lum - 0.6f) / 0.45f));
            }
            else
                surface = opaque (lum * 0.96f, lum * 0.97f, std::min (1.0f, lum * 1.0f));
        }

        // Painted pointer from the insert out over the skirt; the paint takes the light of the
        // surface it is on.
        const float ux = std::sin (rotation);
        const float uy = -std::cos (rotation);
        const float along = dx * ux + dy * uy;
        const float across = dx * -uy + dy * ux;
        const float clamped = std::clamp (along, pointerStart * radius, pointerEnd * radius);
        const float halfWidth = 0.055f * radius;
        const float distance = std::sqrt ((along - clamped) * (along - clamped) + across * across) - halfWidth;
        const float paintCover = coverageFromDistance (distance) * (1.0f - smoothStep (0.985f, 1.0f, rn));
        if (paintCover > 0.0f)
        {
            const float lum = 0.45f + 0.55f * diffuse (n);
            const float gloss = 0.25f * specular (n, 20.0f);
            const Rgba paint = opaque (std::min (1.0f, 0.95f * lum + gloss), std::min (1.0f, 0.91f * lum + gloss),
                                       std::min (1.0f, 0.82f * lum + gloss));
            surface = mix (surface, paint, paintCover);
        }

        return withCoverage (surface, edgeCover);
    }
};

} // namespace

juce::Image renderKnobStrip (const KnobShape& shape, KnobCap cap, int frameWidth, int frameHeight)
{
    const float radius = shape.radius;
    juce::Path disc;
    disc.addEllipse (shape.centre.x - radius, shape.centre.y - radius, radius * 2.0f, radius * 2.0f);

    // The knob stands about a sixth of its radius above the panel; the shadow is the same in
    // every frame.
    Surface shadows (frameWidth, frameHeight);
    const auto cast = shadowOffset (radius * 0.16f);
    shadows.shadow (disc, cast.x, cast.y, radius * 0.11f, { 0.0f, 0.0f, 0.0f, 0.62f });
    shadows.shadow (disc, cast.x * 0.2f, cast.y * 0.2f, radius * 0.035f, { 0.0f, 0.0f, 0.0f, 0.45f });

    const auto knobBox = disc.getBounds().expanded (1.0f);
    std::vector<juce::Image> frames;
    frames.reserve (static_cast<size_t> (knobFrameCount));

    for (int frame = 0; frame < knobFrameCount; ++frame)
    {
        Surface surface = shadows;
        const KnobPainter painter { shape, cap, juce::degreesToRadians (knobAngleDegrees (frame)) };
        surface.shade (knobBox, painter);
        frames.push_back (surface.toImage());
    }

    return stackFrames (frames);
}

} // namespace ferrowind::art
