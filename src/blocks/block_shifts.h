#pragma once
#include <cstddef>
#include <cstdint>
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
    std::vector<float> error;  // best difference, kSkippedBlock for a skipped block
    // With BlockSettings::refine: 1 for a block without structure, whose
    // shift was taken from its neighbours (empty otherwise).
    std::vector<char> filled;

    // The error of a block the search skipped.
    static constexpr float kSkippedBlock = -10.0f;
    bool skipped(std::size_t i) const { return error[i] == kSkippedBlock; }
};

// A band-passed grey plane of a picture (see BlockSettings::refine).
struct BandPlane {
    int width = 0;
    int height = 0;
    std::vector<double> value;
    double at(std::int64_t x, std::int64_t y) const { return value[static_cast<std::size_t>(y) * width + x]; }
};

// Buffers of the block stage, reused from frame to frame.
struct BlockBuffers {
    Image gradient;  // gradient planes of the current picture
    Image warped;    // the warped picture
    BlockShiftField field;
    // With BlockSettings::refine: the reference's band-passed plane, made
    // again only when the reference's gradient planes (kept in referenceKey)
    // change, and the current picture's.
    std::vector<std::uint8_t> referenceKey;
    BandPlane referenceBand;
    BandPlane currentBand;
};

// The block stage on a frame: measures the field on gradient planes of
// `current` and of the reference (`referenceGradient`, the reference's
// gradient planes made once per run) and warps `current` by it into
// buffers.warped (unless settings.warp is false). Returns false, leaving
// nothing in buffers.warped, when the grid has no block in one direction: the
// picture then goes on as it is.
bool warpByBlocks(Console& console, const BlockSettings& settings, ImageView current, ImageView referenceGradient,
                  BlockBuffers& buffers);

// The gradient planes of the reference, for warpByBlocks.
Image referenceGradientPlanes(ImageView reference);

// The block stage: measures the field on gradient planes of both pictures and
// replaces `current` by its picture warped by the field. `reference` is
// given back unchanged.
void computeBlockShifts(Console& console, const BlockSettings& settings, Image& current, const Image& reference);

}  // namespace qv
