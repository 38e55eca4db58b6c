#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "cpu/parallel_for.h"
#include "match/shift_scan.h"

// The order of a shift scan, which every engine keeps: the steps of a range,
// which of them make the two pictures overlap, and the walk over the dx
// steps that scores only the first candidate without overlap.

namespace qv {

// Number of values min, min + step, ... not above max.
inline std::int64_t stepCount(std::int64_t min, std::int64_t max, std::int64_t step) {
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
                      std::int64_t& last);

// The steps of a range and those of them whose candidates overlap.
struct ScanSteps {
    std::int64_t countX = 0, countY = 0;
    std::int64_t firstX = 0, lastX = -1, firstY = 0, lastY = -1;
    bool anyRows() const { return firstY <= lastY; }
};
ScanSteps scanStepsOf(ImageView moving, ImageView fixed, const ShiftRange& range);

// The candidate an engine tries first, the likely winner: the incoming
// best shift when it lies in the range (the best of an earlier angle, say),
// else the middle of the range.
void likelyWinner(const ShiftRange& range, const ScanBest& best, std::int64_t& kx, std::int64_t& ky);

// Walks the dx steps [fromX, toX) in scan order. A step without overlap
// gives `empty(kx, 0)` (only the first such candidate of a scan can win: it
// scores the empty value) and the walk jumps to the first step that
// overlaps or ends; an overlapping step goes to `column(kx)`, which handles
// one or more steps from kx on and returns the step after them.
template <typename Empty, typename Column>
void walkSteps(const ScanSteps& s, std::int64_t fromX, std::int64_t toX, Empty empty, Column column) {
    for (std::int64_t kx = fromX; kx < toX;) {
        if (kx < s.firstX || kx > s.lastX || !s.anyRows()) {
            empty(kx, 0);
            if (kx < s.firstX && s.anyRows()) {
                kx = s.firstX;  // on to the first overlapping column
                continue;
            }
            return;  // nothing after this can overlap
        }
        kx = column(kx);
    }
}

// The candidates of one overlapping dx step in scan order: the first one
// without overlap above and below the overlapping dy steps to `empty`, the
// others to `candidate`.
template <typename Empty, typename Candidate>
void walkColumn(const ScanSteps& s, std::int64_t kx, Empty empty, Candidate candidate) {
    if (s.firstY > 0) empty(kx, 0);
    for (std::int64_t ky = s.firstY; ky <= s.lastY; ++ky) candidate(kx, ky);
    if (s.lastY + 1 < s.countY) empty(kx, s.lastY + 1);
}

// Runs `scan(fromX, toX, best)` over the dx steps in contiguous chunks, one
// a thread, each from the incoming best, and takes the chunks' winners in
// order with the strict comparison: the winner is the same for any number
// of threads.
template <typename Scan>
void scanInChunks(std::int64_t countX, int threads, ScanBest& best, const Scan& scan) {
    const int chunks = static_cast<int>(std::min<std::int64_t>({threads, countX, 64}));
    if (chunks <= 1) {
        scan(0, countX, best);
        return;
    }
    std::vector<ScanBest> winners(static_cast<std::size_t>(chunks), best);
    parallelFor(chunks, chunks, [&](int chunk) {
        scan(countX * chunk / chunks, countX * (chunk + 1) / chunks, winners[static_cast<std::size_t>(chunk)]);
    });
    for (const ScanBest& winner : winners)
        if (winner.value < best.value) best = winner;
}

}  // namespace qv
