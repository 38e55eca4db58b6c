#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"

// TIFF frames: the first picture of the file, 8 or 16 bits per sample,
// unsigned, grey (black or white is zero) or RGB, with or without an extra
// (alpha) sample, chunky, in strips, uncompressed, LZW or deflate, with or
// without horizontal differencing; either byte order. Every field and strip
// is checked against the file before it is read. Samples follow
// image/frame_samples.h.

namespace qv {

enum class TiffStatus {
    Loaded,
    NotTiff,                 // neither "II" nor "MM" followed by 42
    BadDirectory,            // the directory, or a field's values, lie outside the file or have the wrong type
    MissingField,            // no width, height, strip offsets or strip byte counts
    BadSize,                 // width or height of 0 or above kFrameMaxSide
    UnsupportedKind,         // not 8 or 16 bits, not unsigned integers, or neither grey nor RGB
    Tiled,                   // tiles rather than strips
    Planar,                  // planes one after another rather than samples side by side
    UnsupportedCompression,  // neither none, LZW nor deflate
    BadStrips,               // strip offsets and byte counts do not give one entry per strip
    CutShort,                // a strip runs past the end of the file
    BadData,                 // a compressed strip does not decode to its rows
    OutOfMemory,
};

// Pure decoder, as decodePng (image/png_reader.h).
TiffStatus decodeTiff(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep = nullptr);

// The French sentence that explains a failure, naming the file, ending
// with "\n"; empty for Loaded.
std::string tiffFailureMessage(TiffStatus status, const std::string& path);

// LZW as TIFF packs it (codes first-bit-first, 9 to 12 bits, clear 256,
// end 257, the code width growing one code early): decodes `data` into
// `out` until the end code, the end of the data or `out` full; false when a
// code is not in the table. `out` is resized to what was decoded.
bool decodeTiffLzw(const std::uint8_t* data, std::size_t size, std::size_t capacity, std::vector<std::uint8_t>& out);

}  // namespace qv
