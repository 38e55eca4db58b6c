#include "image/kernel_sampling.h"

#include <algorithm>
#include <cmath>

#include "image/cubic.h"
#include "cpu/parallel_for.h"

namespace qv {
namespace {

// Index i of a line of n samples, mirrored about the first and the last.
int mirrored(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n - 2;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
}

// The cubic B-spline coefficients of a line of n values read and written with
// stride `step`, in place: gain 6, then the causal and the anticausal
// recursive filters with the pole z = sqrt(3) - 2 and mirrored ends.
void bsplineLine(double* line, int n) {
    if (n < 2) return;
    const double z = std::sqrt(3.0) - 2.0;
    for (int k = 0; k < n; ++k) line[k] *= 6.0;
    // The causal filter starts from the mirrored line summed until z^k is negligible.
    const int horizon = std::min(n, 30);  // |z|^30 < 1e-17
    double sum = line[0];
    double power = z;
    for (int k = 1; k < horizon; ++k, power *= z) sum += power * line[k];
    line[0] = sum;
    for (int k = 1; k < n; ++k) line[k] += z * line[k - 1];
    line[n - 1] = z / (z * z - 1.0) * (line[n - 1] + z * line[n - 2]);
    for (int k = n - 2; k >= 0; --k) line[k] = z * (line[k + 1] - line[k]);
}

template <typename View>
void preparePlanes(View source, Kernel kernel, double scale, KernelPlanes& planes) {
    planes.width = source.width;
    planes.height = source.height;
    planes.kernel = kernel;
    const std::size_t count = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& plane = planes.samples[c];
        plane.resize(count);
        for (int y = 0; y < source.height; ++y) {
            const auto* p = source.pixel(0, y);
            float* row = plane.data() + static_cast<std::size_t>(y) * source.width;
            for (int x = 0; x < source.width; ++x) row[x] = static_cast<float>(p[4 * x + c] * scale);
        }
        if (kernel != Kernel::BSpline) {
            planes.coefficients[c].clear();
            continue;
        }
        std::vector<float>& out = planes.coefficients[c];
        out.resize(count);
        const int w = source.width, h = source.height;
        std::vector<double> line(static_cast<std::size_t>(std::max(w, h)));
        std::vector<double> rows(count);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) line[x] = plane[static_cast<std::size_t>(y) * w + x];
            bsplineLine(line.data(), w);
            for (int x = 0; x < w; ++x) rows[static_cast<std::size_t>(y) * w + x] = line[x];
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) line[y] = rows[static_cast<std::size_t>(y) * w + x];
            bsplineLine(line.data(), h);
            for (int y = 0; y < h; ++y) out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(line[y]);
        }
    }
}

constexpr double kPi = 3.14159265358979323846;

// The taps of a kernel at fraction t of the way from sample `whole` to the
// next: their count, the first one's index and their weights.
int kernelTaps(Kernel kernel, double t, double* weights) {
    switch (kernel) {
        case Kernel::Bilinear:
            weights[0] = 1.0 - t;
            weights[1] = t;
            return 2;
        case Kernel::CatmullRom:
            cubicWeights(t, weights);
            return 4;
        case Kernel::BSpline: {
            const double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
            weights[0] = u * u * u / 6.0;
            weights[1] = (4.0 - 6.0 * t2 + 3.0 * t3) / 6.0;
            weights[2] = (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) / 6.0;
            weights[3] = t3 / 6.0;
            return 4;
        }
        case Kernel::Lanczos3: {
            double sum = 0.0;
            for (int k = 0; k < 6; ++k) {
                const double d = (k - 2) - t;
                double w = 1.0;
                if (d != 0.0) w = 3.0 * std::sin(kPi * d) * std::sin(kPi * d / 3.0) / (kPi * kPi * d * d);
                weights[k] = w;
                sum += w;
            }
            for (int k = 0; k < 6; ++k) weights[k] /= sum;
            return 6;
        }
    }
    return 0;
}

// The first tap's offset from floor(position).
int firstTap(int taps) { return -(taps / 2 - 1); }

}  // namespace

void prepareKernelPlanes(ImageView source, Kernel kernel, KernelPlanes& planes) {
    preparePlanes(source, kernel, 257.0, planes);
}

void prepareKernelPlanes(DeepView source, Kernel kernel, KernelPlanes& planes) {
    preparePlanes(source, kernel, 1.0, planes);
}

void sampleThroughPositions(const KernelPlanes& planes, const RowPositions& positions, int width, int height,
                            int originX, int originY, bool clampToNeighbours, int threads, DeepImage& out) {
    const int depth = out.depth;
    reshapeDeepImage(out, width, height, originX, originY);
    out.depth = depth == 0 ? 16 : depth;
    if (width <= 0 || height <= 0) return;
    const int w = planes.width, h = planes.height;
    parallelFor(height, threads, [&](int y) {
        std::vector<double> xs(static_cast<std::size_t>(width)), ys(static_cast<std::size_t>(width));
        positions(y, xs.data(), ys.data());
        std::uint16_t* o = out.pixel(0, y);
        for (int x = 0; x < width; ++x, o += 4) {
            const double px = xs[static_cast<std::size_t>(x)], py = ys[static_cast<std::size_t>(x)];
            if (!(px >= -0.5 && px < w - 0.5 && py >= -0.5 && py < h - 0.5)) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            const double fx = std::floor(px), fy = std::floor(py);
            const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
            double wx[6], wy[6];
            const int taps = kernelTaps(planes.kernel, px - fx, wx);
            kernelTaps(planes.kernel, py - fy, wy);
            int columns[6], rows[6];
            for (int k = 0; k < taps; ++k) {
                columns[k] = mirrored(gx + firstTap(taps) + k, w);
                rows[k] = mirrored(gy + firstTap(taps) + k, h);
            }
            for (int c = 0; c < 3; ++c) {
                const float* plane = planes.taps(c).data();
                double sum = 0.0;
                for (int j = 0; j < taps; ++j) {
                    const float* row = plane + static_cast<std::size_t>(rows[j]) * w;
                    double rowSum = 0.0;
                    for (int i = 0; i < taps; ++i) rowSum += wx[i] * row[columns[i]];
                    sum += wy[j] * rowSum;
                }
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
    });
}

void narrowToBytes(DeepView deep, int depth, Image& out) {
    reshapeImage(out, deep.width, deep.height, deep.originX, deep.originY);
    const double scale = depth > 8 ? ((std::uint32_t{1} << depth) - 1) / 65535.0 : 0.0;
    for (int y = 0; y < deep.height; ++y) {
        const std::uint16_t* p = deep.pixel(0, y);
        std::uint8_t* o = out.pixel(0, y);
        for (int x = 0; x < deep.width; ++x, p += 4, o += 4) {
            for (int c = 0; c < 3; ++c)
                o[c] = depth > 8 ? static_cast<std::uint8_t>(static_cast<unsigned>(std::lround(p[c] * scale)) >> (depth - 8))
                                 : static_cast<std::uint8_t>((255u * p[c] + 32767u) / 65535u);
            o[3] = p[3] == kDeepFull ? 255 : 0;
        }
    }
}

}  // namespace qv
