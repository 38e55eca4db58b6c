#include "image/cubic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image/bilinear.h"
#include "image/parallel_for.h"

namespace qv {

void cubicWeights(double t, double weights[4]) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    weights[0] = (-t3 + 2.0 * t2 - t) / 2.0;
    weights[1] = (3.0 * t3 - 5.0 * t2 + 2.0) / 2.0;
    weights[2] = (-3.0 * t3 + 4.0 * t2 + t) / 2.0;
    weights[3] = (t3 - t2) / 2.0;
}

void sampleCubicAt(ImageView source, float xs, float ys, std::uint8_t* out) {
    const double x = xs;
    const double y = ys;
    // Written so that NaN and far positions fail the test too.
    if (!(x >= 1.0 && y >= 1.0 && x < source.width - 2.0 && y < source.height - 2.0)) {
        sampleAt(source, xs, ys, out);
        return;
    }
    const int gx = static_cast<int>(std::floor(x));
    const int gy = static_cast<int>(std::floor(y));
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t* row = source.pixel(gx - 1, gy - 1 + k);
        if ((row[3] & row[7] & row[11] & row[15]) != 255) {
            sampleAt(source, xs, ys, out);
            return;
        }
    }
    double wx[4], wy[4];
    cubicWeights(x - gx, wx);
    cubicWeights(y - gy, wy);
    for (int channel = 0; channel < 3; ++channel) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* row = source.pixel(gx - 1, gy - 1 + k) + channel;
            sum += wy[k] * (wx[0] * row[0] + wx[1] * row[4] + wx[2] * row[8] + wx[3] * row[12]);
        }
        out[channel] = clampToByte(std::floor(sum + 0.5));
    }
    out[kCoverage] = 255;
}

void sampleCubicGrid(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    const int columns = static_cast<int>(xs.size());
    const int rows = static_cast<int>(ys.size());
    // Per column and per row: inside the cubic case's range, the first tap, the weights.
    std::vector<int> gx(xs.size(), -1), gy(ys.size(), -1);
    std::vector<double> wx(xs.size() * 4), wy(ys.size() * 4);
    for (int i = 0; i < columns; ++i) {
        const double x = xs[static_cast<std::size_t>(i)];
        if (!(x >= 1.0 && x < source.width - 2.0)) continue;
        gx[static_cast<std::size_t>(i)] = static_cast<int>(std::floor(x));
        cubicWeights(x - gx[static_cast<std::size_t>(i)], &wx[static_cast<std::size_t>(i) * 4]);
    }
    int firstRow = source.height, lastRow = -1;
    for (int j = 0; j < rows; ++j) {
        const double y = ys[static_cast<std::size_t>(j)];
        if (!(y >= 1.0 && y < source.height - 2.0)) continue;
        const int g = static_cast<int>(std::floor(y));
        gy[static_cast<std::size_t>(j)] = g;
        cubicWeights(y - g, &wy[static_cast<std::size_t>(j) * 4]);
        firstRow = std::min(firstRow, g - 1);
        lastRow = std::max(lastRow, g + 2);
    }
    // For source row r and column i: the three colour sums over the four taps
    // and whether all four are fully covered.
    const std::size_t lineRows = lastRow >= firstRow ? static_cast<std::size_t>(lastRow - firstRow + 1) : 0;
    std::vector<double> lines(lineRows * columns * 3);
    std::vector<unsigned char> covered(lineRows * columns, 0);
    parallelFor(static_cast<int>(lineRows), workerCount(), [&](int k) {
        const int r = firstRow + k;
        for (int i = 0; i < columns; ++i) {
            const int g = gx[static_cast<std::size_t>(i)];
            if (g < 0) continue;
            const std::uint8_t* taps = source.pixel(g - 1, r);
            const double* w = &wx[static_cast<std::size_t>(i) * 4];
            const std::size_t at = static_cast<std::size_t>(k) * columns + i;
            covered[at] = (taps[3] & taps[7] & taps[11] & taps[15]) == 255;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint8_t* row = taps + channel;
                lines[at * 3 + channel] = w[0] * row[0] + w[1] * row[4] + w[2] * row[8] + w[3] * row[12];
            }
        }
    });
    parallelFor(rows, workerCount(), [&](int j) {
        std::uint8_t* o = out.pixel(0, j);
        const int g = gy[static_cast<std::size_t>(j)];
        const double* w = &wy[static_cast<std::size_t>(j) * 4];
        for (int i = 0; i < columns; ++i, o += 4) {
            if (g < 0 || gx[static_cast<std::size_t>(i)] < 0) {
                sampleAt(source, xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)], o);
                continue;
            }
            const std::size_t first = static_cast<std::size_t>(g - 1 - firstRow) * columns + i;
            const std::size_t step = static_cast<std::size_t>(columns);
            if (!(covered[first] && covered[first + step] && covered[first + 2 * step] && covered[first + 3 * step])) {
                sampleAt(source, xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)], o);
                continue;
            }
            for (int channel = 0; channel < 3; ++channel) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) sum += w[k] * lines[(first + k * step) * 3 + channel];
                o[channel] = clampToByte(std::floor(sum + 0.5));
            }
            o[kCoverage] = 255;
        }
    });
}

}  // namespace qv
