#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace qv {

// The cells on which frames are ranked one region at a time: squares of
// `cell` pixels over the reference frame from its top-left corner, the last
// column and row cut by the frame's edge. They are the cells of the block
// warp, so cell (c, r) has its centre on the warp's node ((c + 0.5) cell,
// (r + 0.5) cell).
struct LocalGrid {
    int width = 0;    // the reference frame
    int height = 0;
    int cell = 0;
    int columns = 0;  // ceil(width / cell)
    int rows = 0;

    int cells() const { return columns * rows; }
};
LocalGrid layoutLocalGrid(int width, int height, int cell);

// The sharpness of one registered frame in each cell, as measureFrameQuality
// gives it for a whole frame, taken on a window of twice the cell centred on
// the cell, of the frame laid on the reference by the reference points. The
// window is cut by the reference frame's edge and by the registered
// picture's edge less 3 pixels. `covered` is 1 where at least three quarters
// of the uncut window hold picture data (coverage 255), else 0; a window cut
// below 8 x 8 pixels has quality 0.
struct LocalQualities {
    std::vector<float> quality;  // per cell, row-major
    std::vector<std::uint8_t> covered;
};
void measureLocalQualities(const LocalGrid& grid, ImageView reference, ImageView registered, LocalQualities& out);

// Which frames each cell keeps. Every cell ranks the same frames: fully
// covered windows before the others, then the sharper first, ties to the
// earlier frame; it keeps the best `keptPerCell`.
struct LocalSelection {
    int keptPerCell = 0;
    std::vector<std::vector<std::uint8_t>> kept;  // per frame given, per cell: 1 when kept
    std::vector<int> keptCells;                   // per frame: how many cells kept it
};
LocalSelection selectLocally(const std::vector<const LocalQualities*>& frames, int cells, int percent);

}  // namespace qv
