#pragma once
#include <cstdint>

#include "image/deep_image.h"
#include "image/image.h"
#include "video/ser_reader.h"

// Gradient-corrected linear demosaicing: each missing colour is the
// bilinear mean of its neighbours of that colour plus a share of the
// difference between the site's own value and the mean of its own colour
// around it (the colours of a scene change together at an edge), over a
// 5 x 5 window with these weights, in eighths:
//
//   green at a red or blue site   red (blue) at a green site whose row holds red (blue)
//        0  0 -1  0  0                 0  0 1/2  0  0
//        0  0  2  0  0                 0 -1  0  -1  0
//       -1  2  4  2 -1                -1  4  5   4 -1
//        0  0  2  0  0                 0 -1  0  -1  0
//        0  0 -1  0  0                 0  0 1/2  0  0
//
//   red (blue) at a green site whose column holds it: the transpose;
//   red at a blue site and blue at a red one:
//        0    0 -3/2  0    0
//        0    2   0   2    0
//      -3/2   0   6   0  -3/2
//        0    2   0   2    0
//        0    0 -3/2  0    0
//
// The sums are whole numbers of sixteenths, rounded to nearest (halves up)
// and clamped to the sample's range; a site keeps its own colour. Near the
// border the mosaic is mirrored about its first and last rows and columns,
// which keeps every site's colour. Both need pictures at least 3 pixels wide
// and high (the reader demosaics smaller ones bilinearly). `image` must be
// a width x height picture; every pixel is written.

namespace qv {

void demosaicBayerGradient(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image);
void demosaicBayerGradientDeep(SerColour pattern, const std::uint16_t* mosaic, int width, int height,
                               DeepImage& image);

}  // namespace qv
