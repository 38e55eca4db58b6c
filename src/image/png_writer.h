#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// PNG files the program writes: the 16-bit composite and the report's
// pictures. Their chunks' CRC is the reader's (image/png_reader.h).

namespace qv {

// One text note of a PNG file (a tEXt chunk: keyword and Latin-1 text).
struct PngText {
    std::string keyword;
    std::string text;
};

// Whole file of a 16-bit RGB PNG of `width` x `height` (rows from the top,
// red, green, blue per pixel as `rgb` holds them), its text notes after
// IHDR, the data deflated in one IDAT chunk with no row filter. Empty when
// memory runs out. With `channels` 1 the file is grey: `rgb` then holds one
// value a pixel.
std::vector<std::uint8_t> encodePng16(const std::uint16_t* rgb, int width, int height,
                                      const std::vector<PngText>& notes, int channels = 3);

// Whole file of an 8-bit PNG of `picture` for the report: grey (one sample a
// pixel) when every pixel has equal blue, green and red, else RGB; coverage
// is not kept. Each row takes the filter whose bytes sum smallest. Empty for
// an empty picture or when memory runs out.
std::vector<std::uint8_t> encodePng(ImageView picture);

}  // namespace qv
