#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "video/avi_reader.h"

// Writing uncompressed AVI videos, for the tests and the capture simulator:
// what a webcam or an older capture program would have recorded.

namespace qv {

enum class AviPixels {
    Grey8,     // 'Y800', rows from the top, the mean of the three colours (rounded to nearest)
    Palette8,  // a plain 8-bit bitmap: the mean as an index into the palette
    Bgr24,
    Bgrx32,
};

struct AviLayout {
    AviPixels pixels = AviPixels::Bgr24;
    AviIndexKind index = AviIndexKind::Old;  // Walked: no index at all, as a capture cut short leaves it
    bool topDown = false;            // plain bitmaps: a negative height, rows from the top
    bool absoluteOffsets = false;    // 'idx1' offsets from the start of the file
    bool audioFirst = false;         // an audio stream numbered 0, a 4-byte chunk of it before each frame
    std::int64_t gapBytes = 0;       // OpenDML: this many bytes of RIFF 'AVIX' lists of filler before the frames
    std::vector<std::array<std::uint8_t, 4>> palette;  // Palette8: blue, green, red, unused; a grey ramp if empty
};

// A file as pieces of bytes at their offsets; the bytes between them are zero.
struct AviPiece {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};
struct AviFileLayout {
    std::int64_t size = 0;
    std::vector<AviPiece> pieces;
};

// The file's pieces, for videos whose filler is too big to hold in memory.
AviFileLayout layoutAvi(const AviLayout& layout, const std::vector<ImageView>& frames);

// The whole file in memory (for a small gap).
std::vector<std::uint8_t> encodeAvi(const AviLayout& layout, const std::vector<ImageView>& frames);

// One frame's bytes as they lie in the file, rows padded for plain bitmaps.
std::vector<std::uint8_t> encodeAviFrame(AviPixels pixels, bool topDown, ImageView picture);

}  // namespace qv
