#pragma once
#include <cstdint>

#include "image/image.h"

namespace qv {

// The best candidate so far; replaced only by a strictly lower difference,
// so among equal scores the first one in scan order stays. It may come in
// from an earlier part of a search (an earlier angle, say).
struct ScanBest {
    float value;
    int dx;
    int dy;
};

// Shifts tried: dx from minX by step while dx <= maxX (outer loop), dy from
// minY by step while dy <= maxY (inner loop). The moving picture's reference
// point is moved by direction * (dx, dy).
struct ShiftRange {
    std::int64_t minX, maxX, minY, maxY;
    std::int64_t step;
    int direction = 1;
};

// Scores every shift of the range with imageDifference(moving shifted, fixed)
// and keeps the best. This is the search engine behind every whole-pixel
// search; it returns the same winner as scanShiftsPlain, only faster: it
// stops scoring a candidate as soon as it provably cannot win, and scores
// only the first of the candidates that do not overlap at all (all of them
// score exactly the empty value, so no later one can beat the first).
// With more than one thread the dx steps are cut into contiguous chunks,
// each scanned from the incoming best, and the chunks' winners are taken in
// order with the same strict comparison: the winner is the same for any
// number of threads.
void scanShifts(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best, int threads = 1);

// Two loops around imageDifference, as the search is defined.
void scanShiftsPlain(ImageView moving, ImageView fixed, const ShiftRange& range, ScanBest& best);

}  // namespace qv
