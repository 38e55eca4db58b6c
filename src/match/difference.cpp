/*
 * Lays two pictures on their reference points, finds the rectangle where they face each other, and
 * averages the per-pair cost over it. Both scorers take their rectangle from findOverlap and walk
 * it row by row. Each one adds pairs through addDifferencePair in pixel order, so their sums agree
 * bit for bit.
 */
#include "match/difference.h"

#include <algorithm>
#include <cstdint>

namespace qv {
namespace {

inline void addPair(const std::uint8_t* p, const std::uint8_t* q, float& sum) { addDifferencePair(p, q, sum); }

// Divides in double and rounds once to float, as the lane kernels do with sum / count.
inline float meanOf(float sum, std::int64_t count) {
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace

Overlap findOverlap(ImageView a, ImageView b) {
    Overlap o;
    // Offsets are widened to 64 bits so that extreme origins cannot overflow the subtraction.
    const std::int64_t dx = static_cast<std::int64_t>(a.originX) - b.originX;
    const std::int64_t dy = static_cast<std::int64_t>(a.originY) - b.originY;
    std::int64_t columns, rows;
    // Example: a.originX 10 and b.originX 4 give dx 6; with widths 20 and 30, aX is 6 and columns
    // is min(14, 30) = 14.
    if (dx >= 0) {
        columns = std::min<std::int64_t>(a.width - dx, b.width);
        o.aX = static_cast<int>(std::min<std::int64_t>(dx, a.width));
    } else {
        columns = std::min<std::int64_t>(b.width + dx, a.width);
        o.bX = static_cast<int>(std::min<std::int64_t>(-dx, b.width));
    }
    if (dy >= 0) {
        rows = std::min<std::int64_t>(a.height - dy, b.height);
        o.aY = static_cast<int>(std::min<std::int64_t>(dy, a.height));
    } else {
        rows = std::min<std::int64_t>(b.height + dy, a.height);
        o.bY = static_cast<int>(std::min<std::int64_t>(-dy, b.height));
    }
    // A negative extent means no overlap; the start columns were already capped at the widths.
    o.columns = static_cast<int>(std::max<std::int64_t>(columns, 0));
    o.rows = static_cast<int>(std::max<std::int64_t>(rows, 0));
    return o;
}

float imageDifference(ImageView a, ImageView b) {
    const Overlap o = findOverlap(a, b);
    if (o.empty()) return kEmptyDifference;
    float sum = 0.0f;
    std::int64_t count = 0;
    for (int row = 0; row < o.rows; ++row) {
        const std::uint8_t* p = a.pixel(o.aX, o.aY + row);
        const std::uint8_t* q = b.pixel(o.bX, o.bY + row);
        for (int column = 0; column < o.columns; ++column, p += 4, q += 4) {
            addPair(p, q, sum);
            ++count;
        }
    }
    return meanOf(sum, count);
}

float imageDifferenceBelow(ImageView a, ImageView b, float bound) {
    const Overlap o = findOverlap(a, b);
    if (o.empty()) return kEmptyDifference;
    const std::int64_t count = static_cast<std::int64_t>(o.rows) * o.columns;
    float sum = 0.0f;
    for (int row = 0; row < o.rows; ++row) {
        const std::uint8_t* p = a.pixel(o.aX, o.aY + row);
        const std::uint8_t* q = b.pixel(o.bX, o.bY + row);
        for (int column = 0; column < o.columns; ++column, p += 4, q += 4) addPair(p, q, sum);
        // The check runs only after whole rows and returns `bound` itself, not the partial mean.
        if (meanOf(sum, count) >= bound) return bound;
    }
    return meanOf(sum, count);
}

}  // namespace qv
