#include "stack/mosaic_stack.h"

#include <cmath>

namespace qv {
namespace {

// As the registered picture forms its positions: a cosine and a sine
// rounded to single precision.
[[gnu::noinline]] float singleCosine(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
[[gnu::noinline]] float singleSine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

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
    return accumulator;
}

void accumulateMosaic(MosaicAccumulator& accumulator, const MosaicFrame& frame, int originX, int originY, float angle,
                      float shiftX, float shiftY) {
    ++accumulator.framesAdded;
    const double dc = singleCosine(angle);
    const double ds = singleSine(angle);
    for (int y = 0; y < accumulator.height; ++y) {
        const double q = static_cast<double>(y) - accumulator.originY;
        for (int x = 0; x < accumulator.width; ++x) {
            const double p = static_cast<double>(x) - accumulator.originX;
            const float xs = static_cast<float>(p * dc - q * ds + originX + shiftX);
            const float ys = static_cast<float>(q * dc + p * ds + originY + shiftY);
            if (!(xs > -kReach && ys > -kReach && xs < frame.width - 1 + kReach && ys < frame.height - 1 + kReach))
                continue;
            double* sum = &accumulator.sums[(static_cast<std::size_t>(y) * accumulator.width + x) * 3];
            double* weight = &accumulator.weights[(static_cast<std::size_t>(y) * accumulator.width + x) * 3];
            const int firstX = static_cast<int>(std::floor(xs - kReach)) + 1;
            const int firstY = static_cast<int>(std::floor(ys - kReach)) + 1;
            for (int sy = firstY; sy < firstY + kSpan; ++sy) {
                const double wy = siteWeight(sy - static_cast<double>(ys));
                if (sy < 0 || sy >= frame.height || wy == 0.0) continue;
                for (int sx = firstX; sx < firstX + kSpan; ++sx) {
                    const double wx = siteWeight(sx - static_cast<double>(xs));
                    if (sx < 0 || sx >= frame.width || wx == 0.0) continue;
                    const int colour = bayerSiteColour(frame.pattern, sx, sy);
                    sum[colour] += wx * wy * frame.samples[static_cast<std::size_t>(sy) * frame.width + sx];
                    weight[colour] += wx * wy;
                }
            }
        }
    }
}

DeepImage mosaicComposite(const MosaicAccumulator& accumulator) {
    DeepImage out;
    reshapeDeepImage(out, accumulator.width, accumulator.height, accumulator.originX, accumulator.originY);
    out.depth = 16;
    for (int y = 0; y < accumulator.height; ++y)
        for (int x = 0; x < accumulator.width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * accumulator.width + x) * 3;
            std::uint16_t* pixel = out.pixel(x, y);
            bool seen = true;
            for (int c = 0; c < 3; ++c) {
                const double weight = accumulator.weights[at + c];
                seen = seen && weight > 0.0;
                const double value = weight > 0.0 ? std::floor(accumulator.sums[at + c] / weight + 0.5) : 0.0;
                pixel[c] = static_cast<std::uint16_t>(value > 65535.0 ? 65535.0 : value);
            }
            pixel[3] = seen ? kDeepFull : 0;
            if (!seen) pixel[0] = pixel[1] = pixel[2] = 0;
        }
    return out;
}

}  // namespace qv
