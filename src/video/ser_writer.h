#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "video/ser_reader.h"

// Writing SER videos, for the capture simulator and the tests: what a camera
// would have recorded from pictures of the run's own kind.

namespace qv {

// The ColorID that stands for `colour` in a header.
std::int32_t serColourId(SerColour colour);

// The 178 header bytes of a video of `frameCount` frames. LittleEndian is
// written as 0, as most capture programs do for little-endian data.
std::vector<std::uint8_t> encodeSerHeader(SerColour colour, int depth, int width, int height, int frameCount);

// One frame's bytes from a picture: mono takes the mean of the three colours
// (rounded to nearest), a Bayer mosaic the colour of each site, RGB and BGR
// all three. Samples of more than 8 bits are value << (depth - 8), two bytes
// little-endian, so that reading gives the picture's bytes back.
std::vector<std::uint8_t> encodeSerFrame(SerColour colour, int depth, ImageView picture);

// The same from a full-depth picture, for a depth of 9 to 16: each sample
// x (2^depth - 1) / 65535 rounded to nearest, two bytes little-endian.
std::vector<std::uint8_t> encodeSerFrameDeep(SerColour colour, int depth, DeepView picture);

// A whole video: header, frames, and a trailer of zero time stamps when asked.
std::vector<std::uint8_t> encodeSer(SerColour colour, int depth, const std::vector<ImageView>& frames,
                                    bool withTrailer = false);

}  // namespace qv
