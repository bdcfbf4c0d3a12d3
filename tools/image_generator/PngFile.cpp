/*
 * Checks and reads the fixed start of a PNG, and encodes images to PNG in memory. The two
 * directions are independent, and both report failure through the return value: nullopt from the
 * reader, an empty block from the encoder.
 */
#include "PngFile.h"

#include <cstring>

namespace ferrowind::art
{

namespace
{
std::uint32_t readBigEndian32 (const std::uint8_t* p)
{
    // Widening before the shift keeps a high first byte out of the sign bit of int. Bytes 0, 0, 1,
    // 144 give 256 + 144 = 400.
    return (static_cast<std::uint32_t> (p[0]) << 24) | (static_cast<std::uint32_t> (p[1]) << 16)
           | (static_cast<std::uint32_t> (p[2]) << 8) | static_cast<std::uint32_t> (p[3]);
}
} // namespace

std::optional<PngHeader> readPngHeader (const void* data, size_t size)
{
    // Signature (8 bytes), then the first chunk: length (4), type (4), 13 bytes of IHDR data.
    static constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    constexpr size_t headerEnd = 8 + 4 + 4 + 13;
    // This length check covers the fixed offsets read below, up to byte 28.
    if (data == nullptr || size < headerEnd)
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return std::nullopt;
    if (readBigEndian32 (bytes + 8) != 13 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return std::nullopt;

    const std::uint8_t* ihdr = bytes + 16;
    // Fields are copied as they stand, so a width of 0 still yields a header.
    PngHeader header;
    header.width = readBigEndian32 (ihdr);
    header.height = readBigEndian32 (ihdr + 4);
    header.bitDepth = ihdr[8];
    header.colourType = ihdr[9];
    header.compression = ihdr[10];
    header.filter = ihdr[11];
    header.interlace = ihdr[12];
    return header;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, stream))
        return {};
    return stream.getMemoryBlock();
}

} // namespace ferrowind::art
