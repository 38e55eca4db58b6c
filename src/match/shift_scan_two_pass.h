#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "match/scan_order.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace qv {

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

// The two-pass engine of scanShifts: each candidate first gets the exact
// integer sums of its terms (match/pair_sums.h), row by row, and is
// dismissed as soon as they prove it strictly above a score or bound already
// known; only the candidates left run the measure's float chain, lowest
// bound first, and the scores are taken in scan order with the strict
// comparison. It returns scanShiftsPlain's winner.
class TwoPassScan {
public:
    TwoPassScan(ImageView moving, ImageView fixed, const ShiftRange& range, SimdTarget target, const ScanBest& best);
    // Whether the candidates' sums fit the integer pass.
    static bool fits(ImageView moving, ImageView fixed);
    // Scans the dx steps [fromX, toX) into `best`.
    void operator()(std::int64_t fromX, std::int64_t toX, ScanBest& best) const;

private:
    class Chunk;
    Presums sumAroundLikelyWinner(const ScanBest& best) const;

    ImageView moving_;
    ImageView fixed_;
    const ShiftRange& range_;
    SimdTarget target_;
    std::vector<int> rowOrder_;  // the integer pass's order of the moving picture's rows
    ScanSteps steps_;
    Presums pre_;
};

}  // namespace qv
