#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/global_search.h"
#include "image/bilinear.h"
#include "image/cubic.h"
#include "image/parallel_for.h"
#include "match/simd_target.h"

namespace qv {

Image resampleRegistered(ImageView source, float angle, float shiftX, float shiftY, RegisteredSampling sampling) {
    Image out;
    resampleRegisteredInto(source, angle, shiftX, shiftY, out, sampling);
    return out;
}

void resampleGlobalResult(ImageView source, const GlobalResult& result, Image& out) {
    if (result.subpixel)
        resampleRegisteredInto(source, result.angle, result.fine.resampleX, result.fine.resampleY, out,
                               RegisteredSampling::Cubic);
    else
        resampleRegisteredInto(source, result.angle, static_cast<float>(result.deltaX),
                               static_cast<float>(result.deltaY), out);
}

void resampleRegisteredInto(ImageView source, float angle, float shiftX, float shiftY, Image& out,
                            RegisteredSampling sampling) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const double dc = c;
    const double ds = s;
    const int w = source.width;
    const int h = source.height;
    const int ox = source.originX;
    const int oy = source.originY;

    // Corners of the source, the far ones at w and h, turned and moved.
    const int cornerX[4] = {0, w, 0, w};
    const int cornerY[4] = {0, 0, h, h};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
        const double u = static_cast<double>(cornerX[k]) - ox;
        const double v = static_cast<double>(cornerY[k]) - oy;
        const float x = static_cast<float>(v * ds + u * dc - shiftX);
        const float y = static_cast<float>(v * dc - u * ds - shiftY);
        minX = k == 0 ? x : std::min(minX, x);
        maxX = k == 0 ? x : std::max(maxX, x);
        minY = k == 0 ? y : std::min(minY, y);
        maxY = k == 0 ? y : std::max(maxY, y);
    }
    const int width = static_cast<int>(static_cast<double>(maxX) - minX);
    const int height = static_cast<int>(static_cast<double>(maxY) - minY);

    float a = 0.0f;
    float b = 0.0f;
    if (angle > 0.0f)
        b = static_cast<float>(ds * w);
    else
        a = static_cast<float>(ds * -static_cast<double>(h));
    const int newOriginX = static_cast<int>(oy * ds + ox * dc + a);
    const int newOriginY = static_cast<int>(oy * dc - ox * ds + b);

    // Every byte of `out` is written below, so a reused buffer is not cleared first.
    reshapeImage(out, width, height, newOriginX, newOriginY);
    // A shift far beyond float precision can flatten the canvas to nothing:
    // an empty picture, reported by the caller, with no row to fill.
    if (out.width <= 0 || out.height <= 0) return;
    // Unturned with a whole-pixel shift every position below is a whole
    // number, both fractions are 0 and the weighted sum is the pixel itself:
    // output (i, j) is source (i + shiftX, j + shiftY), or four zero bytes
    // where that lies outside.
    if (fastKernels() && c == 1.0f && s == 0.0f && shiftX == std::trunc(shiftX) && shiftY == std::trunc(shiftY) &&
        std::fabs(shiftX) < 1e9f && std::fabs(shiftY) < 1e9f) {
        const int dx = static_cast<int>(shiftX) + ox - newOriginX;
        const int dy = static_cast<int>(shiftY) + oy - newOriginY;
        const int first = std::max(0, -dx);
        const int last = std::min(out.width, w - dx);  // one past the last column with a source
        const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
        for (int j = 0; j < out.height; ++j) {
            std::uint8_t* row = out.pixel(0, j);
            if (j + dy < 0 || j + dy >= h || first >= last) {
                std::memset(row, 0, rowBytes);
                continue;
            }
            std::memset(row, 0, static_cast<std::size_t>(first) * 4);
            std::copy(source.pixel(first + dx, j + dy), source.pixel(last + dx, j + dy), row + first * 4);
            std::memset(row + last * 4, 0, static_cast<std::size_t>(out.width - last) * 4);
        }
        return;
    }
    // Unturned, a position's x depends on its column alone and y on its row
    // alone (the products with s are zeros): the cubic samples come row-wise.
    if (fastKernels() && sampling == RegisteredSampling::Cubic && c == 1.0f && s == 0.0f) {
        std::vector<float> xs(static_cast<std::size_t>(out.width)), ys(static_cast<std::size_t>(out.height));
        for (int i = 0; i < out.width; ++i)
            xs[static_cast<std::size_t>(i)] = static_cast<float>((static_cast<double>(i) - newOriginX) * dc + ox + shiftX);
        for (int j = 0; j < out.height; ++j)
            ys[static_cast<std::size_t>(j)] = static_cast<float>((static_cast<double>(j) - newOriginY) * dc + oy + shiftY);
        const SimdTarget target = activeSimdTarget();
        if (target == SimdTarget::Avx2 || target == SimdTarget::Avx512)
            sampleCubicGridAvx2(source, xs, ys, out);
        else
            sampleCubicGrid(source, xs, ys, out);
        return;
    }
    // Each output row depends only on the source.
    parallelFor(out.height, searchThreads(), [&](int j) {
        std::uint8_t* o = out.pixel(0, j);
        const double q = static_cast<double>(j) - newOriginY;
        for (int i = 0; i < out.width; ++i, o += 4) {
            const double p = static_cast<double>(i) - newOriginX;
            const float xs = static_cast<float>(p * dc - q * ds + ox + shiftX);
            const float ys = static_cast<float>(q * dc + p * ds + oy + shiftY);
            if (sampling == RegisteredSampling::Cubic)
                sampleCubicAt(source, xs, ys, o);
            else
                sampleAt(source, xs, ys, o);
        }
    });
}

}  // namespace qv
