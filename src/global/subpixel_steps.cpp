#include "global/subpixel_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "global/cubic_plane.h"
#include "global/subpixel_lanes.h"
#include "image/cubic.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

const float kMissing = std::numeric_limits<float>::quiet_NaN();

// The grey plane at a real position of its picture, NaN when a tap falls
// outside the plane.
double sampleCubic(const GreyPlane& plane, double x, double y) {
    return cubicPlaneAt(plane.value.data(), plane.width, plane.height, x - plane.left, y - plane.top, kMissing);
}

// The frame at origin + R (u + delta) for every u of the reference plane,
// one sample at a time: the definition.
void sampleFramePlain(const StepGeometry& at, double deltaX, double deltaY, std::vector<float>& warped) {
    const GreyPlane& reference = *at.reference;
    const int w = reference.width;
    const int h = reference.height;
    warped.assign(static_cast<std::size_t>(w) * h, kMissing);
    for (int j = 0; j < h; ++j) {
        const double q = at.windowTop - 1 + j + deltaY;
        for (int i = 0; i < w; ++i) {
            const double p = at.windowLeft - 1 + i + deltaX;
            const double x = at.frameOriginX + p * at.c - q * at.s;
            const double y = at.frameOriginY + p * at.s + q * at.c;
            warped[static_cast<std::size_t>(j) * w + i] = static_cast<float>(sampleCubic(*at.frame, x, y));
        }
    }
}

// The same samples for an unturned frame (c = 1, s = 0). Then the products
// with s are zeros and those with c the factors themselves, so x depends on
// the column only and y on the row only: the plain sampler's weights and
// taps come in rows, and each row's four-tap sums (its `line`) can be formed
// once per frame row and column and shared by the four output rows that use
// them. Same operations in the same order: the same bits, with or without
// the vector lanes.
void sampleFrameUnturned(const StepGeometry& at, double deltaX, double deltaY, bool lanes, StepBuffers& b) {
    const GreyPlane& frame = *at.frame;
    const int w = at.reference->width;
    const int h = at.reference->height;
    b.warped.assign(static_cast<std::size_t>(w) * h, kMissing);
    std::vector<int>& column = b.column;  // tap column gx, -1 where a tap falls outside
    column.assign(static_cast<std::size_t>(w), -1);
    std::vector<double>& wx = b.columnWeights;  // tap k of column i at k * w + i
    wx.assign(static_cast<std::size_t>(w) * 4, 0.0);
    for (int i = 0; i < w; ++i) {
        const double p = at.windowLeft - 1 + i + deltaX;
        const double x = at.frameOriginX + p * at.c - 0.0 * at.s - frame.left;
        const double fx = std::floor(x);
        if (!(fx >= 1.0 && fx <= frame.width - 3.0)) continue;
        column[static_cast<std::size_t>(i)] = static_cast<int>(fx);
        double k[4];
        cubicWeights(x - fx, k);
        for (int n = 0; n < 4; ++n) wx[static_cast<std::size_t>(n) * w + i] = k[n];
    }
    const double* const weights[4] = {&wx[0], &wx[static_cast<std::size_t>(w)], &wx[2 * static_cast<std::size_t>(w)],
                                      &wx[3 * static_cast<std::size_t>(w)]};
    std::vector<int>& row = b.row;
    row.assign(static_cast<std::size_t>(h), -1);
    std::vector<double>& wy = b.rowWeights;
    wy.assign(static_cast<std::size_t>(h) * 4, 0.0);
    int firstRow = frame.height, lastRow = -1;
    for (int j = 0; j < h; ++j) {
        const double q = at.windowTop - 1 + j + deltaY;
        const double y = at.frameOriginY + 0.0 * at.s + q * at.c - frame.top;
        const double fy = std::floor(y);
        if (!(fy >= 1.0 && fy <= frame.height - 3.0)) continue;
        row[static_cast<std::size_t>(j)] = static_cast<int>(fy);
        cubicWeights(y - fy, &wy[static_cast<std::size_t>(j) * 4]);
        firstRow = std::min(firstRow, static_cast<int>(fy) - 1);
        lastRow = std::max(lastRow, static_cast<int>(fy) + 2);
    }
    if (lastRow < firstRow) return;
    // lines[(r - firstRow) * w + i]: frame row r through column i's four taps.
    b.lines.resize(static_cast<std::size_t>(lastRow - firstRow + 1) * w);
    for (int r = firstRow; r <= lastRow; ++r) {
        const float* values = &frame.value[static_cast<std::size_t>(r) * frame.width];
        double* line = &b.lines[static_cast<std::size_t>(r - firstRow) * w];
        if (lanes)
            subpixel_lanes::cubicLineAvx2(values, column.data(), weights, w, line);
        else
            subpixel_lanes::cubicLinePlain(values, column.data(), weights, 0, w, line);
    }
    for (int j = 0; j < h; ++j) {
        const int gy = row[static_cast<std::size_t>(j)];
        if (gy < 0) continue;
        const double* k = &wy[static_cast<std::size_t>(j) * 4];
        const double* line0 = &b.lines[static_cast<std::size_t>(gy - 1 - firstRow) * w];
        float* out = &b.warped[static_cast<std::size_t>(j) * w];
        if (lanes)
            subpixel_lanes::cubicColumnAvx2(line0, static_cast<std::size_t>(w), k, column.data(), w, out);
        else
            subpixel_lanes::cubicColumnPlain(line0, static_cast<std::size_t>(w), k, column.data(), 0, w, out);
    }
}

}  // namespace

SubpixelKernel subpixelKernelInUse(SubpixelKernel kernel) {
    if (kernel == SubpixelKernel::Active) {
        const SimdTarget target = activeSimdTarget();
        kernel = target == SimdTarget::Plain                                   ? SubpixelKernel::Plain
                 : target == SimdTarget::Avx2 || target == SimdTarget::Avx512 ? SubpixelKernel::Lanes
                                                                                : SubpixelKernel::RowWise;
    }
    if (kernel == SubpixelKernel::Lanes && !simdTargetSupported(SimdTarget::Avx2)) kernel = SubpixelKernel::RowWise;
    return kernel;
}

StepEquations measureStep(const StepGeometry& at, double deltaX, double deltaY, SubpixelKernel kernel,
                          StepBuffers& buffers) {
    const GreyPlane& reference = *at.reference;
    const int w = reference.width;
    const int h = reference.height;
    const bool lanes = kernel == SubpixelKernel::Lanes;
    if (kernel != SubpixelKernel::Plain && at.c == 1.0 && at.s == 0.0)
        sampleFrameUnturned(at, deltaX, deltaY, lanes, buffers);
    else
        sampleFramePlain(at, deltaX, deltaY, buffers.warped);
    subpixel_lanes::Sums partial[4];
    for (int j = 1; j + 1 < h; ++j) {
        if (lanes)
            subpixel_lanes::measureRowAvx2(reference.value.data(), buffers.warped.data(), w, j, partial);
        else
            subpixel_lanes::measureRowPlain(reference.value.data(), buffers.warped.data(), w, j, 1, w - 1, partial);
    }
    StepEquations step;
    step.hxx = (partial[0].hxx + partial[1].hxx) + (partial[2].hxx + partial[3].hxx);
    step.hxy = (partial[0].hxy + partial[1].hxy) + (partial[2].hxy + partial[3].hxy);
    step.hyy = (partial[0].hyy + partial[1].hyy) + (partial[2].hyy + partial[3].hyy);
    step.bx = (partial[0].bx + partial[1].bx) + (partial[2].bx + partial[3].bx);
    step.by = (partial[0].by + partial[1].by) + (partial[2].by + partial[3].by);
    step.squares = (partial[0].squares + partial[1].squares) + (partial[2].squares + partial[3].squares);
    step.samples = partial[0].samples + partial[1].samples + partial[2].samples + partial[3].samples;
    return step;
}

}  // namespace qv
