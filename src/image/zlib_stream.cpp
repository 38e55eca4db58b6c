#include "image/zlib_stream.h"

#include <climits>
#include <cstdlib>

// Only the zlib parts of the two stb headers are used: their picture
// decoders and file functions are left out.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace qv {

bool inflateZlibExactly(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                        std::size_t expected) {
    if (size > static_cast<std::size_t>(INT_MAX) || expected >= static_cast<std::size_t>(INT_MAX)) return false;
    // One byte more than expected is room enough to see a stream that gives
    // too much: the inflater stops with an error when it runs out of room.
    out.resize(expected + 1);
    const int made = stbi_zlib_decode_buffer(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
                                             reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (made < 0 || static_cast<std::size_t>(made) != expected) return false;
    out.resize(expected);
    return true;
}

std::vector<std::uint8_t> deflateZlib(const std::uint8_t* data, std::size_t size) {
    if (size >= static_cast<std::size_t>(INT_MAX)) return {};
    int length = 0;
    // Level 8 is stb's own default for PNG files.
    unsigned char* packed =
        stbi_zlib_compress(const_cast<unsigned char*>(data), static_cast<int>(size), &length, 8);
    if (!packed) return {};
    std::vector<std::uint8_t> stream(packed, packed + length);
    STBIW_FREE(packed);
    return stream;
}

}  // namespace qv
