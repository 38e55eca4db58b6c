#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/registered_resample.h"
#include "image/bilinear.h"
#include "image/bilinear_rows.h"
#include "image/cubic.h"
#include "image/deep_image.h"
#include "cpu/parallel_for.h"
#include "cpu/simd_target.h"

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

void resampleGlobalResultDeep(DeepView source, const GlobalResult& result, DeepImage& out) {
    if (result.subpixel)
        resampleRegisteredDeepInto(source, result.angle, result.fine.resampleX, result.fine.resampleY, out,
                                   RegisteredSampling::Cubic);
    else
        resampleRegisteredDeepInto(source, result.angle, static_cast<float>(result.deltaX),
                                   static_cast<float>(result.deltaY), out);
}

namespace {

// Where the registered picture lies: its size and reference point, and the
// cosine and sine of the angle as every position is formed from them.
struct RegisteredFrame {
    double dc = 1.0;
    double ds = 0.0;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
};

// Out of line: a compiler that merges a cosine and a sine into one call may
// drop their rounding to single precision, which every position relies on.
[[gnu::noinline]] float singleCosine(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
[[gnu::noinline]] float singleSine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

template <typename View>
RegisteredFrame registeredFrameOf(View source, float angle, float shiftX, float shiftY) {
    RegisteredFrame frame;
    const float c = singleCosine(angle);
    const float s = singleSine(angle);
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
    frame.width = static_cast<int>(static_cast<double>(maxX) - minX);
    frame.height = static_cast<int>(static_cast<double>(maxY) - minY);

    float a = 0.0f;
    float b = 0.0f;
    if (angle > 0.0f)
        b = static_cast<float>(ds * w);
    else
        a = static_cast<float>(ds * -static_cast<double>(h));
    frame.originX = static_cast<int>(oy * ds + ox * dc + a);
    frame.originY = static_cast<int>(oy * dc - ox * ds + b);

    frame.dc = dc;
    frame.ds = ds;
    return frame;
}

// The rule for every output pixel, one at a time: what the fast forms below
// must give.
template <typename View, typename Out, typename Sample>
void resampleEachPixel(View source, const RegisteredFrame& frame, float shiftX, float shiftY, Out& out, Sample sample) {
    const double dc = frame.dc;
    const double ds = frame.ds;
    const int ox = source.originX;
    const int oy = source.originY;
    // Each output row depends only on the source.
    parallelFor(out.height, searchThreads(), [&](int j) {
        auto* o = out.pixel(0, j);
        const double q = static_cast<double>(j) - frame.originY;
        for (int i = 0; i < out.width; ++i, o += 4) {
            const double p = static_cast<double>(i) - frame.originX;
            const float xs = static_cast<float>(p * dc - q * ds + ox + shiftX);
            const float ys = static_cast<float>(q * dc + p * ds + oy + shiftY);
            sample(source, xs, ys, o);
        }
    });
}

// resampleEachPixel with sampleAt, the positions of a piece of row formed
// first (the same expressions) and sampled together by sampleRow.
void resampleBilinearRows(ImageView source, const RegisteredFrame& frame, float shiftX, float shiftY, Image& out) {
    const double dc = frame.dc;
    const double ds = frame.ds;
    const int ox = source.originX;
    const int oy = source.originY;
    const SimdTarget target = activeSimdTarget();
    parallelFor(out.height, searchThreads(), [&](int j) {
        float xs[kSampleRowChunk];
        float ys[kSampleRowChunk];
        const double q = static_cast<double>(j) - frame.originY;
        for (int first = 0; first < out.width; first += kSampleRowChunk) {
            const int count = std::min(kSampleRowChunk, out.width - first);
            for (int k = 0; k < count; ++k) {
                const double p = static_cast<double>(first + k) - frame.originX;
                xs[k] = static_cast<float>(p * dc - q * ds + ox + shiftX);
                ys[k] = static_cast<float>(q * dc + p * ds + oy + shiftY);
            }
            sampleRow(target, source, xs, ys, count, out.pixel(first, j), false);
        }
    });
}

}  // namespace

void resampleRegisteredInto(ImageView source, float angle, float shiftX, float shiftY, Image& out,
                            RegisteredSampling sampling) {
    const RegisteredFrame frame = registeredFrameOf(source, angle, shiftX, shiftY);
    const double dc = frame.dc;
    const float c = static_cast<float>(frame.dc);
    const float s = static_cast<float>(frame.ds);
    const int w = source.width;
    const int h = source.height;
    const int ox = source.originX;
    const int oy = source.originY;
    const int newOriginX = frame.originX;
    const int newOriginY = frame.originY;
    // Every byte of `out` is written below, so a reused buffer is not cleared first.
    reshapeImage(out, frame.width, frame.height, newOriginX, newOriginY);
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
    if (sampling == RegisteredSampling::Cubic)
        resampleEachPixel(source, frame, shiftX, shiftY, out, sampleCubicAt);
    else if (fastKernels())
        resampleBilinearRows(source, frame, shiftX, shiftY, out);
    else
        resampleEachPixel(source, frame, shiftX, shiftY, out, sampleAt);
}

RegisteredGeometry registeredGeometry(ImageView source, const GlobalResult& result) {
    const float shiftX = result.subpixel ? result.fine.resampleX : static_cast<float>(result.deltaX);
    const float shiftY = result.subpixel ? result.fine.resampleY : static_cast<float>(result.deltaY);
    const RegisteredFrame frame = registeredFrameOf(source, result.angle, shiftX, shiftY);
    RegisteredGeometry geometry;
    geometry.width = frame.width;
    geometry.height = frame.height;
    geometry.originX = frame.originX;
    geometry.originY = frame.originY;
    geometry.dc = frame.dc;
    geometry.ds = frame.ds;
    geometry.sourceX = source.originX + static_cast<double>(shiftX);
    geometry.sourceY = source.originY + static_cast<double>(shiftY);
    return geometry;
}

void resampleRegisteredDeepInto(DeepView source, float angle, float shiftX, float shiftY, DeepImage& out,
                                RegisteredSampling sampling) {
    const RegisteredFrame frame = registeredFrameOf(source, angle, shiftX, shiftY);
    reshapeDeepImage(out, frame.width, frame.height, frame.originX, frame.originY);
    if (sampling == RegisteredSampling::Cubic)
        resampleEachPixel(source, frame, shiftX, shiftY, out, sampleDeepCubicAt);
    else
        resampleEachPixel(source, frame, shiftX, shiftY, out, sampleDeepAt);
}

}  // namespace qv
