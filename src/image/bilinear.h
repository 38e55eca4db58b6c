#pragma once
#include <cstdint>

#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// The one sampling rule of every resampler. The source position is given as
// whole parts (gx, gy) and single-precision fractions (fx, fy): most callers
// take them from a real position with sampleAt, the subpixel block search
// forms them from an offset of its own.
//
//  - interpolating case (0 <= gx <= W-2 and 0 <= gy <= H-2): each of the four
//    bytes is the four-neighbour weighted sum in double precision, in the
//    order (gx+1,gy), (gx,gy), (gx,gy+1), (gx+1,gy+1), truncated toward zero;
//  - outside case (gx or gy outside the picture): four zero bytes;
//  - edge case (last column or last row): the source pixel copied whole.
//
// A fraction in (-1, 0) extrapolates and can leave 0..255; such a sum is
// clamped to 0..255 rather than wrapped.
void sampleBilinear(ImageView source, int gx, int gy, float fx, float fy, std::uint8_t* out);

// Whole parts truncated toward zero from a real position, fractions the rest.
void sampleAt(ImageView source, float xs, float ys, std::uint8_t* out);
// The same rule with the four weights (1-fy)(1-fx), (1-fy)fx, fy(1-fx), fy fx
// each rounded to single precision before they meet the pixel values, as the
// warp of the block stage takes its samples.
void sampleAtRoundedWeights(ImageView source, float xs, float ys, std::uint8_t* out);

// The rules above on full-depth pictures (image/deep_image.h): the same
// positions, weights and cases, sums stored as 16-bit samples (truncated,
// clamped to 0..65535), "fully covered" meaning coverage 65535.
void sampleDeepAt(DeepView source, float xs, float ys, std::uint16_t* out);
void sampleDeepAtRoundedWeights(DeepView source, float xs, float ys, std::uint16_t* out);

// Stores a truncated weighted sum in a byte, clamped to 0..255.
inline std::uint8_t clampToByte(double sum) {
    if (!(sum > 0.0)) return 0;  // also NaN, which cannot arise from bytes and finite weights
    if (sum >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(sum));
}

}  // namespace qv
