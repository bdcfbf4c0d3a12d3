#pragma once

// PNG encoding through the toolkit, and a reader for the header fields the editor relies on.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

namespace ferrowind::art
{

/** The IHDR chunk of a PNG file. */
struct PngHeader
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0;
};

/** PNG colour type 6: truecolour with alpha. */
constexpr std::uint8_t pngColourTypeRgba = 6;

/** The header of PNG data: the signature, then IHDR as the first chunk; nullopt if the data
    does not start that way. */
std::optional<PngHeader> readPngHeader (const void* data, size_t size);

/** The toolkit's PNG encoding of an ARGB image (8-bit RGBA, not interlaced). */
juce::MemoryBlock encodePng (const juce::Image& image);

} // namespace ferrowind::art
