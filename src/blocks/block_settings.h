#pragma once

namespace qv {

// Parameters of the block registration, as the script's Bloc command sets them.
struct BlockSettings {
    int blockGridWidth = 0;        // 0 or less: no block stage
    int blockSearchHalfWidth = 0;  // a block window is (2R + 1) x (2R + 1)
    int blockShiftMinX = 0;
    int blockShiftMaxX = 0;
    int blockShiftMinY = 0;
    int blockShiftMaxY = 0;
    float blockShiftStep = 1.0f;  // a whole number selects the whole-pixel search
    // With a whole step, on the stacking path: each block measured on
    // band-passed grey planes by squared differences, its shift refined
    // between whole pixels by a quadratic fit around the best, and drawn to
    // the frame's mean shift as far as the match locates it poorly (flat
    // sky, a smooth mare; see warpByBlocks).
    bool refine = false;
    // False: the block stage measures the field and leaves the picture
    // unwarped (for a caller that samples the frame through the field itself).
    bool warp = true;
};

}  // namespace qv
