#include "match/shift_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "image/parallel_for.h"
#include "match/difference.h"
#include "match/lane_kernel.h"
#include "match/pair_sums.h"
#include "match/simd_target.h"

namespace qv {
namespace {

// Number of values min, min + step, ... not above max.
std::int64_t stepCount(std::int64_t min, std::int64_t max, std::int64_t step) {
    return max < min ? 0 : (max - min) / step + 1;
}

// The first k in [0, count) for which `predicate`, false then true as k
// grows, holds; count when it never does. By bisection.
template <typename Predicate>
std::int64_t firstIndexWhere(std::int64_t count, Predicate predicate) {
    std::int64_t lo = 0, hi = count;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (predicate(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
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
    auto firstWhere = [&](auto predicate) { return firstIndexWhere(count, predicate); };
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

// The candidate scored before the scan to give it a first bound, and its
// score. Its place in scan order decides how it bounds the others: a
// candidate before it could still tie with it and win, so it is dropped only
// when strictly above; one after it, when at or above.
struct FirstBound {
    bool valid = false;
    std::int64_t kx = 0, ky = 0;
    float value = 0.0f;  // its score, or the incoming best when it scored at or above that
};

// What a candidate at (kx, ky) must stay below to be worth finishing.
float boundFor(const FirstBound& first, std::int64_t kx, std::int64_t ky, float running) {
    if (!first.valid) return running;
    const bool before = kx < first.kx || (kx == first.kx && ky < first.ky);
    const float hint = before ? std::nextafter(first.value, std::numeric_limits<float>::infinity()) : first.value;
    return std::min(running, hint);
}

struct ScanContext {
    ImageView moving;
    ImageView fixed;
    const ShiftRange* range;
    SimdTarget target;
    const WindowRuns* runs;  // null when no candidate lies wholly inside
    FirstBound first;
    const std::vector<int>* rowOrder = nullptr;  // the integer pass's order of the moving picture's rows
};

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

// Scores of the candidates of a tile (neighbouring dx steps) that lie wholly
// inside the fixed picture: entry (kx - firstKx) * rows + (ky - firstKy).
struct TileScores {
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
void scoreTile(const ScanContext& c, std::int64_t kx0, int columns, std::int64_t ky0, std::int64_t ky1,
               float runningBefore, TileScores& tile) {
    const ShiftRange& range = *c.range;
    tile.firstKx = kx0;
    tile.firstKy = ky0;
    tile.rows = ky1 - ky0 + 1;
    tile.value.assign(static_cast<std::size_t>(columns * tile.rows), 0.0f);
    tile.exact.assign(tile.value.size(), 0);
    // The fixed column facing window column 0 for dx step kx; lane j takes
    // the j-th column from the left, whichever way the steps run.
    auto fixedColumn = [&](std::int64_t kx) {
        return c.fixed.originX - c.moving.originX - range.direction * (range.minX + kx * range.step);
    };
    const std::int64_t leftColumn = std::min(fixedColumn(kx0), fixedColumn(kx0 + columns - 1));
    auto laneKx = [&](int j) { return range.direction > 0 ? kx0 + (columns - 1 - j) : kx0 + j; };
    LaneJob job;
    job.moving = c.moving.pixels;
    job.movingStride = static_cast<std::ptrdiff_t>(c.moving.width) * 4;
    job.columns = c.moving.width;
    job.rows = c.moving.height;
    job.runs = c.runs;
    job.fixedStride = static_cast<std::ptrdiff_t>(c.fixed.width) * 4;
    job.lanes = columns;
    job.laneStep = 4 * range.step;
    const std::int64_t count = static_cast<std::int64_t>(c.moving.width) * c.moving.height;
    const std::ptrdiff_t fixedSize = static_cast<std::ptrdiff_t>(c.fixed.width) * c.fixed.height * 4;
    float tileLowest = std::numeric_limits<float>::infinity();
    LaneResult result;
    for (std::int64_t ky = ky0; ky <= ky1; ++ky) {
        const std::int64_t dy = range.minY + ky * range.step;
        const std::int64_t fixedRow = c.fixed.originY - c.moving.originY - range.direction * dy;
        job.fixed = c.fixed.pixel(static_cast<int>(leftColumn), static_cast<int>(fixedRow));
        const std::ptrdiff_t readEnd = (job.fixed - c.fixed.pixels) + (job.rows - 1) * job.fixedStride +
                                       4 * (job.columns - 1) + 4 * static_cast<std::ptrdiff_t>(laneCount(c.target));
        job.readAhead = readEnd <= fixedSize;
        const float aboveLowest = std::nextafter(tileLowest, std::numeric_limits<float>::infinity());
        for (int j = 0; j < columns; ++j) {
            const std::int64_t kx = laneKx(j);
            const bool isFirst = c.first.valid && kx == c.first.kx && ky == c.first.ky;
            // The first bound's candidate is already scored: its lane starts done.
            job.bound[j] = isFirst ? -std::numeric_limits<float>::infinity()
                                   : std::min(boundFor(c.first, kx, ky, runningBefore), aboveLowest);
        }
        scoreLanes(c.target, job, result);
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

// The fast scan over the dx steps [fromX, toX) of the range.
void scanSteps(const ScanContext& c, std::int64_t fromX, std::int64_t toX, ScanBest& best) {
    const ImageView moving = c.moving;
    const ImageView fixed = c.fixed;
    const ShiftRange& range = *c.range;
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    std::int64_t firstX, lastX, firstY, lastY, insideX0, insideX1, insideY0, insideY1;
    overlappingSteps(range.minX, range.step, countX, range.direction, moving.originX, fixed.originX, moving.width,
                     fixed.width, firstX, lastX);
    overlappingSteps(range.minY, range.step, countY, range.direction, moving.originY, fixed.originY, moving.height,
                     fixed.height, firstY, lastY);
    insideSteps(range.minX, range.step, countX, range.direction, moving.originX, fixed.originX, moving.width,
                fixed.width, insideX0, insideX1);
    insideSteps(range.minY, range.step, countY, range.direction, moving.originY, fixed.originY, moving.height,
                fixed.height, insideY0, insideY1);
    const bool anyInside = c.runs != nullptr && insideX0 <= insideX1 && insideY0 <= insideY1;
    const int lanes = laneCount(c.target);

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
    // One dx step in scan order; the candidates wholly inside come from
    // `tile` when there is one.
    auto scanColumn = [&](std::int64_t kx, const TileScores* tile) {
        const std::int64_t dx = range.minX + kx * range.step;
        if (firstY > 0) tryEmpty(kx, 0);
        for (std::int64_t ky = firstY; ky <= lastY; ++ky) {
            const std::int64_t dy = range.minY + ky * range.step;
            float r;
            if (c.first.valid && kx == c.first.kx && ky == c.first.ky) {
                r = c.first.value;
            } else if (tile != nullptr && ky >= tile->firstKy && ky < tile->firstKy + tile->rows) {
                const std::size_t entry =
                    static_cast<std::size_t>((kx - tile->firstKx) * tile->rows + (ky - tile->firstKy));
                if (!tile->exact[entry]) continue;
                r = tile->value[entry];
            } else {
                const ImageView shifted = moving.movedBy(static_cast<int>(range.direction * dx),
                                                         static_cast<int>(range.direction * dy));
                const float bound = boundFor(c.first, kx, ky, best.value);
                r = imageDifferenceBelow(shifted, fixed, bound);
                if (!(r < bound)) continue;  // at or above its bound: it cannot win
            }
            if (r < best.value) best = {r, static_cast<int>(dx), static_cast<int>(dy)};
        }
        if (lastY + 1 < countY) tryEmpty(kx, lastY + 1);
    };
    const bool anyRows = firstY <= lastY;
    TileScores tile;
    for (std::int64_t kx = fromX; kx < toX; ++kx) {
        if (kx < firstX || kx > lastX || !anyRows) {
            tryEmpty(kx, 0);
            if (kx < firstX && anyRows) {
                kx = firstX - 1;  // jump to the first overlapping column
                continue;
            }
            break;  // nothing after this can overlap
        }
        if (anyInside && kx >= insideX0 && kx <= insideX1) {
            const std::int64_t end = std::min({kx + lanes, insideX1 + 1, toX});
            scoreTile(c, kx, static_cast<int>(end - kx), insideY0, insideY1, best.value, tile);
            for (; kx < end; ++kx) scanColumn(kx, &tile);
            --kx;
            continue;
        }
        scanColumn(kx, nullptr);
    }
}

// The step nearest `value` among min, min + step, ... (count of them).
std::int64_t nearestStep(std::int64_t value, std::int64_t min, std::int64_t step, std::int64_t count) {
    if (value <= min) return 0;
    const std::int64_t k = (value - min + step / 2) / step;
    return std::min(k, count - 1);
}

// Scores the likely winner first: the incoming best shift when it lies in
// the range (the best of an earlier angle, say), else the middle of the
// range.
FirstBound scoreFirstBound(ImageView moving, ImageView fixed, const ShiftRange& range, const ScanBest& best) {
    FirstBound first;
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    const bool inRange = best.dx >= range.minX && best.dx <= range.maxX && best.dy >= range.minY && best.dy <= range.maxY;
    first.kx = inRange ? nearestStep(best.dx, range.minX, range.step, countX) : countX / 2;
    first.ky = inRange ? nearestStep(best.dy, range.minY, range.step, countY) : countY / 2;
    const std::int64_t dx = range.minX + first.kx * range.step;
    const std::int64_t dy = range.minY + first.ky * range.step;
    const ImageView shifted =
        moving.movedBy(static_cast<int>(range.direction * dx), static_cast<int>(range.direction * dy));
    if (findOverlap(shifted, fixed).empty()) return first;  // the empty candidates have their own rule
    first.value = imageDifferenceBelow(shifted, fixed, best.value);
    first.valid = true;
    return first;
}

// The two-pass scan. Before it, the likely winner (as for the first bound)
// gets its integer sums, then its neighbours, and the search moves on to
// the neighbour of lowest lower bound while that is lower than where it
// stands: the limit is then near the winner's score from the scan's first
// candidate on, not only from the winner's turn. The candidates summed so
// are kept for the scan. One dismissed here was strictly above a limit at
// or above the scan's, so the scan would dismiss it too.
struct Presummed {
    std::int64_t kx, ky;
    bool kept;     // its sums were not dismissed
    double lower;  // its lower bound, when kept
};
struct Presums {
    std::vector<Presummed> entries;
    double limit;  // the incoming best, or a kept entry's upper bound when lower
    std::int64_t minKx = 0, maxKx = -1, minKy = 0, maxKy = -1;  // around the entries

    const Presummed* find(std::int64_t kx, std::int64_t ky) const {
        if (kx < minKx || kx > maxKx || ky < minKy || ky > maxKy) return nullptr;
        for (const Presummed& e : entries)
            if (e.kx == kx && e.ky == ky) return &e;
        return nullptr;
    }
};

// A candidate the integer pass could not dismiss, or one with a score.
struct Candidate {
    double lower;
    std::int64_t kx, ky;
};
struct Scored {
    std::int64_t kx, ky;
    float value;
};

// The moving picture's rows in the order the integer pass adds them: most
// detail first. A candidate off the match differs most where the picture
// changes most, so these rows dismiss it soonest; which rows come first
// changes only how soon, never the sums. The detail of a row is the sum of
// squared differences of the second byte (weight 4 in the measure) to the
// pixel a few columns on and to the pixel below (above, on the last row),
// between covered pixels only (a coverage edge is no detail: its pairs
// cost little), sampled about 12 times a row (more samples rank no better).
std::vector<int> rowsByDetail(ImageView picture) {
    const int step = std::max(2, picture.width / 12);
    std::vector<std::pair<std::int64_t, int>> detail(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.pixel(0, y);
        const std::uint8_t* below = picture.pixel(0, y + 1 < picture.height ? y + 1 : std::max(y - 1, 0));
        std::int64_t sum = 0;
        for (int i = 0; i + step < picture.width; i += step) {
            const std::uint8_t* here = p + 4 * i;
            if (here[3] == 0) continue;
            const std::uint8_t* right = here + 4 * step;
            const std::uint8_t* under = below + 4 * i;
            const int h = right[3] != 0 ? right[1] - here[1] : 0;
            const int v = under[3] != 0 ? under[1] - here[1] : 0;
            sum += h * h + v * v;
        }
        detail[static_cast<std::size_t>(y)] = {-sum, y};
    }
    std::sort(detail.begin(), detail.end());  // most detail first, then by row
    std::vector<int> order(detail.size());
    for (std::size_t k = 0; k < detail.size(); ++k) order[k] = detail[k].second;
    return order;
}

// The facing rows of two pictures for the integer pass, in `order` (rows of
// the shifted picture) when there is one; the overlap must not be empty.
PairRows pairRowsOf(ImageView shifted, ImageView fixed, const Overlap& o, const std::vector<int>* order) {
    PairRows job;
    job.a = shifted.pixel(o.aX, o.aY);
    job.aStride = static_cast<std::ptrdiff_t>(shifted.width) * 4;
    job.b = fixed.pixel(o.bX, o.bY);
    job.bStride = static_cast<std::ptrdiff_t>(fixed.width) * 4;
    job.columns = o.columns;
    job.rows = o.rows;
    if (order != nullptr) {
        job.order = order->data();
        job.orderCount = static_cast<int>(order->size());
        job.orderFirst = o.aY;
    }
    return job;
}

// Candidates held at once before their chains run.
constexpr std::size_t kBatch = 4096;

class TwoPassScan {
public:
    TwoPassScan(const ScanContext& c, const Presums& pre, ScanBest& best)
        : c_(c), pre_(pre), limit_(pre.limit), best_(best) {}

    // The candidate (kx, ky), which overlaps, in scan order.
    void consider(std::int64_t kx, std::int64_t ky) {
        if (const Presummed* e = pre_.find(kx, ky)) {
            if (e->kept && !(e->lower > limit_)) hold({e->lower, kx, ky});
            return;
        }
        const ImageView shifted = shiftedBy(kx, ky);
        const Overlap o = findOverlap(shifted, c_.fixed);
        if (o.empty()) {
            // A picture with no columns or no rows shares no pixel even
            // where the steps say the two pictures meet.
            scoreEmpty(kx, ky);
            return;
        }
        PairSums sums;
        if (!sumPairs(c_.target, pairRowsOf(shifted, c_.fixed, o, c_.rowOrder), limit_, sums)) return;  // strictly above a score: it cannot win or tie
        const std::int64_t count = static_cast<std::int64_t>(o.columns) * o.rows;
        const std::int64_t additions = chainAdditions(count, sums.uncovered);
        limit_ = std::min(limit_, chainMeanUpperBound(sums, count, additions));
        hold({chainMeanLowerBound(sums, count, additions), kx, ky});
    }

    // A candidate without overlap, in scan order: only the first of them can
    // win, and it scores the empty value.
    void scoreEmpty(std::int64_t kx, std::int64_t ky) {
        if (emptySeen_) return;
        emptySeen_ = true;
        scored_.push_back({kx, ky, kEmptyDifference});
        limit_ = std::min(limit_, static_cast<double>(kEmptyDifference));
    }

    // Runs the chains the bounds leave, lowest bound first (each chain's
    // score can only lower the limit), then takes the scores in scan order
    // with the strict comparison.
    void settle() {
        std::sort(held_.begin(), held_.end(), [](const Candidate& x, const Candidate& y) { return x.lower < y.lower; });
        for (const Candidate& h : held_) {
            if (h.lower > limit_) break;  // so are all after it
            // Stop the chain once it is strictly above the limit.
            const float bound = std::nextafter(floatAtOrAbove(limit_), std::numeric_limits<float>::infinity());
            const float r = imageDifferenceBelow(shiftedBy(h.kx, h.ky), c_.fixed, bound);
            if (!(r < bound)) continue;
            scored_.push_back({h.kx, h.ky, r});
            limit_ = std::min(limit_, static_cast<double>(r));
        }
        held_.clear();
        std::sort(scored_.begin(), scored_.end(),
                  [](const Scored& x, const Scored& y) { return x.kx < y.kx || (x.kx == y.kx && x.ky < y.ky); });
        for (const Scored& s : scored_)
            if (s.value < best_.value)
                best_ = {s.value, static_cast<int>(c_.range->minX + s.kx * c_.range->step),
                         static_cast<int>(c_.range->minY + s.ky * c_.range->step)};
        scored_.clear();
    }

private:
    ImageView shiftedBy(std::int64_t kx, std::int64_t ky) const {
        const ShiftRange& range = *c_.range;
        return c_.moving.movedBy(static_cast<int>(range.direction * (range.minX + kx * range.step)),
                                 static_cast<int>(range.direction * (range.minY + ky * range.step)));
    }
    void hold(const Candidate& h) {
        held_.push_back(h);
        if (held_.size() >= kBatch) settle();
    }

    const ScanContext& c_;
    const Presums& pre_;
    double limit_;  // the lowest score or upper bound known: any candidate strictly above it cannot win
    ScanBest& best_;
    std::vector<Candidate> held_;
    std::vector<Scored> scored_;
    bool emptySeen_ = false;
};

// The two-pass scan over the dx steps [fromX, toX) of the range, in the
// order and with the overlap rules of scanSteps.
void scanStepsTwoPass(const ScanContext& c, const Presums& pre, std::int64_t fromX, std::int64_t toX,
                      ScanBest& best) {
    const ShiftRange& range = *c.range;
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    std::int64_t firstX, lastX, firstY, lastY;
    overlappingSteps(range.minX, range.step, countX, range.direction, c.moving.originX, c.fixed.originX,
                     c.moving.width, c.fixed.width, firstX, lastX);
    overlappingSteps(range.minY, range.step, countY, range.direction, c.moving.originY, c.fixed.originY,
                     c.moving.height, c.fixed.height, firstY, lastY);
    TwoPassScan scan(c, pre, best);
    auto tryEmpty = [&](std::int64_t kx, std::int64_t ky) { scan.scoreEmpty(kx, ky); };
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
        if (firstY > 0) tryEmpty(kx, 0);
        for (std::int64_t ky = firstY; ky <= lastY; ++ky) scan.consider(kx, ky);
        if (lastY + 1 < countY) tryEmpty(kx, lastY + 1);
    }
    scan.settle();
}

// Steps of the walk from the likely winner to a lower neighbour.
constexpr int kWalkSteps = 16;

// The integer sums of the likely winner (the candidate scoreFirstBound
// would score) and of the neighbours of the walk.
Presums sumAroundLikelyWinner(const ScanContext& c, const ScanBest& best) {
    const ShiftRange& range = *c.range;
    Presums pre;
    pre.limit = static_cast<double>(best.value);
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    // The entry of candidate (kx, ky) newly summed, or -1 when it lies
    // outside the range, does not overlap or has its entry already.
    auto sumAt = [&](std::int64_t kx, std::int64_t ky) -> int {
        if (kx < 0 || kx >= countX || ky < 0 || ky >= countY || pre.find(kx, ky) != nullptr) return -1;
        const ImageView shifted = c.moving.movedBy(static_cast<int>(range.direction * (range.minX + kx * range.step)),
                                                   static_cast<int>(range.direction * (range.minY + ky * range.step)));
        const Overlap o = findOverlap(shifted, c.fixed);
        if (o.empty()) return -1;  // the empty candidates have their own rule
        Presummed entry{kx, ky, false, 0.0};
        PairSums sums;
        if (sumPairs(c.target, pairRowsOf(shifted, c.fixed, o, c.rowOrder), pre.limit, sums)) {
            const std::int64_t count = static_cast<std::int64_t>(o.columns) * o.rows;
            const std::int64_t additions = chainAdditions(count, sums.uncovered);
            entry.kept = true;
            entry.lower = chainMeanLowerBound(sums, count, additions);
            pre.limit = std::min(pre.limit, chainMeanUpperBound(sums, count, additions));
        }
        if (pre.entries.empty()) {
            pre.minKx = pre.maxKx = kx;
            pre.minKy = pre.maxKy = ky;
        }
        pre.minKx = std::min(pre.minKx, kx);
        pre.maxKx = std::max(pre.maxKx, kx);
        pre.minKy = std::min(pre.minKy, ky);
        pre.maxKy = std::max(pre.maxKy, ky);
        pre.entries.push_back(entry);
        return static_cast<int>(pre.entries.size()) - 1;
    };
    const bool inRange = best.dx >= range.minX && best.dx <= range.maxX && best.dy >= range.minY && best.dy <= range.maxY;
    int here = sumAt(inRange ? nearestStep(best.dx, range.minX, range.step, countX) : countX / 2,
                     inRange ? nearestStep(best.dy, range.minY, range.step, countY) : countY / 2);
    if (here < 0 || !pre.entries[static_cast<std::size_t>(here)].kept) return pre;
    // The neighbour in the direction of the last step comes first: it is
    // the likeliest to be the lowest, and its upper bound then dismisses the
    // others sooner.
    std::int64_t lastX = 0, lastY = 0;
    for (int walk = 0; walk < kWalkSteps; ++walk) {
        const Presummed at = pre.entries[static_cast<std::size_t>(here)];
        int next = -1;
        double nextLower = at.lower;
        auto tryNeighbour = [&](std::int64_t ix, std::int64_t iy) {
            const int e = sumAt(at.kx + ix, at.ky + iy);
            if (e >= 0 && pre.entries[static_cast<std::size_t>(e)].kept &&
                pre.entries[static_cast<std::size_t>(e)].lower < nextLower) {
                next = e;
                nextLower = pre.entries[static_cast<std::size_t>(e)].lower;
            }
        };
        if (lastX != 0 || lastY != 0) tryNeighbour(lastX, lastY);
        for (int ix = -1; ix <= 1; ++ix)
            for (int iy = -1; iy <= 1; ++iy) tryNeighbour(ix, iy);
        if (next < 0) break;
        here = next;
        lastX = pre.entries[static_cast<std::size_t>(next)].kx - at.kx;
        lastY = pre.entries[static_cast<std::size_t>(next)].ky - at.ky;
    }
    return pre;
}

}  // namespace

void scanShifts(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best, int threads) {
    const SimdTarget target = activeSimdTarget();
    if (target == SimdTarget::Plain) {
        scanShiftsPlain(moving, fixed, range, best);
        return;
    }
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    if (countX == 0 || countY == 0) return;
    ScanContext context{moving, fixed, &range, target, nullptr, {}};
    const std::int64_t mostPairs = static_cast<std::int64_t>(std::min(moving.width, fixed.width)) *
                                   std::min(moving.height, fixed.height);
    if (activeSearchPasses() == SearchPasses::TwoPass && mostPairs <= kMaxBoundedPairs) {
        const std::vector<int> rowOrder = rowsByDetail(moving);
        context.rowOrder = &rowOrder;
        const Presums pre = sumAroundLikelyWinner(context, best);
        const int chunks = static_cast<int>(std::min<std::int64_t>({threads, countX, 64}));
        if (chunks <= 1) {
            scanStepsTwoPass(context, pre, 0, countX, best);
            return;
        }
        std::vector<ScanBest> winners(static_cast<std::size_t>(chunks), best);
        parallelFor(chunks, chunks, [&](int chunk) {
            scanStepsTwoPass(context, pre, countX * chunk / chunks, countX * (chunk + 1) / chunks,
                             winners[static_cast<std::size_t>(chunk)]);
        });
        for (const ScanBest& winner : winners)
            if (winner.value < best.value) best = winner;
        return;
    }
    WindowRuns runs;
    if (moving.width <= fixed.width && moving.height <= fixed.height && moving.width > 0 && moving.height > 0) {
        runs = findWindowRuns(moving);
        context.runs = &runs;
    }
    context.first = scoreFirstBound(moving, fixed, range, best);
    const int chunks = static_cast<int>(std::min<std::int64_t>({threads, countX, 64}));
    if (chunks <= 1) {
        scanSteps(context, 0, countX, best);
        return;
    }
    std::vector<ScanBest> winners(static_cast<std::size_t>(chunks), best);
    parallelFor(chunks, chunks, [&](int chunk) {
        scanSteps(context, countX * chunk / chunks, countX * (chunk + 1) / chunks,
                  winners[static_cast<std::size_t>(chunk)]);
    });
    for (const ScanBest& winner : winners)
        if (winner.value < best.value) best = winner;
}

}  // namespace qv
