#include "global/grey_plane.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {

const float kMissing = std::numeric_limits<float>::quiet_NaN();

// The largest response of a plane of 8-bit sums (each at most 1275): the
// mask's weights add up to 16 in absolute value.
constexpr int kLargestResponse = 16 * 1275;

// The mask's response at (x, y), 1 <= x < width - 1 and 1 <= y < height - 1.
double response(const GreyPlane& plane, int x, int y) {
    return (static_cast<double>(plane.at(x - 1, y - 1)) - 2.0 * plane.at(x, y - 1) + plane.at(x + 1, y - 1)) -
           2.0 * (static_cast<double>(plane.at(x - 1, y)) - 2.0 * plane.at(x, y) + plane.at(x + 1, y)) +
           (static_cast<double>(plane.at(x - 1, y + 1)) - 2.0 * plane.at(x, y + 1) + plane.at(x + 1, y + 1));
}

double varianceOfMedian(double median) {
    const double sigma = 1.4826 * median / 6.0;
    return sigma * sigma;
}

double noisePlain(const GreyPlane& plane) {
    std::vector<double> responses;
    for (int y = 1; y + 1 < plane.height; ++y)
        for (int x = 1; x + 1 < plane.width; ++x) {
            const double r = response(plane, x, y);
            if (std::isfinite(r)) responses.push_back(std::fabs(r));
        }
    if (responses.size() < 9) return 0.0;
    const auto middle = responses.begin() + static_cast<std::ptrdiff_t>(responses.size() / 2);
    std::nth_element(responses.begin(), middle, responses.end());
    return varianceOfMedian(*middle);
}

}  // namespace

void greyPlaneInto(ImageView image, int x0, int y0, int width, int height, GreyPlane& plane) {
    plane.left = x0;
    plane.top = y0;
    plane.width = width;
    plane.height = height;
    plane.value.assign(static_cast<std::size_t>(width) * height, kMissing);
    for (int y = 0; y < height; ++y) {
        if (y0 + y < 0 || y0 + y >= image.height) continue;
        for (int x = 0; x < width; ++x) {
            if (x0 + x < 0 || x0 + x >= image.width) continue;
            const std::uint8_t* p = image.pixel(x0 + x, y0 + y);
            if (p[kCoverage] == 255)
                plane.value[static_cast<std::size_t>(y) * width + x] = static_cast<float>(p[0] + 2 * p[1] + 2 * p[2]);
        }
    }
}

GreyPlane greyPlane(ImageView image, int x0, int y0, int width, int height) {
    GreyPlane plane;
    greyPlaneInto(image, x0, y0, width, height, plane);
    return plane;
}

double noiseVariance(const GreyPlane& plane, NoiseForm form) {
    if (form == NoiseForm::Plain) return noisePlain(plane);
    // Whole sums of 8-bit samples (or NaN) only: then every response is a
    // whole number computed exactly, in any order, and the mask can be
    // applied as its two factors, 1 -2 1 along the rows, then down the
    // columns, in integers.
    for (const float v : plane.value)
        if (!std::isnan(v) && !(v >= 0.0f && v <= 1275.0f && v == static_cast<float>(static_cast<int>(v))))
            return noisePlain(plane);
    const int w = plane.width;
    if (w < 3 || plane.height < 3) return 0.0;
    constexpr int kNone = -1000000;  // a row response that touches a missing pixel
    std::vector<int> rows[3];  // the 1 -2 1 responses of three neighbouring rows
    auto rowResponse = [&](int y, std::vector<int>& out) {
        out.assign(static_cast<std::size_t>(w), kNone);
        const float* v = &plane.value[static_cast<std::size_t>(y) * w];
        for (int x = 1; x + 1 < w; ++x)
            if (!std::isnan(v[x - 1]) && !std::isnan(v[x]) && !std::isnan(v[x + 1]))
                out[static_cast<std::size_t>(x)] =
                    static_cast<int>(v[x - 1]) - 2 * static_cast<int>(v[x]) + static_cast<int>(v[x + 1]);
    };
    std::vector<long long> count(kLargestResponse + 1, 0);
    long long total = 0;
    rowResponse(0, rows[0]);
    rowResponse(1, rows[1]);
    for (int y = 1; y + 1 < plane.height; ++y) {
        const std::vector<int>& above = rows[(y - 1) % 3];
        const std::vector<int>& middle = rows[y % 3];
        std::vector<int>& below = rows[(y + 1) % 3];
        rowResponse(y + 1, below);
        for (int x = 1; x + 1 < w; ++x) {
            const int a = above[static_cast<std::size_t>(x)], b = middle[static_cast<std::size_t>(x)],
                      c = below[static_cast<std::size_t>(x)];
            if (a == kNone || b == kNone || c == kNone) continue;
            const int r = a - 2 * b + c;
            ++count[static_cast<std::size_t>(r < 0 ? -r : r)];
            ++total;
        }
    }
    if (total < 9) return 0.0;
    // The value at place total / 2 once sorted: the first whose running count passes it.
    long long seen = 0;
    for (int value = 0;; ++value) {
        seen += count[static_cast<std::size_t>(value)];
        if (seen > total / 2) return varianceOfMedian(value);
    }
}

}  // namespace qv
