/*
 * Builds resampled pictures. scaleImage makes a resized copy by bilinear sampling, row by row
 * through sampleRow when fast kernels are on, else pixel by pixel through sampleAt. sampleRotated
 * copies whole source pixels into a turned window and fills only its even rows. Each function
 * returns the makeImage result untouched when its pixel buffer is empty.
 */
#include "match/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/bilinear.h"
#include "image/bilinear_rows.h"
#include "cpu/simd_target.h"

namespace qv {

Image scaleImage(ImageView source, float scale) {
    // Positions are divided in double and only then rounded to float, so both paths sample the
    // same points.
    const double s = scale;
    // Sizes and reference point are truncated: width 101 at scale 0.5 gives 50.5, so 50 columns.
    Image out = makeImage(static_cast<int>(s * source.width), static_cast<int>(s * source.height),
                          static_cast<int>(s * source.originX), static_cast<int>(s * source.originY));
    if (out.pixels.empty()) return out;
    if (fastKernels()) {
        // The same positions, a column's x formed once, each row sampled
        // by sampleRow.
        const SimdTarget target = activeSimdTarget();
        // Column positions do not depend on the row, so they are formed once; ys is refilled per
        // row because sampleRow takes a y for every pixel.
        std::vector<float> xs(static_cast<std::size_t>(out.width));
        std::vector<float> ys(xs.size());
        for (int i = 0; i < out.width; ++i) xs[static_cast<std::size_t>(i)] = static_cast<float>(i / s);
        for (int j = 0; j < out.height; ++j) {
            std::fill(ys.begin(), ys.end(), static_cast<float>(j / s));
            sampleRow(target, source, xs.data(), ys.data(), out.width, out.pixel(0, j), false);
        }
        return out;
    }
    for (int j = 0; j < out.height; ++j) {
        const float ys = static_cast<float>(j / s);
        std::uint8_t* o = out.pixel(0, j);
        for (int i = 0; i < out.width; ++i, o += 4) sampleAt(source, static_cast<float>(i / s), ys, o);
    }
    return out;
}

Image sampleRotated(ImageView source, int width, int height, float angle) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const int halfW = width / 2;
    const int halfH = height / 2;
    // The buffer starts cleared, so odd rows and uncovered pixels already
    // hold coverage 0 (and zero colour bytes).
    Image out = makeImage(width, height, halfW, halfH);
    if (out.pixels.empty()) return out;
    // Only even rows are filled; the odd ones keep the cleared buffer's zeros.
    for (int i = 0; i < height; i += 2) {
        const int dy = i - halfH;
        // (rx, ry) is the source position of column offset 0 on this row; at angle 0 (c = 1, s =
        // 0) it is (originX, dy + originY), and xs below becomes dx + originX.
        const float rx = static_cast<float>(-dy * static_cast<double>(s) + source.originX);
        const float ry = static_cast<float>(dy * static_cast<double>(c) + source.originY);
        std::uint8_t* o = out.pixel(0, i);
        for (int k = 0; k < width; ++k, o += 4) {
            const int dx = k - halfW;
            const double xs = dx * static_cast<double>(c) + rx;
            const double ys = dx * static_cast<double>(s) + ry;
            // Truncation toward zero: (-1, 0) lands on column (row) 0.
            if (xs > -1.0 && xs < source.width && ys > -1.0 && ys < source.height)
                std::memcpy(o, source.pixel(static_cast<int>(xs), static_cast<int>(ys)), 4);
        }
    }
    return out;
}

}  // namespace qv
