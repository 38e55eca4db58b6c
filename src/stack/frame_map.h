#pragma once
#include "blocks/block_shifts.h"
#include "blocks/deform.h"
#include "global/registered_resample.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "image/kernel_sampling.h"

namespace qv {

// Where every pixel of a registered frame comes from in the frame as it was
// captured: the global registration (shift and angle) and the block field
// composed into one map, so that the frame is sampled once from its own
// pixels instead of being resampled by the global registration and then
// again by the warp.
//
// Pixel (x, y) of the registered picture (the canvas of the global result,
// see RegisteredGeometry) lies at (x, y) less the field's shift there
// (fieldShiftAt) when there is a field, and that point of the canvas comes
// from the source point the global registration gives it. Every step is in
// double precision. Any other composition (a mosaic stack, say) can take the
// positions through rowPositions.
struct FrameMap {
    RegisteredGeometry geometry;
    const BlockShiftField* field = nullptr;  // none: the global registration alone
    int cellWidth = 0;
    int cellHeight = 0;
    // The field's cells of the columns, found once (fast forms only; the
    // plain form interpolates the field pixel by pixel with fieldShiftAt).
    FieldRowShifts fieldRows;

    // The source positions of row y, columns 0 .. geometry.width - 1.
    void rowPositions(int y, double* xs, double* ys) const;
};

// The map of a frame registered by `global` on a source of that size and
// reference point, warped by `field` (null for none) on blocks of `cell` pixels.
FrameMap frameMapOf(ImageView source, const GlobalResult& global, const BlockShiftField* field, int cell);

// The registered frame sampled once through the map: the full-depth source
// when given (`deep` not empty), else the 8-bit one, into `planes` (reused)
// and then `out`, on the 0..65535 scale. The picture has the geometry's size
// and reference point.
//
// With `wanted`, only the registered pixels that fall on a pixel of it whose
// byte is 1 are sampled (the others are zeros, not covered): its pictures are
// laid on the registered picture by the reference points, as the composites
// lay frames on the reference.
struct WantedPixels {
    const std::vector<std::uint8_t>* mask = nullptr;  // width x height, row-major
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
};
void sampleRegisteredFrame(ImageView source, const DeepImage* deep, const FrameMap& map, Kernel kernel,
                           bool clampToNeighbours, KernelPlanes& planes, DeepImage& out,
                           const WantedPixels* wanted = nullptr);

}  // namespace qv
