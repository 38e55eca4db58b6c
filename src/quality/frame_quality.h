#pragma once
#include "image/image.h"

namespace qv {

// How sharp one frame is: one number, larger for a sharper frame, the same
// for the same content wherever it lies in the frame, and little moved by
// sensor noise or by the object's brightness.
//
// The frame is turned into a gray copy reduced by 2 (each pixel the sum of
// blue, green and red over a 2 x 2 cell) and smoothed by a 3 x 3 binomial
// filter, which together take most of the pixel noise away. Only the bright
// object counts: the pixels whose smoothed value reaches a quarter of the
// frame's 99th percentile, away from the border. Over them the quality is
//
//     100 x sqrt(mean of L^2) / mean of the smoothed value
//
// with L = 4 v(x, y) - v(x-1, y) - v(x+1, y) - v(x, y-1) - v(x, y+1) the
// Laplacian of the smoothed copy: the typical fine detail as a percentage of
// the typical brightness. Blur takes fine detail first and lowers it; a
// brighter or dimmer frame of the same content keeps it.
// A frame without such pixels (black, or smaller than 8 x 8) gives 0.
//
// Integer sums up to the last division, in a fixed order: the value does
// not depend on the machine or on threads.
float measureFrameQuality(ImageView frame);

}  // namespace qv
