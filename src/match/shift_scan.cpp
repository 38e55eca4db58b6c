#include "match/shift_scan.h"

#include <algorithm>

#include "image/parallel_for.h"
#include "match/difference.h"

namespace qv {
namespace {

// Number of values min, min + step, ... not above max.
std::int64_t stepCount(std::int64_t min, std::int64_t max, std::int64_t step) {
    return max < min ? 0 : (max - min) / step + 1;
}

// Index range [first, last] of the values min + k * step (k < count) for which
// origin + direction * value - fixedOrigin lies strictly between -fixedSize
// and movingSize, that is, for which the two pictures share a row (column).
// first > last when there is none.
void overlappingSteps(std::int64_t min, std::int64_t step, std::int64_t count, int direction, std::int64_t origin,
                      std::int64_t fixedOrigin, std::int64_t movingSize, std::int64_t fixedSize, std::int64_t& first,
                      std::int64_t& last) {
    // Offset d(k) = origin - fixedOrigin + direction * (min + k * step) must satisfy -fixedSize < d < movingSize.
    const std::int64_t base = origin - fixedOrigin + direction * min;
    const std::int64_t slope = direction * step;
    auto inside = [&](std::int64_t k) {
        const std::int64_t d = base + slope * k;
        return d > -fixedSize && d < movingSize;
    };
    // d is monotone in k, so the inside indices form one run; find it by bisection.
    auto firstWhere = [&](auto predicate) {  // first k in [0, count) with predicate true, or count
        std::int64_t lo = 0, hi = count;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (predicate(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    if (slope > 0) {
        first = firstWhere([&](std::int64_t k) { return base + slope * k > -fixedSize; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k >= movingSize; }) - 1;
    } else {
        first = firstWhere([&](std::int64_t k) { return base + slope * k < movingSize; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k <= -fixedSize; }) - 1;
    }
    if (first <= last && !(inside(first) && inside(last))) first = last + 1;
}

}  // namespace

void scanShiftsPlain(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best) {
    // Every shift whose pictures share no pixel scores the empty value, so only
    // the first of them in scan order can win: the loops score that one and
    // jump over the others, which keeps a range far wider than the pictures
    // finite. Every shift that overlaps is scored in order.
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    std::int64_t firstX, lastX, firstY, lastY;
    overlappingSteps(range.minX, range.step, countX, range.direction, moving.originX, fixed.originX, moving.width,
                     fixed.width, firstX, lastX);
    overlappingSteps(range.minY, range.step, countY, range.direction, moving.originY, fixed.originY, moving.height,
                     fixed.height, firstY, lastY);
    const bool anyOverlap = firstX <= lastX && firstY <= lastY;
    bool emptyScored = false;
    auto scoreEmpty = [&](std::int64_t dx, std::int64_t dy) {
        if (emptyScored) return;
        emptyScored = true;
        if (kEmptyDifference < best.value) best = {kEmptyDifference, static_cast<int>(dx), static_cast<int>(dy)};
    };
    for (std::int64_t kx = 0; kx < countX; ++kx) {
        const std::int64_t dx = range.minX + kx * range.step;
        for (std::int64_t ky = 0; ky < countY; ++ky) {
            const std::int64_t dy = range.minY + ky * range.step;
            if (kx < firstX || kx > lastX || ky < firstY || ky > lastY) {
                scoreEmpty(dx, dy);
                if (ky < firstY && firstX <= kx && kx <= lastX) {
                    ky = firstY - 1;  // on to the first shift that overlaps in this column
                    continue;
                }
                break;  // nothing later in this column overlaps
            }
            const ImageView shifted = moving.movedBy(static_cast<int>(range.direction * dx),
                                                     static_cast<int>(range.direction * dy));
            const float r = imageDifference(shifted, fixed);
            if (r < best.value) best = {r, static_cast<int>(dx), static_cast<int>(dy)};
        }
        if (!anyOverlap) break;  // every shift is empty: the first one is scored
        if (kx < firstX)
            kx = firstX - 1;  // on to the first column that overlaps
        else if (kx >= lastX && emptyScored)
            break;  // no later column overlaps, and the only empty shift that counts is scored
    }
}

namespace {

// The fast scan over the dx steps [fromX, toX) of the range.
void scanSteps(ImageView moving, ImageView fixed, const ShiftRange& range, std::int64_t fromX, std::int64_t toX,
               ScanBest& best) {
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    std::int64_t firstX, lastX, firstY, lastY;
    overlappingSteps(range.minX, range.step, stepCount(range.minX, range.maxX, range.step), range.direction,
                     moving.originX, fixed.originX, moving.width, fixed.width, firstX, lastX);
    overlappingSteps(range.minY, range.step, countY, range.direction, moving.originY, fixed.originY, moving.height,
                     fixed.height, firstY, lastY);

    // Only the first candidate without overlap can win: it scores the empty
    // value, and after it the best is at most that value.
    bool emptySeen = false;
    auto tryEmpty = [&](std::int64_t kx, std::int64_t ky) {
        if (emptySeen) return;
        emptySeen = true;
        if (kEmptyDifference < best.value)
            best = {kEmptyDifference, static_cast<int>(range.minX + kx * range.step),
                    static_cast<int>(range.minY + ky * range.step)};
    };
    const bool anyRows = firstY <= lastY;
    for (std::int64_t kx = fromX; kx < toX; ++kx) {
        if (kx < firstX || kx > lastX || !anyRows) {
            tryEmpty(kx, 0);
            if (kx < firstX && anyRows) {
                kx = firstX - 1;  // jump to the first overlapping column
                continue;
            }
            break;  // nothing after this can overlap
        }
        const std::int64_t dx = range.minX + kx * range.step;
        if (firstY > 0) tryEmpty(kx, 0);
        for (std::int64_t ky = firstY; ky <= lastY; ++ky) {
            const std::int64_t dy = range.minY + ky * range.step;
            const ImageView shifted = moving.movedBy(static_cast<int>(range.direction * dx),
                                                     static_cast<int>(range.direction * dy));
            const float r = imageDifferenceBelow(shifted, fixed, best.value);
            if (r < best.value) best = {r, static_cast<int>(dx), static_cast<int>(dy)};
        }
        if (lastY + 1 < countY) tryEmpty(kx, lastY + 1);
    }
}

}  // namespace

void scanShifts(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best, int threads) {
#ifdef QUORVANEL_PLAIN_KERNELS
    (void)threads;
    scanShiftsPlain(moving, fixed, range, best);
    return;
#endif
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    if (countX == 0 || countY == 0) return;
    const int chunks = static_cast<int>(std::min<std::int64_t>({threads, countX, 64}));
    if (chunks <= 1) {
        scanSteps(moving, fixed, range, 0, countX, best);
        return;
    }
    std::vector<ScanBest> winners(static_cast<std::size_t>(chunks), best);
    parallelFor(chunks, chunks, [&](int chunk) {
        scanSteps(moving, fixed, range, countX * chunk / chunks, countX * (chunk + 1) / chunks,
                  winners[static_cast<std::size_t>(chunk)]);
    });
    for (const ScanBest& winner : winners)
        if (winner.value < best.value) best = winner;
}

}  // namespace qv
