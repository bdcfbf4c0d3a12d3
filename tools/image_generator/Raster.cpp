/*
 * Implements the supersampled drawing surface together with the colour, noise, distance and
 * lighting functions its shaders are built from. Shaders, JUCE drawings and blurred masks are
 * blended into one premultiplied float grid with over(), so the order of calls is the stacking
 * order. toImage then averages that grid down to 8 bits without changing it, and stackFrames joins
 * finished images into a strip. The lighting functions derive from lightDirection, which keeps
 * highlights and shadows consistent.
 */
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ferrowind::art
{

Rgba opaque (float r, float g, float b)
{
    // With alpha 1, straight and premultiplied components are the same, so nothing needs
    // multiplying.
    return { r, g, b, 1.0f };
}

Rgba shaded (Rgba colour, float k)
{
    // Clamping to 1 rather than to alpha is why the input must be opaque: a brightened translucent
    // colour could end with rgb above its alpha.
    const auto clamp01 = [] (float v) { return std::clamp (v, 0.0f, 1.0f); };
    return { clamp01 (colour.r * k), clamp01 (colour.g * k), clamp01 (colour.b * k), colour.a };
}

Rgba mix (Rgba a, Rgba b, float t)
{
    const float s = 1.0f - t;
    return { a.r * s + b.r * t, a.g * s + b.g * t, a.b * s + b.b * t, a.a * s + b.a * t };
}

Rgba over (Rgba top, Rgba bottom)
{
    // Premultiplied inputs need no division. Black at alpha 0.25 over opaque white gives rgb 0.75
    // and alpha 0.25 + 0.75 = 1.
    const float keep = 1.0f - top.a;
    return { top.r + bottom.r * keep, top.g + bottom.g * keep, top.b + bottom.b * keep, top.a + bottom.a * keep };
}

Rgba withCoverage (Rgba colour, float k)
{
    return { colour.r * k, colour.g * k, colour.b * k, colour.a * k };
}

//==============================================================================
namespace
{
// One box pass of radius r along a row or column of n values spaced by stride; pixels beyond
// the ends repeat the end values.
void boxPass (float* data, int n, int stride, int r, std::vector<float>& scratch)
{
    scratch.resize (static_cast<size_t> (n));
    const auto sample = [&] (int i) { return data[static_cast<ptrdiff_t> (std::clamp (i, 0, n - 1)) * stride]; };
    const float scale = 1.0f / static_cast<float> (2 * r + 1);

    // The running sum is added to and subtracted from along the whole line; double keeps rounding
    // errors from building up.
    double sum = 0.0;
    for (int i = -r; i <= r; ++i)
        sum += sample (i);

    // Slides the window instead of summing it anew, so the cost does not grow with r. Results wait
    // in scratch because later steps still subtract original values. With r = 1, the values 0, 0,
    // 3 become 0, 1, 2, the last 3 being repeated past the end.
    for (int i = 0; i < n; ++i)
    {
        scratch[static_cast<size_t> (i)] = static_cast<float> (sum) * scale;
        sum += sample (i + r + 1) - sample (i - r);
    }

    for (int i = 0; i < n; ++i)
        data[static_cast<ptrdiff_t> (i) * stride] = scratch[static_cast<size_t> (i)];
}
} // namespace

void Mask::blur (float sigmaInPixels)
{
    // Three passes of a box of radius r have variance r (r + 1): solve for r.
    const int r = static_cast<int> (std::lround (std::sqrt (sigmaInPixels * sigmaInPixels + 0.25f) - 0.5f));
    // A sigma below about 0.87 rounds to radius 0 and leaves the mask as it is. An empty mask has
    // no first element for at() to refer to.
    if (r <= 0 || width == 0 || height == 0)
        return;

    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass)
    {
        // Rows use stride 1 and columns stride width, so one routine serves both axes.
        for (int y = 0; y < height; ++y)
            boxPass (&at (0, y), width, 1, r, scratch);
        for (int x = 0; x < width; ++x)
            boxPass (&at (x, 0), height, width, r, scratch);
    }
}

//==============================================================================
Surface::Surface (int widthIn1x, int heightIn1x)
    : width1x (widthIn1x), height1x (heightIn1x),
      pixels (static_cast<size_t> (widthIn1x * supersampling) * static_cast<size_t> (heightIn1x * supersampling))
{
}

void Surface::shade (const std::function<Rgba (float, float)>& shader)
{
    shade ({ 0.0f, 0.0f, static_cast<float> (width1x), static_cast<float> (height1x) }, shader);
}

void Surface::shade (juce::Rectangle<float> clip, const std::function<Rgba (float, float)>& shader)
{
    constexpr float step = 1.0f / static_cast<float> (supersampling);
    // Rounds outwards so partly covered grid pixels are visited, then limits to the grid. A left
    // edge at 1.1 starts at floor (4.4) = 4.
    const int x0 = std::max (0, static_cast<int> (std::floor (clip.getX() * supersampling)));
    const int y0 = std::max (0, static_cast<int> (std::floor (clip.getY() * supersampling)));
    const int x1 = std::min (gridWidth(), static_cast<int> (std::ceil (clip.getRight() * supersampling)));
    const int y1 = std::min (gridHeight(), static_cast<int> (std::ceil (clip.getBottom() * supersampling)));

    for (int y = y0; y < y1; ++y)
    {
        const float fy = (static_cast<float> (y) + 0.5f) * step;
        for (int x = x0; x < x1; ++x)
        {
            const float fx = (static_cast<float> (x) + 0.5f) * step;
            const Rgba top = shader (fx, fy);
            // Zero alpha means "leave untouched", so a shader cannot add light through rgb alone.
            if (top.a > 0.0f)
                pixel (x, y) = over (top, pixel (x, y));
        }
    }
}

juce::Image Surface::drawOnLayer (const std::function<void (juce::Graphics&)>& painter) const
{
    // A software image keeps its pixels in memory, where draw and maskOf read them directly as
    // PixelARGB.
    juce::Image layer (juce::Image::ARGB, gridWidth(), gridHeight(), true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics context before the layer is handed out.
        juce::Graphics g (layer);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (supersampling)));
        painter (g);
    }
    return layer;
}

void Surface::draw (const std::function<void (juce::Graphics&)>& painter)
{
    const juce::Image layer = drawOnLayer (painter);
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < gridHeight(); ++y)
    {
        for (int x = 0; x < gridWidth(); ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            if (p->getAlpha() == 0)
                continue;
            // PixelARGB is already premultiplied, so dividing by 255 is the whole conversion to
            // Rgba.
            const Rgba top { p->getRed() / 255.0f, p->getGreen() / 255.0f, p->getBlue() / 255.0f, p->getAlpha() / 255.0f };
            pixel (x, y) = over (top, pixel (x, y));
        }
    }
}

Mask Surface::maskOf (const std::function<void (juce::Graphics&)>& painter) const
{
    // Colour is ignored but opacity counts: a painter must use an opaque colour to reach full
    // coverage.
    const juce::Image layer = drawOnLayer (painter);
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::readOnly);

    Mask mask (gridWidth(), gridHeight());
    for (int y = 0; y < gridHeight(); ++y)
        for (int x = 0; x < gridWidth(); ++x)
            mask.at (x, y) = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() / 255.0f;
    return mask;
}

void Surface::fillThrough (const Mask& mask, Rgba colour)
{
    // The mask is indexed by grid pixel, so it must have the supersampled size, as those from
    // maskOf do.
    jassert (mask.width == gridWidth() && mask.height == gridHeight());
    for (int y = 0; y < gridHeight(); ++y)
    {
        for (int x = 0; x < gridWidth(); ++x)
        {
            const float k = std::clamp (mask.at (x, y), 0.0f, 1.0f);
            if (k > 0.0f)
                pixel (x, y) = over (withCoverage (colour, k), pixel (x, y));
        }
    }
}

void Surface::shadow (const juce::Path& path, float dx, float dy, float sigma, Rgba colour)
{
    Mask mask = maskOf ([&] (juce::Graphics& g) {
        g.setColour (juce::Colours::black);
        g.fillPath (path, juce::AffineTransform::translation (dx, dy));
    });
    // The offset was applied in 1x coordinates inside the painter, but blur counts grid pixels, so
    // sigma must be scaled here.
    mask.blur (sigma * static_cast<float> (supersampling));
    fillThrough (mask, colour);
}

void Surface::composite (const Surface& top)
{
    // Pixels are paired by flat index, which matches positions only when both surfaces have the
    // same dimensions.
    jassert (top.width1x == width1x && top.height1x == height1x);
    for (size_t i = 0; i < pixels.size(); ++i)
        if (top.pixels[i].a > 0.0f)
            pixels[i] = over (top.pixels[i], pixels[i]);
}

juce::Image Surface::toImage() const
{
    juce::Image image (juce::Image::ARGB, width1x, height1x, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    constexpr float norm = 1.0f / static_cast<float> (supersampling * supersampling);

    const auto to8 = [] (float v) { return static_cast<juce::uint8> (std::lround (std::clamp (v, 0.0f, 1.0f) * 255.0f)); };

    for (int y = 0; y < height1x; ++y)
    {
        for (int x = 0; x < width1x; ++x)
        {
            // Averaging premultiplied values lets transparent samples lower the coverage without
            // darkening the colour at edges.
            Rgba sum;
            for (int sy = 0; sy < supersampling; ++sy)
            {
                for (int sx = 0; sx < supersampling; ++sx)
                {
                    const Rgba& p = pixel (x * supersampling + sx, y * supersampling + sy);
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                    sum.a += p.a;
                }
            }

            // Premultiplied 8-bit: no component may exceed alpha.
            const juce::uint8 a = to8 (sum.a * norm);
            // Shaders may yield rgb above alpha. An average red of 1.1 with alpha 0.5 becomes 255,
            // then is held to 128.
            const auto component = [&] (float v) { return std::min (to8 (v * norm), a); };
            auto* out = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            out->setARGB (a, component (sum.r), component (sum.g), component (sum.b));
        }
    }
    return image;
}

juce::Image stackFrames (const std::vector<juce::Image>& frames)
{
    // At least one frame is required, as the first sets the size for the strip.
    jassert (! frames.empty());
    const int w = frames.front().getWidth();
    const int h = frames.front().getHeight();

    juce::Image strip (juce::Image::ARGB, w, h * static_cast<int> (frames.size()), true, juce::SoftwareImageType());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        jassert (frames[i].getWidth() == w && frames[i].getHeight() == h);
        // A straight pixel copy: drawing with the toolkit would blend and round a second time.
        const juce::Image::BitmapData src (frames[i], juce::Image::BitmapData::readOnly);
        // Opens only the band of the strip that belongs to frame i, starting at row i * h.
        juce::Image::BitmapData dst (strip, 0, static_cast<int> (i) * h, w, h, juce::Image::BitmapData::writeOnly);
        // Copies row by row because the two images may pad their lines differently. Four bytes per
        // pixel assumes ARGB frames.
        for (int y = 0; y < h; ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), static_cast<size_t> (w) * 4);
    }
    return strip;
}

//==============================================================================
float latticeNoise (int x, int y, std::uint32_t seed)
{
    // A 32-bit integer mix (lowbias32) of the point and the seed.
    std::uint32_t h = static_cast<std::uint32_t> (x) * 0x8da6b343u ^ static_cast<std::uint32_t> (y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    // Unsigned arithmetic wraps in a defined way, so negative coordinates hash the same
    // everywhere.
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // The low 24 bits fit a float exactly: 0 maps to -1, 0x800000 to 0, and the largest value to
    // just under 1.
    return static_cast<float> (h & 0xffffffu) / static_cast<float> (0x800000) - 1.0f;
}

float valueNoise (float x, float y, std::uint32_t seed)
{
    // floor, unlike a cast, rounds down below zero: -0.25 lies in cell -1 at fraction 0.75, so the
    // pattern continues across the origin.
    const float fx = std::floor (x);
    const float fy = std::floor (y);
    const int ix = static_cast<int> (fx);
    const int iy = static_cast<int> (fy);
    const auto smooth = [] (float t) { return t * t * (3.0f - 2.0f * t); };
    // The smoothed weights have zero slope at lattice points, so neighbouring cells meet without
    // visible creases.
    const float tx = smooth (x - fx);
    const float ty = smooth (y - fy);

    const float top = latticeNoise (ix, iy, seed) * (1.0f - tx) + latticeNoise (ix + 1, iy, seed) * tx;
    const float bottom = latticeNoise (ix, iy + 1, seed) * (1.0f - tx) + latticeNoise (ix + 1, iy + 1, seed) * tx;
    return top * (1.0f - ty) + bottom * ty;
}

// Needs at least one octave, as the sum is divided by the total weight. Three octaves weigh 1 +
// 0.5 + 0.25 = 1.75.
float fractalNoise (float x, float y, std::uint32_t seed, int octaves)
{
    float sum = 0.0f;
    float weight = 1.0f;
    float total = 0.0f;
    for (int i = 0; i < octaves; ++i)
    {
        // A different seed for each octave keeps the layers from repeating the same lattice values
        // at other scales.
        sum += weight * valueNoise (x, y, seed + static_cast<std::uint32_t> (i) * 101u);
        total += weight;
        x *= 2.0f;
        y *= 2.0f;
        weight *= 0.5f;
    }
    return sum / total;
}

//==============================================================================
float roundedRectDistance (float x, float y, juce::Rectangle<float> box, float cornerRadius)
{
    // Measures against the box shrunk by the corner radius, which is subtracted again at the end.
    // For a 20 by 10 box with radius 2, a point 13 right of the centre gives qx = 5, qy = -3 and a
    // distance of 5 - 2 = 3; the centre itself gives -3 - 2 = -5.
    const float qx = std::abs (x - box.getCentreX()) - (box.getWidth() * 0.5f - cornerRadius);
    const float qy = std::abs (y - box.getCentreY()) - (box.getHeight() * 0.5f - cornerRadius);
    const float ox = std::max (qx, 0.0f);
    const float oy = std::max (qy, 0.0f);
    return std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0f) - cornerRadius;
}

juce::Point<float> roundedRectNormal (float x, float y, juce::Rectangle<float> box, float cornerRadius)
{
    constexpr float h = 0.01f;
    // Central differences estimate the slope of the distance field; the step size cancels out when
    // the result is normalised.
    const float gx = roundedRectDistance (x + h, y, box, cornerRadius) - roundedRectDistance (x - h, y, box, cornerRadius);
    const float gy = roundedRectDistance (x, y + h, box, cornerRadius) - roundedRectDistance (x, y - h, box, cornerRadius);
    const float len = std::sqrt (gx * gx + gy * gy);
    // The slope vanishes where opposite sides are equally near, as at the box centre. A zero
    // direction there leaves a bevel normal upright.
    if (len <= 0.0f)
        return { 0.0f, 0.0f };
    return { gx / len, gy / len };
}

float coverageFromDistance (float distance)
{
    // Distance 0 gives half coverage; the ramp runs from 1 at -0.125 to 0 at 0.125, one
    // supersampled pixel wide.
    return std::clamp (0.5f - distance * static_cast<float> (Surface::supersampling), 0.0f, 1.0f);
}

Vec3 normalised (Vec3 v)
{
    // The vector must not be zero; callers that lean a normal keep z at 1 for this.
    const float len = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    return { v.x / len, v.y / len, v.z / len };
}

float dot (Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 lightDirection()
{
    return normalised ({ -0.5f, -0.7f, 1.0f });
}

Vec3 halfVector()
{
    const Vec3 l = lightDirection();
    // Adds the viewer's direction (0, 0, 1) to the unit light vector, then rescales to unit
    // length.
    return normalised ({ l.x, l.y, l.z + 1.0f });
}

float diffuse (Vec3 n)
{
    // A surface turned towards the light exceeds 1, up to about 1.32, so callers must allow for
    // that headroom.
    return std::max (0.0f, dot (n, lightDirection())) / lightDirection().z;
}

float specular (Vec3 n, float exponent)
{
    // The clamp keeps surfaces facing away dark; a negative base could give a highlight or NaN,
    // depending on the exponent. A flat surface still gets about 0.14 at exponent 30.
    return std::pow (std::max (0.0f, dot (n, halfVector())), exponent);
}

juce::Point<float> shadowOffset (float height)
{
    const Vec3 l = lightDirection();
    // Follows the light ray down to the panel: a height of 2 shifts the shadow by (1.0, 1.4), to
    // the lower right.
    return { -l.x / l.z * height, -l.y / l.z * height };
}

} // namespace ferrowind::art
