#include "blocks/block_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include "image/bilinear.h"
#include "match/difference.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

constexpr float kNoMatch = 1e9f;

}  // namespace

namespace {

// The (2R + 1) x (2R + 1) window of `current` centred on (x, y).
Image blockWindow(const BlockSettings& settings, ImageView current, int x, int y) {
    const int r = settings.blockSearchHalfWidth;
    const int side = 2 * r + 1;
    Image window = makeImage(side, side, current.originX - x + r, current.originY - y + r);
    // The window's pixels inside the picture, a row at a time (the others
    // stay clear).
    const int firstK = std::max(0, r - x), endK = std::min(side, current.width - x + r);
    for (int i = 0; i < side && firstK < endK; ++i) {
        const int sy = y + i - r;
        if (sy >= 0 && sy < current.height)
            std::memcpy(window.pixel(firstK, i), current.pixel(x + firstK - r, sy),
                        static_cast<std::size_t>(endK - firstK) * 4);
    }
    return window;
}

}  // namespace

float searchBlockInteger(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                         float& shiftX, float& shiftY) {
    const Image window = blockWindow(settings, current, x, y);
    // The step is a whole number here; beyond any image size it only ever
    // leaves the first shift of each axis.
    const auto step = static_cast<std::int64_t>(std::min(settings.blockShiftStep, 1e9f));
    const ShiftRange range{settings.blockShiftMinX, settings.blockShiftMaxX, settings.blockShiftMinY,
                           settings.blockShiftMaxY, step, -1};
    ScanBest best{kNoMatch, 0, 0};
    scanShifts(window.view(), reference, range, best);
    shiftX = static_cast<float>(best.dx);
    shiftY = static_cast<float>(best.dy);
    return best.value;
}

namespace {

// The fractional search without making the windows: each candidate's window
// is sampled a row at a time where it faces the reference, the row's pairs
// are added at once, and the candidate stops as soon as its mean reaches
// what it must beat. The shift nearest (0, 0) is scored first and bounds
// the others (one before it in scan order stops only when strictly above
// its score, one after it when at or above). The pairs, their order and
// every sample are those of the plain search.
float searchBlockSubpixelFast(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                              float& shiftX, float& shiftY) {
    const int r = settings.blockSearchHalfWidth;
    const int side = 2 * r + 1;
    const float step = settings.blockShiftStep;
    shiftX = 0.0f;
    shiftY = 0.0f;
    // The shifts tried, accumulated in single precision as the loops do.
    std::vector<float> xs, ys;
    for (float sx = static_cast<float>(settings.blockShiftMinX); sx <= settings.blockShiftMaxX; sx = sx + step)
        xs.push_back(sx);
    for (float sy = static_cast<float>(settings.blockShiftMinY); sy <= settings.blockShiftMaxY; sy = sy + step)
        ys.push_back(sy);
    if (xs.empty() || ys.empty()) return kNoMatch;
    ImageView window;
    window.width = side;
    window.height = side;
    window.originX = current.originX - x;
    window.originY = current.originY - y;
    const Overlap o = findOverlap(reference, window);
    std::vector<int> columnWhole(static_cast<std::size_t>(side));
    std::vector<float> columnFraction(static_cast<std::size_t>(side));
    auto setColumns = [&](float sx) {
        for (int k = 0; k < side; ++k) {
            const float offsetX = static_cast<float>(k) - sx;
            const int kx = static_cast<int>(offsetX);
            columnWhole[static_cast<std::size_t>(k)] = kx;
            columnFraction[static_cast<std::size_t>(k)] = offsetX - static_cast<float>(kx);
        }
    };
    // The difference of the candidate whose columns are set, or a value at
    // or above `bound` once its mean reaches it.
    const std::int64_t count = static_cast<std::int64_t>(o.rows) * o.columns;
    auto score = [&](float sy, float bound) {
        if (o.empty()) return kEmptyDifference;
        float sum = 0.0f;
        std::uint8_t sample[4];
        for (int row = 0; row < o.rows; ++row) {
            const int i = o.bY + row;
            const float offsetY = static_cast<float>(i) - sy;
            const int ky = static_cast<int>(offsetY);
            const float fy = offsetY - static_cast<float>(ky);
            const std::uint8_t* p = reference.pixel(o.aX, o.aY + row);
            for (int c = 0; c < o.columns; ++c, p += 4) {
                const std::size_t k = static_cast<std::size_t>(o.bX + c);
                sampleBilinear(current, x + columnWhole[k], y + ky, columnFraction[k], fy, sample);
                addDifferencePair(p, sample, sum);
            }
            const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
            if (mean >= bound) return mean;
        }
        return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    };
    // The first bound: the shift nearest (0, 0).
    std::size_t hintX = 0, hintY = 0;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (std::fabs(xs[i]) < std::fabs(xs[hintX])) hintX = i;
    for (std::size_t j = 1; j < ys.size(); ++j)
        if (std::fabs(ys[j]) < std::fabs(ys[hintY])) hintY = j;
    setColumns(xs[hintX]);
    const float hint = score(ys[hintY], kNoMatch);  // exact when below kNoMatch
    float best = kNoMatch;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        setColumns(xs[i]);
        for (std::size_t j = 0; j < ys.size(); ++j) {
            float d;
            if (i == hintX && j == hintY) {
                d = hint;
            } else {
                const bool before = i < hintX || (i == hintX && j < hintY);
                const float hintBound = before ? std::nextafter(hint, std::numeric_limits<float>::infinity()) : hint;
                const float bound = std::min(best, hintBound);
                d = score(ys[j], bound);
                if (!(d < bound)) continue;  // it cannot be the first lowest
            }
            if (d < best) {
                best = d;
                shiftX = xs[i];
                shiftY = ys[j];
            }
        }
    }
    return best;
}

}  // namespace

float searchBlockSubpixel(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                          float& shiftX, float& shiftY) {
    if (fastKernels()) return searchBlockSubpixelFast(settings, current, reference, x, y, shiftX, shiftY);
    const int r = settings.blockSearchHalfWidth;
    const int side = 2 * r + 1;
    Image window = makeImage(side, side, current.originX - x, current.originY - y);
    const float step = settings.blockShiftStep;
    float best = kNoMatch;
    shiftX = 0.0f;
    shiftY = 0.0f;
    // The whole part and the fraction come from the offset to the block
    // position, so a negative offset extrapolates. A column's offset depends
    // only on sx: it is worked out once for all the rows and all the sy.
    std::vector<int> columnWhole(static_cast<std::size_t>(side));
    std::vector<float> columnFraction(static_cast<std::size_t>(side));
    for (float sx = static_cast<float>(settings.blockShiftMinX); sx <= settings.blockShiftMaxX; sx = sx + step) {
        for (int k = 0; k < side; ++k) {
            const float offsetX = static_cast<float>(k) - sx;
            const int kx = static_cast<int>(offsetX);
            columnWhole[static_cast<std::size_t>(k)] = kx;
            columnFraction[static_cast<std::size_t>(k)] = offsetX - static_cast<float>(kx);
        }
        for (float sy = static_cast<float>(settings.blockShiftMinY); sy <= settings.blockShiftMaxY; sy = sy + step) {
            for (int i = 0; i < side; ++i) {
                const float offsetY = static_cast<float>(i) - sy;
                const int ky = static_cast<int>(offsetY);
                const float fy = offsetY - static_cast<float>(ky);
                std::uint8_t* o = window.pixel(0, i);
                for (int k = 0; k < side; ++k, o += 4)
                    sampleBilinear(current, x + columnWhole[static_cast<std::size_t>(k)], y + ky,
                                   columnFraction[static_cast<std::size_t>(k)], fy, o);
            }
            const float d = imageDifference(reference, window.view());
            if (d < best) {
                best = d;
                shiftX = sx;
                shiftY = sy;
            }
        }
    }
    return best;
}

}  // namespace qv
