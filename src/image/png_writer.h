#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace qv {

// An 8-bit PNG file of `picture`: grey (one sample a pixel) when every pixel
// has equal blue, green and red, else RGB; coverage is not kept. Each row
// takes the filter of the format whose bytes sum smallest, and the rows are
// compressed with the format's fixed codes (no library needed), which for
// the smooth pictures of the Moon and the planets is a third or less of the
// BMP's size.
std::vector<std::uint8_t> encodePng(ImageView picture);

// The deflate stream (zlib wrapper included) of `bytes` with fixed codes,
// and its plain counterpart that stores the bytes as they are: both are read
// back by any inflater into the same bytes.
std::vector<std::uint8_t> deflateFixed(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> deflateStored(const std::vector<std::uint8_t>& bytes);

}  // namespace qv
