#pragma once
#include <cstdint>

#include "blocks/block_settings.h"
#include "image/image.h"

namespace qv {

// Block positions: columns at firstX + c * grid while below W - R - 1 - xMax,
// rows likewise, so that a window over the whole shift range stays inside
// columns 1 .. W - 2 and rows 1 .. H - 2 of the current picture.
struct BlockGrid {
    std::int64_t firstX = 0;
    std::int64_t firstY = 0;
    int columns = 0;
    int rows = 0;
};
BlockGrid layoutBlockGrid(const BlockSettings& settings, int width, int height);

// The grid's column and row counts for any settings and sizes, in 64 bits;
// the run refuses settings whose counts would not fit the picture before
// layoutBlockGrid narrows them.
void countBlockGrid(const BlockSettings& settings, std::int64_t width, std::int64_t height, std::int64_t& columns,
                    std::int64_t& rows);

// True when the window of the block at (x, y), over the whole shift range,
// would leave the reference (seen through the two reference points).
bool blockLeavesReference(const BlockSettings& settings, std::int64_t x, std::int64_t y, ImageView current,
                          ImageView reference);

}  // namespace qv
