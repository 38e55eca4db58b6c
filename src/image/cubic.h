#pragma once
#include <cstdint>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// Cubic convolution (a = -1/2) at a real position, for resampling by a
// fraction of a pixel without the blur of bilinear weights, which varies with
// the fraction (a quarter of a pixel squared at one half) and in a stack
// undoes the gain of a subpixel registration.
//
// Where the 4 x 4 neighbours (floor(x) - 1 .. floor(x) + 2, same in y) lie in
// the picture and are all fully covered, each colour byte is the weighted sum
// in double precision (rows of four taps, then the four rows), rounded to the
// nearest integer and clamped to 0..255, and coverage is 255. Anywhere else
// (the picture's border, the edge of covered data) the bilinear rule of
// sampleAt applies.
void sampleCubicAt(ImageView source, float xs, float ys, std::uint8_t* out);

// The same on a full-depth picture (image/deep_image.h): sums rounded to
// nearest and clamped to 0..65535, "fully covered" meaning coverage 65535.
void sampleDeepCubicAt(DeepView source, float xs, float ys, std::uint16_t* out);

// The same samples on a grid of positions that vary by column and by row
// alone: out pixel (i, j) is sampleCubicAt(source, xs[i], ys[j]), bit for
// bit, with each source row's four-tap sums formed once per column and shared
// by the output rows that use them. `out` holds xs.size() x ys.size() pixels.
void sampleCubicGrid(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out);

// sampleCubicGrid with four output columns in the lanes of AVX2 vectors, the
// same bytes. Only for a processor with AVX2; in a build for another
// architecture it is sampleCubicGrid.
void sampleCubicGridAvx2(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out);

// The four weights of the taps at -1, 0, 1, 2 for a fraction t in [0, 1).
void cubicWeights(double t, double weights[4]);

}  // namespace qv
