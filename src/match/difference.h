#pragma once
#include <cstdint>

#include "image/image.h"

namespace qv {

// How badly two pictures match with their reference points laid on each
// other; lower is better, 0 is a perfect match. Over the facing pixel pairs,
// the mean of v + v*v/255 for pairs covered in both pictures (v = d0^2 +
// 4 d1^2 + 4 d2^2) and of 0.005 for every other pair; 0.05 when nothing
// faces. The single-precision sum is rounded after each addition, exactly, so
// the result does not depend on the order of the arguments but is part of
// which candidate a search keeps.
float imageDifference(ImageView a, ImageView b);

// The facing rectangle of two pictures laid on their reference points.
struct Overlap {
    int aX = 0, aY = 0;  // first column and row in a
    int bX = 0, bY = 0;  // first column and row in b
    int columns = 0;
    int rows = 0;
    bool empty() const { return columns <= 0 || rows <= 0; }
};
Overlap findOverlap(ImageView a, ImageView b);

constexpr float kEmptyDifference = 0.05f;

// The cost a pair adds when either of its pixels is not covered.
constexpr float kUncoveredPairCost = 0.01f / 2.0f;

// One pair of the measure's accumulation whose moving pixel p is known to be
// covered: the covered cost of the pair (two additions, each rounded to single
// precision), or the uncovered cost when q is not covered.
inline void addPairOfCoveredPixel(const std::uint8_t* p, const std::uint8_t* q, float& sum) {
    if (q[3] != 0) {
        const int d0 = q[0] - p[0];
        const int d1 = q[1] - p[1];
        const int d2 = q[2] - p[2];
        const float f = static_cast<float>(d0 * d0 + 4 * d1 * d1 + 4 * d2 * d2);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(f) * f / 255.0);
        sum = static_cast<float>(static_cast<double>(sum) + f);
    } else {
        sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
    }
}

// One pair of the measure's accumulation: the covered cost of the pair or the
// uncovered cost.
inline void addDifferencePair(const std::uint8_t* p, const std::uint8_t* q, float& sum) {
    if (p[3] != 0)
        addPairOfCoveredPixel(p, q, sum);
    else
        sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
}

// Same value as imageDifference when it is below `bound`; otherwise returns
// some value not below `bound`, possibly after reading only part of the
// overlap. Exact because the running sum never decreases and the pair count
// is known in advance: once sum / count rounds to `bound` or more, the
// result will too.
float imageDifferenceBelow(ImageView a, ImageView b, float bound);

}  // namespace qv
