#include "stack/mosaic_stack.h"

#include <algorithm>
#include <cmath>

#include "cpu/parallel_for.h"

namespace qv {
namespace {

// The sites that count: those less than kReach pixels away on each axis,
// among kSpan a row and a column, which always hold sites of every colour.
// On each axis a site weighs (1 - (d / kReach)^2)^28, a bell about 0.2 pixel
// wide made of products alone (no library function whose last bit could
// change with the processor): the nearest site of a colour gives it almost
// alone, a farther one only where no frame had a near one.
constexpr double kReach = 1.5;
constexpr int kSpan = 4;

double siteWeight(double distance) {
    const double p = 1.0 - (distance / kReach) * (distance / kReach);
    if (!(p > 0.0)) return 0.0;
    const double p2 = p * p, p4 = p2 * p2, p8 = p4 * p4, p16 = p8 * p8;
    return p16 * p8 * p4;
}

// The ratio of a colour to green that scales green's slope, where green is
// bright enough for the ratio to mean something.
double slopeRatio(double colour, double green) {
    if (!(green > 256.0)) return 1.0;
    const double ratio = colour / green;
    return ratio < 0.0 ? 0.0 : ratio > 4.0 ? 4.0 : ratio;
}

}  // namespace

MosaicAccumulator makeMosaicAccumulator(const Image& reference) {
    MosaicAccumulator accumulator;
    accumulator.width = reference.width;
    accumulator.height = reference.height;
    accumulator.originX = reference.originX;
    accumulator.originY = reference.originY;
    const std::size_t values = static_cast<std::size_t>(reference.width) * static_cast<std::size_t>(reference.height) * 3;
    accumulator.sums.assign(values, 0.0);
    accumulator.weights.assign(values, 0.0);
    accumulator.offsets.assign(values * 2, 0.0);
    return accumulator;
}

void accumulateMosaic(MosaicAccumulator& accumulator, const MosaicFrame& frame, const FrameMap& map,
                      const std::vector<double>* frameWeights) {
    ++accumulator.framesAdded;
    const RegisteredGeometry& g = map.geometry;
    // Composite pixel (x, y) is pixel (x + dx, y + dy) of the frame's canvas.
    const long long dx = static_cast<long long>(g.originX) - accumulator.originX;
    const long long dy = static_cast<long long>(g.originY) - accumulator.originY;
    const int width = accumulator.width;
    if (g.width <= 0) return;
    // Each row adds to its own pixels only.
    parallelFor(accumulator.height, workerCount(), [&](int y) {
        const long long v = y + dy;
        if (v < 0 || v >= g.height) return;
        std::vector<double> xs(static_cast<std::size_t>(g.width)), ys(xs.size());
        map.rowPositions(static_cast<int>(v), xs.data(), ys.data());
        for (int x = 0; x < width; ++x) {
            const long long u = x + dx;
            if (u < 0 || u >= g.width) continue;
            const std::size_t pixel = static_cast<std::size_t>(y) * width + x;
            const double share = frameWeights ? (*frameWeights)[pixel] : 1.0;
            if (!(share > 0.0)) continue;
            const double px = xs[static_cast<std::size_t>(u)];
            const double py = ys[static_cast<std::size_t>(u)];
            if (!(px > -kReach && py > -kReach && px < frame.width - 1 + kReach && py < frame.height - 1 + kReach))
                continue;
            double* sum = &accumulator.sums[pixel * 3];
            double* weight = &accumulator.weights[pixel * 3];
            double* offset = &accumulator.offsets[pixel * 6];
            const int firstX = static_cast<int>(std::floor(px - kReach)) + 1;
            const int firstY = static_cast<int>(std::floor(py - kReach)) + 1;
            for (int sy = firstY; sy < firstY + kSpan; ++sy) {
                const double wy = siteWeight(sy - py);
                if (sy < 0 || sy >= frame.height || wy == 0.0) continue;
                for (int sx = firstX; sx < firstX + kSpan; ++sx) {
                    const double wx = siteWeight(sx - px);
                    if (sx < 0 || sx >= frame.width || wx == 0.0) continue;
                    const int colour = bayerSiteColour(frame.pattern, sx, sy);
                    const double w = wx * wy * share;
                    sum[colour] += w * frame.samples[static_cast<std::size_t>(sy) * frame.width + sx];
                    weight[colour] += w;
                    // The offset in the frame's axes, turned back into the composite's.
                    const double ox = sx - px, oy = sy - py;
                    offset[colour * 2] += w * (ox * g.dc + oy * g.ds);
                    offset[colour * 2 + 1] += w * (oy * g.dc - ox * g.ds);
                }
            }
        }
    });
}

DeepImage mosaicComposite(const MosaicAccumulator& accumulator, const Composite16Accumulator* demosaiced) {
    const int width = accumulator.width, height = accumulator.height;
    const bool prior = demosaiced && demosaiced->width == width && demosaiced->height == height;
    const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    // Step 1: each colour's weighted mean with the demosaiced prior, and the
    // weight it was divided by.
    std::vector<double> mean(pixels * 3, 0.0), weights(pixels * 3, 0.0);
    std::vector<std::uint8_t> seen(pixels, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * width + x;
            const double seenBy = prior ? static_cast<double>(demosaiced->weight(x, y)) : 0.0;
            bool every = true;
            for (int c = 0; c < 3; ++c) {
                double sum = accumulator.sums[pixel * 3 + c];
                double weight = accumulator.weights[pixel * 3 + c];
                if (seenBy > 0.0) {
                    sum += kMosaicPrior * (static_cast<double>(demosaiced->sum(x, y, c)) * 65535.0 / seenBy);
                    weight += kMosaicPrior;
                }
                every = every && weight > 0.0;
                weights[pixel * 3 + c] = weight;
                mean[pixel * 3 + c] = weight > 0.0 ? sum / weight : 0.0;
            }
            seen[pixel] = every ? 1 : 0;
        }
    // Step 2: less green's slope times the sites' mean offset.
    auto seenAt = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && seen[static_cast<std::size_t>(y) * width + x] != 0;
    };
    auto greenAt = [&](int x, int y) { return mean[(static_cast<std::size_t>(y) * width + x) * 3 + 1]; };
    DeepImage out;
    reshapeDeepImage(out, width, height, accumulator.originX, accumulator.originY);
    out.depth = 16;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * width + x;
            std::uint16_t* value = out.pixel(x, y);
            if (!seen[pixel]) {
                value[0] = value[1] = value[2] = value[3] = 0;
                continue;
            }
            const double slopeX = seenAt(x - 1, y) && seenAt(x + 1, y) ? (greenAt(x + 1, y) - greenAt(x - 1, y)) / 2 : 0.0;
            const double slopeY = seenAt(x, y - 1) && seenAt(x, y + 1) ? (greenAt(x, y + 1) - greenAt(x, y - 1)) / 2 : 0.0;
            const double green = mean[pixel * 3 + 1];
            for (int c = 0; c < 3; ++c) {
                const double ratio = c == 1 ? 1.0 : slopeRatio(mean[pixel * 3 + c], green);
                const double* offset = &accumulator.offsets[(pixel * 3 + c) * 2];
                const double corrected =
                    mean[pixel * 3 + c] - ratio * (slopeX * offset[0] + slopeY * offset[1]) / weights[pixel * 3 + c];
                const double rounded = std::floor(corrected + 0.5);
                value[c] = static_cast<std::uint16_t>(rounded > 65535.0 ? 65535.0 : rounded < 0.0 ? 0.0 : rounded);
            }
            value[3] = kDeepFull;
        }
    return out;
}

}  // namespace qv
