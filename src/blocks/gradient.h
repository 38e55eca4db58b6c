#pragma once
#include "image/image.h"

namespace qv {

// Turns a picture, in place, into gradient planes: byte 0 the gray level
// (blue + green + red) / 3, byte 1 (left - right) / 2 + 128 and byte 2
// (up - down) / 2 + 128 of the gray levels. The outermost rows and columns
// keep their green and red in bytes 1 and 2; coverage is untouched.
// The SSE2, AVX2 and AVX-512 forms take whole vectors (SSE2 code for all
// three); plain and scalar take one pixel at a time. Same bytes.
void gradientImage(Image& image);

}  // namespace qv
