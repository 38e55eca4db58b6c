#pragma once
#include "image/image.h"

namespace qv {

// `source` resized by `scale` with the bilinear rule: size and reference
// point multiplied and truncated, output pixel (i, j) sampled at
// (i / scale, j / scale) rounded to single precision. At 0.125 this is an
// exact decimation: pixel (i, j) is source pixel (8i, 8j).
Image scaleImage(ImageView source, float scale);

// A width x height window of `source` turned by `angle` (radians) about the
// source's reference point, reference point at its centre (width/2,
// height/2). Only even rows are sampled, without interpolation: the source
// pixel at the truncated position is copied whole; odd rows and positions
// outside the source get coverage 0.
Image sampleRotated(ImageView source, int width, int height, float angle);

}  // namespace qv
