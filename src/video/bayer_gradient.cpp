#include "video/bayer_gradient.h"

#include <cstddef>

namespace qv {
namespace {

// The weights above, doubled (sixteenths): [kind][dy + 2][dx + 2].
// Kind 0: green at red or blue; 1: the colour of the row at green;
// 2: the colour of the column at green; 3: red at blue, blue at red.
constexpr int kWeights[4][5][5] = {
    {{0, 0, -2, 0, 0}, {0, 0, 4, 0, 0}, {-2, 4, 8, 4, -2}, {0, 0, 4, 0, 0}, {0, 0, -2, 0, 0}},
    {{0, 0, 1, 0, 0}, {0, -2, 0, -2, 0}, {-2, 8, 10, 8, -2}, {0, -2, 0, -2, 0}, {0, 0, 1, 0, 0}},
    {{0, 0, -2, 0, 0}, {0, -2, 8, -2, 0}, {1, 0, 10, 0, 1}, {0, -2, 8, -2, 0}, {0, 0, -2, 0, 0}},
    {{0, 0, -3, 0, 0}, {0, 4, 0, 4, 0}, {-3, 0, 12, 0, -3}, {0, 4, 0, 4, 0}, {0, 0, -3, 0, 0}},
};

// A coordinate mirrored about the first and last index (n >= 3, |offset| <= 2).
int mirror(int i, int n) {
    if (i < 0) return -i;
    if (i >= n) return 2 * n - 2 - i;
    return i;
}

template <typename T, typename Out>
void gradientDemosaic(SerColour pattern, const T* mosaic, int width, int height, Out& image, long full) {
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int own = bayerSiteColour(pattern, x, y);
            auto* out = image.pixel(x, y);
            out[own] = mosaic[static_cast<std::size_t>(y) * stride + x];
            out[3] = static_cast<T>(full);
            for (int colour = 0; colour < 3; ++colour) {
                if (colour == own) continue;
                int kind = 3;
                if (colour == 1)
                    kind = 0;
                else if (own == 1)
                    kind = bayerSiteColour(pattern, mirror(x + 1, width), y) == colour ? 1 : 2;
                long long sum = 0;
                for (int dy = -2; dy <= 2; ++dy) {
                    const T* row = mosaic + static_cast<std::size_t>(mirror(y + dy, height)) * stride;
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int weight = kWeights[kind][dy + 2][dx + 2];
                        if (weight != 0) sum += static_cast<long long>(weight) * row[mirror(x + dx, width)];
                    }
                }
                // Rounded to nearest, halves up; below zero is clamped to zero.
                long long value = sum < 0 ? 0 : (sum + 8) / 16;
                if (value > full) value = full;
                out[colour] = static_cast<T>(value);
            }
        }
}

}  // namespace

void demosaicBayerGradient(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image) {
    gradientDemosaic(pattern, mosaic, width, height, image, 255);
}

void demosaicBayerGradientDeep(SerColour pattern, const std::uint16_t* mosaic, int width, int height,
                               DeepImage& image) {
    gradientDemosaic(pattern, mosaic, width, height, image, 65535);
}

}  // namespace qv
