#include "match/shift_scan_lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "match/difference.h"

namespace qv {
namespace {

// What a candidate at (kx, ky) must stay below to be worth finishing.
float boundFor(const FirstBound& first, std::int64_t kx, std::int64_t ky, float running) {
    if (!first.valid) return running;
    const bool before = kx < first.kx || (kx == first.kx && ky < first.ky);
    const float hint = before ? std::nextafter(first.value, std::numeric_limits<float>::infinity()) : first.value;
    return std::min(running, hint);
}

// Index range [first, last] of the steps k for which the moving picture,
// moved by direction * (min + k * step), lies wholly inside the fixed one
// along one axis.
void insideSteps(std::int64_t min, std::int64_t step, std::int64_t count, int direction, std::int64_t origin,
                 std::int64_t fixedOrigin, std::int64_t movingSize, std::int64_t fixedSize, std::int64_t& first,
                 std::int64_t& last) {
    // The fixed column facing moving column 0 is t(k) = fixedOrigin - origin - direction * (min + k * step);
    // inside when 0 <= t(k) and t(k) + movingSize <= fixedSize.
    first = 0;
    last = -1;
    if (movingSize > fixedSize || count == 0) return;
    const std::int64_t base = fixedOrigin - origin - direction * min;
    const std::int64_t slope = -direction * step;
    const std::int64_t lowT = 0, highT = fixedSize - movingSize;
    auto firstWhere = [&](auto predicate) { return firstIndexWhere(count, predicate); };
    if (slope > 0) {
        first = firstWhere([&](std::int64_t k) { return base + slope * k >= lowT; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k > highT; }) - 1;
    } else {
        first = firstWhere([&](std::int64_t k) { return base + slope * k <= highT; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k < lowT; }) - 1;
    }
    if (first <= last) {
        const std::int64_t t0 = base + slope * first, t1 = base + slope * last;
        if (t0 < lowT || t0 > highT || t1 < lowT || t1 > highT) first = last + 1;
    }
}

// Scores the likely winner first: the incoming best shift when it lies in
// the range (the best of an earlier angle, say), else the middle of the
// range.
FirstBound scoreFirstBound(ImageView moving, ImageView fixed, const ShiftRange& range, const ScanBest& best) {
    FirstBound first;
    likelyWinner(range, best, first.kx, first.ky);
    const std::int64_t dx = range.minX + first.kx * range.step;
    const std::int64_t dy = range.minY + first.ky * range.step;
    const ImageView shifted =
        moving.movedBy(static_cast<int>(range.direction * dx), static_cast<int>(range.direction * dy));
    if (findOverlap(shifted, fixed).empty()) return first;  // the empty candidates have their own rule
    first.value = imageDifferenceBelow(shifted, fixed, best.value);
    first.valid = true;
    return first;
}

}  // namespace

// Scores of the candidates of a tile (neighbouring dx steps) that lie wholly
// inside the fixed picture: entry (kx - firstKx) * rows + (ky - firstKy).
struct LaneScan::TileScores {
    std::int64_t firstKx = 0, firstKy = 0, rows = 0;
    std::vector<float> value;
    std::vector<char> exact;  // 0: stopped at its bound, it cannot win
};

// Scores the candidates kx0 .. kx0 + columns - 1 by ky0 .. ky1, all wholly
// inside, one ky at a time with the dx steps in lanes. Each candidate is
// dropped once its partial mean reaches what it would have to beat: the best
// before the tile (all earlier in scan order), the first bound (by its
// rule), or strictly above the lowest exact score of the tile (a candidate
// above any score cannot be the lowest).
void LaneScan::scoreTile(std::int64_t kx0, int columns, std::int64_t ky0, std::int64_t ky1, float runningBefore,
                         TileScores& tile) const {
    const ShiftRange& range = range_;
    tile.firstKx = kx0;
    tile.firstKy = ky0;
    tile.rows = ky1 - ky0 + 1;
    tile.value.assign(static_cast<std::size_t>(columns * tile.rows), 0.0f);
    tile.exact.assign(tile.value.size(), 0);
    // The fixed column facing window column 0 for dx step kx; lane j takes
    // the j-th column from the left, whichever way the steps run.
    auto fixedColumn = [&](std::int64_t kx) {
        return fixed_.originX - moving_.originX - range.direction * (range.minX + kx * range.step);
    };
    const std::int64_t leftColumn = std::min(fixedColumn(kx0), fixedColumn(kx0 + columns - 1));
    auto laneKx = [&](int j) { return range.direction > 0 ? kx0 + (columns - 1 - j) : kx0 + j; };
    LaneJob job;
    job.moving = moving_.pixels;
    job.movingStride = static_cast<std::ptrdiff_t>(moving_.width) * 4;
    job.columns = moving_.width;
    job.rows = moving_.height;
    job.runs = &runs_;
    job.fixedStride = static_cast<std::ptrdiff_t>(fixed_.width) * 4;
    job.lanes = columns;
    job.laneStep = 4 * range.step;
    const std::int64_t count = static_cast<std::int64_t>(moving_.width) * moving_.height;
    const std::ptrdiff_t fixedSize = static_cast<std::ptrdiff_t>(fixed_.width) * fixed_.height * 4;
    float tileLowest = std::numeric_limits<float>::infinity();
    LaneResult result;
    for (std::int64_t ky = ky0; ky <= ky1; ++ky) {
        const std::int64_t dy = range.minY + ky * range.step;
        const std::int64_t fixedRow = fixed_.originY - moving_.originY - range.direction * dy;
        job.fixed = fixed_.pixel(static_cast<int>(leftColumn), static_cast<int>(fixedRow));
        const std::ptrdiff_t readEnd = (job.fixed - fixed_.pixels) + (job.rows - 1) * job.fixedStride +
                                       4 * (job.columns - 1) + 4 * static_cast<std::ptrdiff_t>(laneCount(target_));
        job.readAhead = readEnd <= fixedSize;
        const float aboveLowest = std::nextafter(tileLowest, std::numeric_limits<float>::infinity());
        for (int j = 0; j < columns; ++j) {
            const std::int64_t kx = laneKx(j);
            const bool isFirst = first_.valid && kx == first_.kx && ky == first_.ky;
            // The first bound's candidate is already scored: its lane starts done.
            job.bound[j] = isFirst ? -std::numeric_limits<float>::infinity()
                                   : std::min(boundFor(first_, kx, ky, runningBefore), aboveLowest);
        }
        scoreLanes(target_, job, result);
        for (int j = 0; j < columns; ++j) {
            if (result.reached[j]) continue;
            const float r = static_cast<float>(static_cast<double>(result.sum[j]) / static_cast<double>(count));
            const std::size_t entry = static_cast<std::size_t>((laneKx(j) - kx0) * tile.rows + (ky - ky0));
            tile.value[entry] = r;
            tile.exact[entry] = 1;
            tileLowest = std::min(tileLowest, r);
        }
    }
}

LaneScan::LaneScan(ImageView moving, ImageView fixed, const ShiftRange& range, SimdTarget target,
                   const ScanBest& best)
    : moving_(moving), fixed_(fixed), range_(range), target_(target), steps_(scanStepsOf(moving, fixed, range)) {
    insideSteps(range.minX, range.step, steps_.countX, range.direction, moving.originX, fixed.originX, moving.width,
                fixed.width, insideX0_, insideX1_);
    insideSteps(range.minY, range.step, steps_.countY, range.direction, moving.originY, fixed.originY, moving.height,
                fixed.height, insideY0_, insideY1_);
    if (moving.width <= fixed.width && moving.height <= fixed.height && moving.width > 0 && moving.height > 0) {
        runs_ = findWindowRuns(moving);
        hasRuns_ = true;
    }
    first_ = scoreFirstBound(moving, fixed, range, best);
}

void LaneScan::operator()(std::int64_t fromX, std::int64_t toX, ScanBest& best) const {
    const ShiftRange& range = range_;
    const bool anyInside = hasRuns_ && insideX0_ <= insideX1_ && insideY0_ <= insideY1_;
    const int lanes = laneCount(target_);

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
    // One candidate in scan order; those wholly inside come from `tile`
    // when there is one.
    const TileScores* tile = nullptr;
    auto candidate = [&](std::int64_t kx, std::int64_t ky) {
        const std::int64_t dx = range.minX + kx * range.step;
        const std::int64_t dy = range.minY + ky * range.step;
        float r;
        if (first_.valid && kx == first_.kx && ky == first_.ky) {
            r = first_.value;
        } else if (tile != nullptr && ky >= tile->firstKy && ky < tile->firstKy + tile->rows) {
            const std::size_t entry =
                static_cast<std::size_t>((kx - tile->firstKx) * tile->rows + (ky - tile->firstKy));
            if (!tile->exact[entry]) return;
            r = tile->value[entry];
        } else {
            const ImageView shifted =
                moving_.movedBy(static_cast<int>(range.direction * dx), static_cast<int>(range.direction * dy));
            const float bound = boundFor(first_, kx, ky, best.value);
            r = imageDifferenceBelow(shifted, fixed_, bound);
            if (!(r < bound)) return;  // at or above its bound: it cannot win
        }
        if (r < best.value) best = {r, static_cast<int>(dx), static_cast<int>(dy)};
    };
    TileScores scores;
    walkSteps(steps_, fromX, toX, tryEmpty, [&](std::int64_t kx) {
        if (anyInside && kx >= insideX0_ && kx <= insideX1_) {
            const std::int64_t end = std::min({kx + lanes, insideX1_ + 1, toX});
            scoreTile(kx, static_cast<int>(end - kx), insideY0_, insideY1_, best.value, scores);
            tile = &scores;
            for (; kx < end; ++kx) walkColumn(steps_, kx, tryEmpty, candidate);
            tile = nullptr;
            return end;
        }
        walkColumn(steps_, kx, tryEmpty, candidate);
        return kx + 1;
    });
}

}  // namespace qv
