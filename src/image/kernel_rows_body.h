// The fast kernel sampler's row, written once and compiled once per
// instruction set: the including file defines KERNEL_ROWS_NAMESPACE,
// KERNEL_ROWS_TARGET (a target attribute, or nothing) and, inside that
// namespace,
//   weighPixel<Taps>(interleaved, rows, columns, wx, wy, sums)
// which stores in sums[0..2] the three colours' weighted sums of the plain
// form: for each colour, sum over rows j of wy[j] times (sum over columns i
// of wx[i] times the tap), both from 0.0 and in index order. `rows` and
// `columns` are offsets in floats into the interleaved planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv {
namespace KERNEL_ROWS_NAMESPACE {

KERNEL_ROWS_TARGET void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count,
                                  bool clampToNeighbours, const std::uint8_t* wanted, std::uint16_t* o) {
    using namespace kernel_taps;
    const int w = planes.width, h = planes.height;
    const float* interleaved = planes.interleaved.data();
    for (int x = 0; x < count; ++x, o += 4) {
        const double px = xs[x], py = ys[x];
        if ((wanted && !wanted[x]) || !(px >= -0.5 && px < w - 0.5 && py >= -0.5 && py < h - 0.5)) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const double fx = std::floor(px), fy = std::floor(py);
        const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
        double wx[6], wy[6];
        const int taps = kernelTaps(planes.kernel, px - fx, wx);
        kernelTaps(planes.kernel, py - fy, wy);
        const int first = firstTap(taps);
        std::ptrdiff_t columns[6], rows[6];
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * 4;
        if (gx + first >= 0 && gx + first + taps <= w) {
            for (int k = 0; k < taps; ++k) columns[k] = static_cast<std::ptrdiff_t>(gx + first + k) * 4;
        } else {
            for (int k = 0; k < taps; ++k) columns[k] = static_cast<std::ptrdiff_t>(mirrored(gx + first + k, w)) * 4;
        }
        if (gy + first >= 0 && gy + first + taps <= h) {
            for (int k = 0; k < taps; ++k) rows[k] = (gy + first + k) * stride;
        } else {
            for (int k = 0; k < taps; ++k) rows[k] = mirrored(gy + first + k, h) * stride;
        }
        double sums[4];
        if (taps == 4)
            weighPixel<4>(interleaved, rows, columns, wx, wy, sums);
        else if (taps == 2)
            weighPixel<2>(interleaved, rows, columns, wx, wy, sums);
        else
            weighPixel<6>(interleaved, rows, columns, wx, wy, sums);
        for (int c = 0; c < 3; ++c) {
            double sum = sums[c];
            if (clampToNeighbours) {
                const float* s = planes.samples[c].data();
                const int x0 = mirrored(gx, w), x1 = mirrored(gx + 1, w);
                const int y0 = mirrored(gy, h), y1 = mirrored(gy + 1, h);
                const double a = s[static_cast<std::size_t>(y0) * w + x0], b = s[static_cast<std::size_t>(y0) * w + x1];
                const double d = s[static_cast<std::size_t>(y1) * w + x0], e = s[static_cast<std::size_t>(y1) * w + x1];
                sum = std::min(std::max(sum, std::min(std::min(a, b), std::min(d, e))),
                               std::max(std::max(a, b), std::max(d, e)));
            }
            const double rounded = std::floor(sum + 0.5);
            o[c] = static_cast<std::uint16_t>(std::min(std::max(rounded, 0.0), 65535.0));
        }
        o[3] = kDeepFull;
    }
}

}  // namespace KERNEL_ROWS_NAMESPACE
}  // namespace qv
