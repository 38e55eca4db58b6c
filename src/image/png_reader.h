#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"

// PNG frames, as capture programs save a run frame by frame: 8 or 16 bits
// per sample, grey, grey and alpha, RGB, RGB and alpha, or 8-bit palette
// colours; not interlaced. Every chunk's CRC is checked, the first chunk is
// IHDR, the image data are the IDAT chunks taken together and the file
// ends with IEND. Samples follow image/frame_samples.h.

namespace qv {

enum class PngStatus {
    Loaded,
    NotPng,                // the file does not begin with the PNG signature
    CutShort,              // a chunk runs past the end of the file, or the file ends before IEND
    BadChunkCrc,           // a chunk's CRC does not match its bytes
    BadHeader,             // no IHDR of 13 bytes first, or a compression, filter or interlace method unknown
    BadSize,               // width or height of 0 or above kFrameMaxSide
    UnsupportedKind,       // a bit depth and colour type not read here (1, 2 or 4 bits, 16-bit palette...)
    Interlaced,            // Adam7 interlacing
    UnknownCriticalChunk,  // a chunk the file says must be understood and that is not
    MissingPalette,        // palette colours without a PLTE chunk before the data
    NoData,                // no IDAT chunk
    BadData,               // the data do not inflate to the picture's rows exactly
    BadFilter,             // a row filter type above 4
    BadPaletteIndex,       // a pixel names a colour the palette does not hold
    OutOfMemory,
};

// Pure decoder: never reads outside `data`. On Loaded `image` is replaced
// (coverage 255, reference point (0, 0)) and, when `deep` is given, a
// 16-bit frame's full-depth picture goes there (an 8-bit one empties it);
// on any other status both are left as they were.
PngStatus decodePng(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep = nullptr);

// The French sentence that explains a failure, naming the file, ending
// with "\n"; empty for Loaded.
std::string pngFailureMessage(PngStatus status, const std::string& path);

// The CRC-32 of PNG chunks over `size` bytes.
std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size);

}  // namespace qv
