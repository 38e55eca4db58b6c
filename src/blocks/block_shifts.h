#pragma once
#include <vector>

#include "blocks/block_settings.h"
#include "console/console.h"
#include "image/image.h"

namespace qv {

// Block shifts measured on a grid: block (column c, row r) at entry r * columns + c.
// A shift (sx, sy) means the reference content at p + (sx, sy) matches the
// current content at p.
struct BlockShiftField {
    int columns = 0;
    int rows = 0;
    std::vector<float> shiftX;
    std::vector<float> shiftY;
    std::vector<float> error;  // best difference, -10 for a skipped block
};

// The block stage: measures the field on gradient planes of both pictures and
// replaces `current` by its picture warped by the field. `reference` is
// given back unchanged.
void computeBlockShifts(Console& console, const BlockSettings& settings, Image& current, Image& reference);

}  // namespace qv
