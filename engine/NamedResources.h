#pragma once

#include <cstdint>

namespace ferrowind
{
// The lookup hash of a resource name: h = 31 h + c over the bytes of its UTF-8 text, each taken
// as a signed 8-bit value and sign-extended, modulo 2^32.
constexpr std::uint32_t namedResourceHash (const char* nameUTF8) noexcept
{
    std::uint32_t h = 0;
    for (; *nameUTF8 != 0; ++nameUTF8)
        h = 31u * h + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<std::int8_t> (*nameUTF8)));
    return h;
}

// The first byte of the embedded resource whose name hashes like `nameUTF8`, or null when none
// does or the name is null or empty. Only the hash is compared, never the name itself; the
// resource carries its own length (a weight record its counts).
const char* findNamedResource (const char* nameUTF8);
} // namespace ferrowind
