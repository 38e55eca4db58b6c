#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/deep_image.h"
#include "image/image.h"

// FITS frames: the primary picture of the file, a 2-D grey picture or a
// cube of three planes (red, green, blue), of 8, 16 or 32-bit integers or
// 32-bit floats, big-endian, rows from the bottom up. Each sample's value
// is BZERO + BSCALE x the stored number (0 and 1 when absent), rounded to
// the nearest whole number and kept inside the range of the picture it
// goes to:
//   8 bits    0..255, an 8-bit frame;
//   16 bits   0..65535, a 16-bit frame;
//   32 bits   0..4294967295, the high 16 bits making a 16-bit frame;
//   floats    when every value of the file lies in 0..1, that value x 65535,
//             else the value itself in 0..65535 (16-bit frame; not-a-number
//             is 0).
// Samples then follow image/frame_samples.h.

namespace qv {

enum class FitsStatus {
    Loaded,
    NotFits,          // the file does not begin with the SIMPLE card
    CutShort,         // the header has no END card, or the data run past the end of the file
    BadHeader,        // SIMPLE not true, or a BITPIX, NAXIS, NAXISn, BZERO or BSCALE that cannot be read
    UnsupportedKind,  // a BITPIX other than 8, 16, 32 and -32
    UnsupportedShape, // neither 2 axes nor 3 with a third of 1 or 3
    BadSize,          // a side of 0 or above kFrameMaxSide
    OutOfMemory,
};

// Pure decoder, as decodePng (image/png_reader.h).
FitsStatus decodeFits(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep = nullptr);

// The French sentence that explains a failure, naming the file, ending
// with "\n"; empty for Loaded.
std::string fitsFailureMessage(FitsStatus status, const std::string& path);

}  // namespace qv
