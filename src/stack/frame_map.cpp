#include "stack/frame_map.h"

#include "blocks/deform.h"
#include "cpu/simd_target.h"

namespace qv {

void FrameMap::rowPositions(int y, double* xs, double* ys) const {
    const RegisteredGeometry& g = geometry;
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
    return map;
}

void sampleRegisteredFrame(ImageView source, const DeepImage* deep, const FrameMap& map, Kernel kernel,
                           bool clampToNeighbours, KernelPlanes& planes, DeepImage& out) {
    if (deep && !deep->empty())
        prepareKernelPlanes(deep->view(), kernel, planes);
    else
        prepareKernelPlanes(source, kernel, planes);
    out.depth = deep && !deep->empty() ? deep->depth : 8;
    const RegisteredGeometry& g = map.geometry;
    sampleThroughPositions(
        planes, [&](int y, double* xs, double* ys) { map.rowPositions(y, xs, ys); }, g.width, g.height, g.originX,
        g.originY, clampToNeighbours, searchThreads(), out);
}

}  // namespace qv
