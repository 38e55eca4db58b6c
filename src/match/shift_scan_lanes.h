#pragma once
#include <cstdint>

#include "image/image.h"
#include "match/lane_kernel.h"
#include "match/scan_order.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace qv {

// The candidate scored before the scan to give it a first bound, and its
// score. Its place in scan order decides how it bounds the others: a
// candidate before it could still tie with it and win, so it is dropped only
// when strictly above; one after it, when at or above.
struct FirstBound {
    bool valid = false;
    std::int64_t kx = 0, ky = 0;
    float value = 0.0f;  // its score, or the incoming best when it scored at or above that
};

// The one-pass engine of scanShifts: the likely winner is scored first to
// bound the others; the candidates that lie wholly inside the fixed picture
// are scored a row of neighbouring dx steps at a time in vector lanes, the
// others one by one, and each stops as soon as its partial score reaches
// what it would have to beat. It keeps the scan order of scanShiftsPlain
// and returns its winner.
class LaneScan {
public:
    LaneScan(ImageView moving, ImageView fixed, const ShiftRange& range, SimdTarget target, const ScanBest& best);
    // Scans the dx steps [fromX, toX) into `best`.
    void operator()(std::int64_t fromX, std::int64_t toX, ScanBest& best) const;

private:
    struct TileScores;
    void scoreTile(std::int64_t kx0, int columns, std::int64_t ky0, std::int64_t ky1, float runningBefore,
                   TileScores& tile) const;

    ImageView moving_;
    ImageView fixed_;
    const ShiftRange& range_;
    SimdTarget target_;
    WindowRuns runs_;
    bool hasRuns_ = false;  // some candidate lies wholly inside
    FirstBound first_;
    ScanSteps steps_;
    std::int64_t insideX0_ = 0, insideX1_ = -1, insideY0_ = 0, insideY1_ = -1;  // the candidates wholly inside
};

}  // namespace qv
