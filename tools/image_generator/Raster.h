#pragma once

// Supersampled float raster on which the editor's artwork is drawn. Every image is painted at
// `Surface::supersampling` times its final size, in premultiplied float RGBA, and box-filtered
// down to 8-bit ARGB at the end: edges, thin strokes and glyphs come out antialiased, and low-alpha
// shadows and glows keep their precision until the single final rounding.
//
// All coordinates given to a Surface are in final (1x) pixels; the surface maps them to its
// supersampled grid itself.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ferrowind::art
{

/** Premultiplied RGBA with components in 0..1 (sRGB values, no linearisation). */
struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

/** An opaque colour from unpremultiplied sRGB components in 0..1. */
Rgba opaque (float r, float g, float b);

/** rgb scaled by k (brightness), clamped to 0..1; alpha kept. Input must be opaque. */
Rgba shaded (Rgba colour, float k);

/** Linear blend a..b by t in 0..1 (premultiplied, so also blends alpha). */
Rgba mix (Rgba a, Rgba b, float t);

/** Porter-Duff "over": top composited onto bottom. */
Rgba over (Rgba top, Rgba bottom);

/** colour with its coverage (alpha and, being premultiplied, its rgb) multiplied by k. */
Rgba withCoverage (Rgba colour, float k);

/** One float channel the size of a surface's supersampled grid: masks for shadows and glows. */
struct Mask
{
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Mask (int w, int h) : width (w), height (h), values (static_cast<size_t> (w) * static_cast<size_t> (h), 0.0f) {}
    float& at (int x, int y) { return values[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)]; }
    float at (int x, int y) const { return values[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)]; }

    /** Gaussian-like blur: three box passes per axis, each of radius r, give a variance of
        r (r + 1) per axis, so r is chosen with r (r + 1) ≈ sigma². Pixels outside repeat the edge. */
    void blur (float sigmaInPixels);
};

class Surface
{
public:
    /** Final pixels per side of the supersampled grid. */
    static constexpr int supersampling = 4;

    Surface (int widthIn1x, int heightIn1x);

    int width() const { return width1x; }
    int height() const { return height1x; }

    /** Composites shader (x, y) over every supersampled pixel; x and y are the pixel centre in
        1x coordinates. Only pixels inside the clip box (1x coordinates) are visited. */
    void shade (const std::function<Rgba (float x, float y)>& shader);
    void shade (juce::Rectangle<float> clip, const std::function<Rgba (float x, float y)>& shader);

    /** Runs JUCE drawing code (in 1x coordinates) on a transparent layer and composites the
        layer over the surface: the toolkit's antialiased paths and glyphs, at the supersampled
        resolution. */
    void draw (const std::function<void (juce::Graphics&)>& painter);

    /** A mask holding the coverage of the given JUCE drawing (alpha only), in supersampled pixels. */
    Mask maskOf (const std::function<void (juce::Graphics&)>& painter) const;

    /** Composites colour through mask (coverage 0..1) over the surface. */
    void fillThrough (const Mask& mask, Rgba colour);

    /** A soft shadow of a path: the path's coverage, offset by (dx, dy), blurred by sigma (all in
        1x pixels), composited in colour (its alpha sets the strength). */
    void shadow (const juce::Path& path, float dx, float dy, float sigma, Rgba colour);

    /** Composites another surface of the same size over this one. */
    void composite (const Surface& top);

    /** Box-filters to final size and rounds to the toolkit's 8-bit premultiplied ARGB. */
    juce::Image toImage() const;

    Rgba& pixel (int x, int y) { return pixels[index (x, y)]; }
    const Rgba& pixel (int x, int y) const { return pixels[index (x, y)]; }
    int gridWidth() const { return width1x * supersampling; }
    int gridHeight() const { return height1x * supersampling; }

private:
    size_t index (int x, int y) const
    {
        return static_cast<size_t> (y) * static_cast<size_t> (gridWidth()) + static_cast<size_t> (x);
    }

    juce::Image drawOnLayer (const std::function<void (juce::Graphics&)>& painter) const;

    int width1x;
    int height1x;
    std::vector<Rgba> pixels;
};

/** Stacks frames of equal size vertically into one film strip, frame 0 at the top. */
juce::Image stackFrames (const std::vector<juce::Image>& frames);

//==============================================================================
// Deterministic noise: integer hashes, so every run and every build draws the same texture.

/** A hash of a lattice point and a seed, uniform in -1..1. */
float latticeNoise (int x, int y, std::uint32_t seed);

/** Smoothly interpolated value noise with lattice spacing 1, in -1..1. */
float valueNoise (float x, float y, std::uint32_t seed);

/** Sum of `octaves` value-noise layers, each of half the size and half the weight of the last;
    normalised to -1..1. */
float fractalNoise (float x, float y, std::uint32_t seed, int octaves);

//==============================================================================
// Shapes and light.

/** Signed distance from (x, y) to a rounded rectangle (negative inside). */
float roundedRectDistance (float x, float y, juce::Rectangle<float> box, float cornerRadius);

/** Outward unit direction of the rounded rectangle's distance field at (x, y). */
juce::Point<float> roundedRectNormal (float x, float y, juce::Rectangle<float> box, float cornerRadius);

/** Coverage of a pixel (1x coordinates) by the region where distance < 0, antialiased over one
    supersampled pixel. */
float coverageFromDistance (float distance);

struct Vec3
{
    float x, y, z;
};

Vec3 normalised (Vec3 v);
float dot (Vec3 a, Vec3 b);

/** The one light of every image: from the upper left, in front of the panel (screen y points
    down, z towards the viewer). Knob highlights, bevels and shadows all follow it. */
Vec3 lightDirection();

/** The half vector between the light and a viewer looking straight down on the panel. */
Vec3 halfVector();

/** Lambert term of normal n, scaled so that a flat surface facing the viewer gives 1. */
float diffuse (Vec3 n);

/** Blinn-Phong highlight of normal n with the given exponent. */
float specular (Vec3 n, float exponent);

/** Shadow offset per unit of height above the panel, opposite the light. */
juce::Point<float> shadowOffset (float height);

} // namespace ferrowind::art
