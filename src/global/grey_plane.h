#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace qv {

// A grey plane of a picture, as the subpixel refinement compares pictures:
// blue + 2 green + 2 red (the weights of the difference measure), NaN where
// the picture is not fully covered or not there, so that any sum that
// touches such a pixel is NaN and is left out.
struct GreyPlane {
    int left = 0;  // the picture's column and row of the plane's first pixel
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<float> value;
    float at(int x, int y) const { return value[static_cast<std::size_t>(y) * width + x]; }
};

// The plane of `image` over width x height pixels from (x0, y0), into
// `plane` (its storage reused).
void greyPlaneInto(ImageView image, int x0, int y0, int width, int height, GreyPlane& plane);
GreyPlane greyPlane(ImageView image, int x0, int y0, int width, int height);

// The variance of the noise of a grey plane, estimated robustly: the median
// absolute response to the 3 x 3 mask 1 -2 1 / -2 4 -2 / 1 -2 1 (which
// cancels planes and ramps, and multiplies the standard deviation of
// independent noise by 6), as the standard deviation of a normal law
// (x 1.4826). Edges and detail move the median little. 0 for a plane with
// fewer than 9 fully covered 3 x 3 neighbourhoods.
//
// Plain: every response kept and the middle one chosen (std::nth_element).
// Counted: the responses of 8-bit pictures are whole numbers from 0 to
// 16 x 1275, so a count of each value finds the same middle one without
// keeping them (a plane holding other values is measured the plain way).
enum class NoiseForm { Plain, Counted };
double noiseVariance(const GreyPlane& plane, NoiseForm form);

}  // namespace qv
