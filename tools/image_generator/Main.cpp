// ferrowind_image_generator: draws the editor's eight images (the window's background and the
// film strips of its controls) with the toolkit's software renderer and writes them as PNG. It
// needs no display. Its output is the same, byte for byte, on every run.
//
// Usage:
//   ferrowind_image_generator [--out DIR] [--check DIR] [--preview FILE]
//
//   --out DIR       write the eight PNG files into DIR (created if missing), then read each one back
//                   and verify it: the IHDR fields (size, bit depth 8, colour type 6 = RGBA,
//                   interlace 0), that it decodes to its size, that every frame has visible pixels,
//                   that neighbouring frames differ, and that the background is opaque throughout.
//   --check DIR     render the images and compare them byte for byte with the PNG files in DIR;
//                   reports each file that is missing or differs. Used to confirm that the committed
//                   images are the generator's current output.
//   --preview FILE  also write a composite (not a resource): the background with every control drawn
//                   at its editor bounds, knobs at frame 32, footswitch released, LED lit, and the
//                   input-gain bar as the editor draws it; beside it the same with the other frames
//                   (knobs at 0, 64 and 16, footswitch held down, LED dark, toggles flipped).
//
// At least one of --out and --check is required. Exit status: 0 when every image was written and
// verified (or matched), 1 on any failure, 2 on a usage error.
//
// To update the committed images, from the repository root:
//   build/<dir>/tools/image_generator/ferrowind_image_generator --out resources/images

#include "Artwork.h"
#include "PngFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{

using namespace ferrowind::art;

struct ImageFormat
{
    const char* fileName;
    int width;
    int height;
    int frames;
    bool opaque; ///< every pixel must be fully opaque
    std::function<juce::Image()> render;
};

std::vector<ImageFormat> imageFormats()
{
    return {
        { "background.png", windowWidth, windowHeight, 1, true, renderBackground },
        { "knob_level.png", 70, 4680, knobFrameCount, false, [] { return renderKnobStrip (largeKnob, KnobCap::satin, 70, 72); } },
        { "knob_drive.png", 70, 4680, knobFrameCount, false, [] { return renderKnobStrip (largeKnob, KnobCap::copper, 70, 72); } },
        { "knob_tone.png", 47, 3055, knobFrameCount, false, [] { return renderKnobStrip (smallKnob, KnobCap::satin, 47, 47); } },
        { "footswitch.png", 70, 134, 2, false, renderFootswitchStrip },
        { "led.png", 44, 88, 2, false, renderLedStrip },
        { "stereo_toggle.png", 34, 44, 2, false, [] { return renderSlideSwitchStrip (34, 22); } },
        { "quality_switch.png", 44, 44, 2, false, [] { return renderSlideSwitchStrip (44, 22); } },
    };
}

struct Rendered
{
    const ImageFormat* format;
    juce::Image image;
    juce::MemoryBlock png;
};

bool fontsAvailable()
{
    bool ok = true;
    const auto families = juce::Font::findAllTypefaceNames();
    for (const auto& use : fontsUsed())
    {
        if (! families.contains (use.family) || ! juce::Font::findAllTypefaceStyles (use.family).contains (use.style))
        {
            std::fprintf (stderr, "missing font: %s %s (Debian package fonts-dejavu-core)\n", use.family, use.style);
            ok = false;
        }
    }
    return ok;
}

/** No printed text may lie under a control or off the window: the editor draws its controls over
    the background at fixed bounds. */
bool labelsClearOfControls()
{
    const struct
    {
        const char* name;
        ControlBounds bounds;
    } controls[] = { { "stereo_toggle", stereoToggleBounds }, { "input_gain", inputGainBounds }, { "quality_sw", qualitySwitchBounds },
                     { "knob_level", levelKnobBounds },       { "knob_drive", driveKnobBounds }, { "knob_tone", toneKnobBounds },
                     { "led_toggle", ledBounds },             { "knob_toggle", footswitchBounds } };

    const juce::Rectangle<float> window (0.0f, 0.0f, static_cast<float> (windowWidth), static_cast<float> (windowHeight));
    bool ok = true;
    for (const auto& label : printedLabels())
    {
        const auto box = label.outline.getBounds();
        if (box.isEmpty() || ! window.contains (box))
        {
            std::fprintf (stderr, "label \"%s\" is empty or leaves the window\n", label.text.toRawUTF8());
            ok = false;
        }
        for (const auto& control : controls)
        {
            if (box.intersects (control.bounds.toFloat()))
            {
                std::fprintf (stderr, "label \"%s\" lies under %s\n", label.text.toRawUTF8(), control.name);
                ok = false;
            }
        }
    }
    return ok;
}

/** The checks of --out, on PNG bytes as they lie in the file. */
bool verifyPng (const ImageFormat& format, const juce::MemoryBlock& png)
{
    const auto fail = [&] (const char* what) {
        std::fprintf (stderr, "%s: %s\n", format.fileName, what);
        return false;
    };

    const auto header = readPngHeader (png.getData(), png.getSize());
    if (! header)
        return fail ("not a PNG file with an IHDR chunk");
    if (header->width != static_cast<std::uint32_t> (format.width) || header->height != static_cast<std::uint32_t> (format.height))
        return fail ("wrong pixel size in IHDR");
    if (header->bitDepth != 8 || header->colourType != pngColourTypeRgba || header->interlace != 0)
        return fail ("not 8-bit RGBA non-interlaced");

    const auto decoded = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    if (! decoded.isValid() || decoded.getWidth() != format.width || decoded.getHeight() != format.height)
        return fail ("does not decode to its size");

    const int frameHeight = format.height / format.frames;
    if (frameHeight * format.frames != format.height)
        return fail ("height is not a whole number of frames");

    const juce::Image::BitmapData pixels (decoded, juce::Image::BitmapData::readOnly);
    const auto argb = [&] (int x, int y) { return reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getNativeARGB(); };

    for (int frame = 0; frame < format.frames; ++frame)
    {
        bool visible = false;
        bool differs = frame == 0;
        for (int y = frame * frameHeight; y < (frame + 1) * frameHeight; ++y)
        {
            for (int x = 0; x < format.width; ++x)
            {
                const auto value = argb (x, y);
                const auto alpha = value >> 24;
                visible = visible || alpha >= 128;
                if (format.opaque && alpha != 255)
                    return fail ("background has a pixel that is not opaque");
                differs = differs || value != argb (x, y - frameHeight);
            }
        }
        if (! visible)
            return fail ("a frame has no visible pixels");
        if (! differs)
            return fail ("a frame repeats the frame above it");
    }
    return true;
}

/** Copies frame `frame` of a vertical strip into the editor image at (x, y), as the controls do. */
void drawFrame (juce::Graphics& g, const juce::Image& strip, int frames, int frame, int x, int y)
{
    const int w = strip.getWidth();
    const int h = strip.getHeight() / frames;
    g.drawImage (strip, x, y, w, h, 0, frame * h, w, h);
}

/** The input-gain bar as its look draws it: an opaque black bar up to the value, a one-pixel
    line in the darkened thumb colour, the value box's outline and centred text. */
void drawGainBar (juce::Graphics& g, double value)
{
    const auto b = inputGainBounds;
    const float position = static_cast<float> (b.x) + static_cast<float> (b.width) * static_cast<float> (value / 10.0);
    g.setColour (juce::Colours::black);
    g.fillRect (juce::Rectangle<float> (static_cast<float> (b.x), static_cast<float> (b.y), position - static_cast<float> (b.x),
                                        static_cast<float> (b.height)));
    g.setColour (juce::Colour (0xff515054).withMultipliedAlpha (0.8f).darker (0.2f));
    g.fillRect (juce::Rectangle<float> (position, static_cast<float> (b.y), 1.0f, static_cast<float> (b.height)));
    g.setColour (juce::Colour (0xff444246));
    g.drawRect (b.x, b.y, b.width, b.height);
    g.setColour (juce::Colour (0xff8c8b94));
    g.setFont (12.0f);
    g.drawText (juce::String (value, 1), b.x, b.y, b.width, b.height, juce::Justification::centred);
}

juce::Image composeEditor (const std::vector<Rendered>& images, bool alternate)
{
    const auto find = [&] (const char* name) -> const juce::Image& {
        for (const auto& r : images)
            if (juce::String (r.format->fileName) == name)
                return r.image;
        jassertfalse;
        return images.front().image;
    };

    juce::Image editor (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (editor);
    g.fillAll (juce::Colour (0xff323e44));
    g.drawImageAt (find ("background.png"), 0, 0);

    drawFrame (g, find ("stereo_toggle.png"), 2, alternate ? 0 : 1, stereoToggleBounds.x, stereoToggleBounds.y);
    drawGainBar (g, alternate ? 8.0 : 5.0);
    drawFrame (g, find ("quality_switch.png"), 2, alternate ? 1 : 0, qualitySwitchBounds.x, qualitySwitchBounds.y);
    drawFrame (g, find ("knob_level.png"), knobFrameCount, alternate ? 0 : 32, levelKnobBounds.x, levelKnobBounds.y);
    drawFrame (g, find ("knob_drive.png"), knobFrameCount, alternate ? 64 : 32, driveKnobBounds.x, driveKnobBounds.y);
    drawFrame (g, find ("knob_tone.png"), knobFrameCount, alternate ? 16 : 32, toneKnobBounds.x, toneKnobBounds.y);
    drawFrame (g, find ("led.png"), 2, alternate ? 0 : 1, ledBounds.x, ledBounds.y);
    drawFrame (g, find ("footswitch.png"), 2, alternate ? 1 : 0, footswitchBounds.x, footswitchBounds.y);
    return editor;
}

bool writePreview (const std::vector<Rendered>& images, const juce::File& file)
{
    constexpr int gap = 10;
    juce::Image preview (juce::Image::ARGB, windowWidth * 2 + gap, windowHeight, true);
    {
        juce::Graphics g (preview);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (composeEditor (images, false), 0, 0);
        g.drawImageAt (composeEditor (images, true), windowWidth + gap, 0);
    }
    const auto png = encodePng (preview);
    return png.getSize() > 0 && file.replaceWithData (png.getData(), png.getSize());
}

int run (const juce::StringArray& args)
{
    juce::File outDir, checkDir, previewFile;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if ((arg == "--out" || arg == "--check" || arg == "--preview") && i + 1 < args.size())
        {
            const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            (arg == "--out" ? outDir : arg == "--check" ? checkDir : previewFile) = path;
        }
        else
        {
            std::fprintf (stderr, "usage: ferrowind_image_generator [--out DIR] [--check DIR] [--preview FILE]\n");
            return 2;
        }
    }
    if (outDir == juce::File() && checkDir == juce::File())
    {
        std::fprintf (stderr, "usage: ferrowind_image_generator [--out DIR] [--check DIR] [--preview FILE]\n"
                              "       (at least one of --out and --check)\n");
        return 2;
    }

    if (! fontsAvailable() || ! labelsClearOfControls())
        return 1;

    const auto formats = imageFormats();
    std::vector<Rendered> images;
    for (const auto& format : formats)
    {
        Rendered r { &format, format.render(), {} };
        r.png = encodePng (r.image);
        images.push_back (std::move (r));
    }

    bool ok = true;
    size_t totalBytes = 0;

    if (outDir != juce::File())
    {
        if (! outDir.createDirectory())
        {
            std::fprintf (stderr, "cannot create %s\n", outDir.getFullPathName().toRawUTF8());
            return 1;
        }
        for (const auto& r : images)
        {
            const auto file = outDir.getChildFile (r.format->fileName);
            juce::MemoryBlock written;
            if (! file.replaceWithData (r.png.getData(), r.png.getSize()) || ! file.loadFileAsData (written))
            {
                std::fprintf (stderr, "%s: cannot write\n", file.getFullPathName().toRawUTF8());
                ok = false;
                continue;
            }
            const bool good = verifyPng (*r.format, written);
            ok = ok && good;
            totalBytes += written.getSize();
            std::printf ("%-20s %4d x %-5d %2d frame%s %8zu bytes  %s\n", r.format->fileName, r.format->width, r.format->height,
                         r.format->frames, r.format->frames == 1 ? " " : "s", written.getSize(), good ? "ok" : "FAILED");
        }
        std::printf ("total %zu bytes\n", totalBytes);
    }

    if (checkDir != juce::File())
    {
        for (const auto& r : images)
        {
            juce::MemoryBlock committed;
            const auto file = checkDir.getChildFile (r.format->fileName);
            if (! file.loadFileAsData (committed))
            {
                std::fprintf (stderr, "%s: missing\n", file.getFullPathName().toRawUTF8());
                ok = false;
            }
            else if (committed != r.png)
            {
                std::fprintf (stderr, "%s: differs from the generator's output; regenerate with --out\n",
                              file.getFullPathName().toRawUTF8());
                ok = false;
            }
        }
        std::printf ("check %s: %s\n", checkDir.getFullPathName().toRawUTF8(), ok ? "all images match" : "MISMATCH");
    }

    if (previewFile != juce::File())
    {
        if (! writePreview (images, previewFile))
        {
            std::fprintf (stderr, "cannot write the preview %s\n", previewFile.getFullPathName().toRawUTF8());
            ok = false;
        }
    }

    return ok ? 0 : 1;
}

} // namespace

int main (int argc, char* argv[])
{
    // Sets up and later tears down the toolkit's singletons (font lists among them); no display is
    // opened.
    const juce::ScopedJuceInitialiser_GUI toolkit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
    return run (args);
}
