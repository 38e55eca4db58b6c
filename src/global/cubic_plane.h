#pragma once
#include <cmath>
#include <cstddef>

#include "image/cubic.h"

namespace qv {

// A plane of samples (float or double) at a real position by cubic
// convolution, in double precision: rows of four taps, then the four rows,
// in that order, so that a float plane and a double plane holding the same
// values give the same bits. `missing` (NaN) when a tap falls outside the
// plane; a NaN sample makes the result NaN.
template <typename Sample>
double cubicPlaneAt(const Sample* values, int width, int height, double x, double y, double missing) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    if (!(fx >= 1.0 && fy >= 1.0 && fx <= width - 3.0 && fy <= height - 3.0)) return missing;
    const int gx = static_cast<int>(fx);
    const int gy = static_cast<int>(fy);
    double wx[4], wy[4];
    cubicWeights(x - fx, wx);
    cubicWeights(y - fy, wy);
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const Sample* row = &values[static_cast<std::size_t>(gy - 1 + k) * width + (gx - 1)];
        const double line = wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3];
        sum += wy[k] * line;
    }
    return sum;
}

}  // namespace qv
