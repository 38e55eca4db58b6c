#include "match/shift_scan_two_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "match/difference.h"
#include "match/pair_sums.h"

namespace qv {
namespace {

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

// Candidates held at once before their chains run.
constexpr std::size_t kBatch = 4096;

// Steps of the walk from the likely winner to a lower neighbour.
constexpr int kWalkSteps = 16;

}  // namespace

class TwoPassScan::Chunk {
public:
    Chunk(const TwoPassScan& c, ScanBest& best) : c_(c), pre_(c.pre_), limit_(c.pre_.limit), best_(best) {}

    // The candidate (kx, ky), which overlaps, in scan order.
    void consider(std::int64_t kx, std::int64_t ky) {
        if (const Presummed* e = pre_.find(kx, ky)) {
            if (e->kept && !(e->lower > limit_)) hold({e->lower, kx, ky});
            return;
        }
        const ImageView shifted = shiftedBy(kx, ky);
        const Overlap o = findOverlap(shifted, c_.fixed_);
        if (o.empty()) {
            // A picture with no columns or no rows shares no pixel even
            // where the steps say the two pictures meet.
            scoreEmpty(kx, ky);
            return;
        }
        PairSums sums;
        if (!sumPairs(c_.target_, pairRowsOf(shifted, c_.fixed_, o, &c_.rowOrder_), limit_, sums)) return;  // strictly above a score: it cannot win or tie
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
            const float r = imageDifferenceBelow(shiftedBy(h.kx, h.ky), c_.fixed_, bound);
            if (!(r < bound)) continue;
            scored_.push_back({h.kx, h.ky, r});
            limit_ = std::min(limit_, static_cast<double>(r));
        }
        held_.clear();
        std::sort(scored_.begin(), scored_.end(),
                  [](const Scored& x, const Scored& y) { return x.kx < y.kx || (x.kx == y.kx && x.ky < y.ky); });
        for (const Scored& s : scored_)
            if (s.value < best_.value)
                best_ = {s.value, static_cast<int>(c_.range_.minX + s.kx * c_.range_.step),
                         static_cast<int>(c_.range_.minY + s.ky * c_.range_.step)};
        scored_.clear();
    }

private:
    ImageView shiftedBy(std::int64_t kx, std::int64_t ky) const {
        const ShiftRange& range = c_.range_;
        return c_.moving_.movedBy(static_cast<int>(range.direction * (range.minX + kx * range.step)),
                                 static_cast<int>(range.direction * (range.minY + ky * range.step)));
    }
    void hold(const Candidate& h) {
        held_.push_back(h);
        if (held_.size() >= kBatch) settle();
    }

    const TwoPassScan& c_;
    const Presums& pre_;
    double limit_;  // the lowest score or upper bound known: any candidate strictly above it cannot win
    ScanBest& best_;
    std::vector<Candidate> held_;
    std::vector<Scored> scored_;
    bool emptySeen_ = false;
};

// The integer sums of the likely winner (the candidate scoreFirstBound
// would score) and of the neighbours of the walk.
Presums TwoPassScan::sumAroundLikelyWinner(const ScanBest& best) const {
    const ShiftRange& range = range_;
    Presums pre;
    pre.limit = static_cast<double>(best.value);
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    // The entry of candidate (kx, ky) newly summed, or -1 when it lies
    // outside the range, does not overlap or has its entry already.
    auto sumAt = [&](std::int64_t kx, std::int64_t ky) -> int {
        if (kx < 0 || kx >= countX || ky < 0 || ky >= countY || pre.find(kx, ky) != nullptr) return -1;
        const ImageView shifted = moving_.movedBy(static_cast<int>(range.direction * (range.minX + kx * range.step)),
                                                   static_cast<int>(range.direction * (range.minY + ky * range.step)));
        const Overlap o = findOverlap(shifted, fixed_);
        if (o.empty()) return -1;  // the empty candidates have their own rule
        Presummed entry{kx, ky, false, 0.0};
        PairSums sums;
        if (sumPairs(target_, pairRowsOf(shifted, fixed_, o, &rowOrder_), pre.limit, sums)) {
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
    std::int64_t startX, startY;
    likelyWinner(range, best, startX, startY);
    int here = sumAt(startX, startY);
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

bool TwoPassScan::fits(ImageView moving, ImageView fixed) {
    const std::int64_t mostPairs = static_cast<std::int64_t>(std::min(moving.width, fixed.width)) *
                                   std::min(moving.height, fixed.height);
    return mostPairs <= kMaxBoundedPairs;
}

TwoPassScan::TwoPassScan(ImageView moving, ImageView fixed, const ShiftRange& range, SimdTarget target,
                         const ScanBest& best)
    : moving_(moving),
      fixed_(fixed),
      range_(range),
      target_(target),
      rowOrder_(rowsByDetail(moving)),
      steps_(scanStepsOf(moving, fixed, range)),
      pre_(sumAroundLikelyWinner(best)) {}

void TwoPassScan::operator()(std::int64_t fromX, std::int64_t toX, ScanBest& best) const {
    Chunk scan(*this, best);
    auto empty = [&](std::int64_t kx, std::int64_t ky) { scan.scoreEmpty(kx, ky); };
    walkSteps(steps_, fromX, toX, empty, [&](std::int64_t kx) {
        walkColumn(steps_, kx, empty, [&](std::int64_t x, std::int64_t y) { scan.consider(x, y); });
        return kx + 1;
    });
    scan.settle();
}

}  // namespace qv
