/*
 * Composes a frame's global registration and optional block shift field into per-row source
 * positions, then samples the frame once through them. frameMapOf builds the FrameMap and prepares
 * the field's column cells only when the fast kernels are in use. rowPositions then takes either
 * that prepared path or a per-pixel fieldShiftAt path, both with the same arithmetic.
 * sampleRegisteredFrame prepares kernel planes from the deep or 8-bit source, moves an optional
 * wanted mask into the registered picture's coordinates, and hands rowPositions to
 * sampleThroughPositions as its position source.
 */
#include "stack/frame_map.h"

#include <algorithm>
#include <vector>

#include "blocks/deform.h"
#include "cpu/simd_target.h"

namespace qv {

void FrameMap::rowPositions(int y, double* xs, double* ys) const {
    const RegisteredGeometry& g = geometry;
    // The prepared rows exist only when frameMapOf saw fastKernels(); otherwise the loop below
    // interpolates each pixel's shift with fieldShiftAt, giving the same positions by the same
    // formula.
    if (field && fieldRows.ready()) {
        // The shifts first, in the buffers of the positions.
        fieldRows.row(y, xs, ys);
        for (int x = 0; x < g.width; ++x) {
            // Each column's shift is read before its slot is overwritten with the position, so one
            // pair of buffers serves both.
            const double p = x - xs[x] - g.originX;
            const double q = y - ys[x] - g.originY;
            xs[x] = p * g.dc - q * g.ds + g.sourceX;
            ys[x] = q * g.dc + p * g.ds + g.sourceY;
        }
        return;
    }
    for (int x = 0; x < g.width; ++x) {
        double u = x;
        double v = y;
        if (field) {
            float shiftX = 0.0f, shiftY = 0.0f;
            fieldShiftAt(*field, cellWidth, cellHeight, x, y, shiftX, shiftY);
            u -= shiftX;
            v -= shiftY;
        }
        const double p = u - g.originX;
        const double q = v - g.originY;
        xs[x] = p * g.dc - q * g.ds + g.sourceX;
        ys[x] = q * g.dc + p * g.ds + g.sourceY;
    }
}

FrameMap frameMapOf(ImageView source, const GlobalResult& global, const BlockShiftField* field, int cell) {
    FrameMap map;
    map.geometry = registeredGeometry(source, global);
    map.field = field;
    map.cellWidth = cell;
    map.cellHeight = cell;
    if (field && fastKernels()) map.fieldRows.prepare(*field, cell, cell, map.geometry.width);
    return map;
}

void sampleRegisteredFrame(ImageView source, const DeepImage* deep, const FrameMap& map, Kernel kernel,
                           bool clampToNeighbours, KernelPlanes& planes, DeepImage& out,
                           const WantedPixels* wanted) {
    if (deep && !deep->empty())
        prepareKernelPlanes(deep->view(), kernel, planes);
    else
        prepareKernelPlanes(source, kernel, planes);
    out.depth = deep && !deep->empty() ? deep->depth : 8;
    const RegisteredGeometry& g = map.geometry;
    // The wanted pixels in the registered picture's own coordinates.
    std::vector<std::uint8_t> want;
    if (wanted) {
        want.assign(static_cast<std::size_t>(std::max(g.width, 0)) * static_cast<std::size_t>(std::max(g.height, 0)), 0);
        // Registered pixel x lies on mask column x - offsetX: with originX 100 and the mask's 90,
        // offsetX is 10, so x = 15 reads column 5.
        const long long offsetX = static_cast<long long>(g.originX) - wanted->originX;
        const long long offsetY = static_cast<long long>(g.originY) - wanted->originY;
        for (int y = 0; y < g.height; ++y) {
            const long long my = y - offsetY;
            if (my < 0 || my >= wanted->height) continue;
            for (int x = 0; x < g.width; ++x) {
                const long long mx = x - offsetX;
                if (mx >= 0 && mx < wanted->width)
                    want[static_cast<std::size_t>(y) * g.width + x] =
                        (*wanted->mask)[static_cast<std::size_t>(my) * wanted->width + static_cast<std::size_t>(mx)];
            }
        }
    }
    sampleThroughPositions(
        planes, [&](int y, double* xs, double* ys) { map.rowPositions(y, xs, ys); }, g.width, g.height, g.originX,
        g.originY, clampToNeighbours, searchThreads(), out, wanted ? want.data() : nullptr);
}

}  // namespace qv
