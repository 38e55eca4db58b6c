#include "match/shift_scan.h"

#include "match/difference.h"
#include "match/scan_order.h"
#include "match/shift_scan_lanes.h"
#include "match/shift_scan_two_pass.h"
#include "cpu/simd_target.h"

namespace qv {

// The search as it is defined: every shift of the range in scan order,
// scored with the difference measure, the strictly lower score winning.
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

// The same search, by one of its engines: the two-pass engine when it is on
// and the sums fit, else the lanes; with threads, over chunks of the dx steps.
void scanShifts(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best, int threads) {
    const SimdTarget target = activeSimdTarget();
    if (target == SimdTarget::Plain) {
        scanShiftsPlain(moving, fixed, range, best);
        return;
    }
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    if (countX == 0 || countY == 0) return;
    if (activeSearchPasses() == SearchPasses::TwoPass && TwoPassScan::fits(moving, fixed)) {
        scanInChunks(countX, threads, best, TwoPassScan(moving, fixed, range, target, best));
        return;
    }
    scanInChunks(countX, threads, best, LaneScan(moving, fixed, range, target, best));
}

}  // namespace qv
