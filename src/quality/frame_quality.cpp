#include "quality/frame_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {
namespace {

// The gray copy reduced by `factor`: each value the sum of blue, green and
// red over a factor x factor cell (incomplete cells at the right and bottom
// edges are left out).
std::vector<std::int32_t> reducedGray(ImageView frame, int factor, int& width, int& height) {
    width = frame.width / factor;
    height = frame.height / factor;
    std::vector<std::int32_t> gray(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height * factor; ++y) {
        std::int32_t* out = &gray[static_cast<std::size_t>(y / factor) * width];
        const std::uint8_t* p = frame.pixel(0, y);
        for (int x = 0; x < width; ++x, ++out)
            for (int k = 0; k < factor; ++k, p += 4) *out += p[0] + p[1] + p[2];
    }
    return gray;
}

// 3 x 3 binomial smoothing (weights 1 2 1 on each axis, not divided), the
// border held.
std::vector<std::int32_t> smoothed(const std::vector<std::int32_t>& gray, int width, int height) {
    std::vector<std::int32_t> rows(gray.size());
    for (int y = 0; y < height; ++y) {
        const std::int32_t* in = &gray[static_cast<std::size_t>(y) * width];
        std::int32_t* out = &rows[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x)
            out[x] = in[std::max(x - 1, 0)] + 2 * in[x] + in[std::min(x + 1, width - 1)];
    }
    std::vector<std::int32_t> result(gray.size());
    for (int y = 0; y < height; ++y) {
        const std::int32_t* above = &rows[static_cast<std::size_t>(std::max(y - 1, 0)) * width];
        const std::int32_t* row = &rows[static_cast<std::size_t>(y) * width];
        const std::int32_t* below = &rows[static_cast<std::size_t>(std::min(y + 1, height - 1)) * width];
        std::int32_t* out = &result[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) out[x] = above[x] + 2 * row[x] + below[x];
    }
    return result;
}

// Pixels this close to the border are left out: the smoothing holds the
// border and the Laplacian needs all four neighbours.
constexpr int kMargin = 2;
constexpr int kMinimumSide = 2 * kMargin + 1;

}  // namespace

float measureFrameQuality(ImageView frame) {
    // Frames too small to be reduced are measured at full size.
    const int factor = frame.width >= 16 && frame.height >= 16 ? 2 : 1;
    int width = 0, height = 0;
    const std::vector<std::int32_t> gray = reducedGray(frame, factor, width, height);
    if (width < kMinimumSide || height < kMinimumSide) return 0.0f;
    const std::vector<std::int32_t> smooth = smoothed(gray, width, height);
    auto at = [&](int x, int y) { return smooth[static_cast<std::size_t>(y) * width + x]; };

    // The object: at least a quarter of the 99th percentile, so the black
    // sky around a planet and a few hot pixels weigh nothing.
    // A histogram gives the percentile exactly: values are bounded by
    // 16 x factor^2 x 765, and the percentile by the largest value (the
    // histogram stops there: a cell of a frame is measured too).
    std::int32_t largest = 0;
    for (int y = kMargin; y < height - kMargin; ++y)
        for (int x = kMargin; x < width - kMargin; ++x) largest = std::max(largest, at(x, y));
    std::vector<std::int64_t> histogram(static_cast<std::size_t>(largest) + 1, 0);
    for (int y = kMargin; y < height - kMargin; ++y)
        for (int x = kMargin; x < width - kMargin; ++x) ++histogram[static_cast<std::size_t>(at(x, y))];
    const std::int64_t inside = static_cast<std::int64_t>(width - 2 * kMargin) * (height - 2 * kMargin);
    const std::int64_t below = inside * 99 / 100;  // how many values lie below the percentile
    std::int32_t percentile = 0;
    for (std::int64_t seen = histogram[0]; seen <= below; seen += histogram[static_cast<std::size_t>(percentile)])
        ++percentile;
    const std::int32_t threshold = percentile / 4;
    if (threshold <= 0) return 0.0f;

    std::int64_t count = 0;
    std::int64_t brightness = 0;
    std::uint64_t energy = 0;
    for (int y = kMargin; y < height - kMargin; ++y)
        for (int x = kMargin; x < width - kMargin; ++x) {
            const std::int32_t value = at(x, y);
            if (value < threshold) continue;
            const std::int64_t laplacian =
                4 * static_cast<std::int64_t>(value) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1);
            energy += static_cast<std::uint64_t>(laplacian * laplacian);
            brightness += value;
            ++count;
        }
    const double meanEnergy = static_cast<double>(energy) / static_cast<double>(count);
    const double meanBrightness = static_cast<double>(brightness) / static_cast<double>(count);
    return static_cast<float>(100.0 * std::sqrt(meanEnergy) / meanBrightness);
}

}  // namespace qv
