#include "global/phase_correlation.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "image/bilinear.h"

namespace qv {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// In-place radix-2 transform of `n` values `stride` apart (n a power of two);
// `inverse` uses the positive exponent and leaves the result unscaled.
void transform(Complex* data, std::size_t n, std::size_t stride, bool inverse) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i * stride], data[j * stride]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * kPi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex twiddle = std::polar(1.0, angle * static_cast<double>(k));
                Complex& even = data[(start + k) * stride];
                Complex& odd = data[(start + k + length / 2) * stride];
                const Complex t = odd * twiddle;
                odd = even - t;
                even = even + t;
            }
    }
}

void transform2d(std::vector<Complex>& data, std::size_t width, std::size_t height, bool inverse) {
    for (std::size_t y = 0; y < height; ++y) transform(&data[y * width], width, 1, inverse);
    for (std::size_t x = 0; x < width; ++x) transform(&data[x], height, width, inverse);
}

std::size_t powerOfTwoAtLeast(int size) {
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(size)) n <<= 1;
    return n;
}

double grey(const std::uint8_t* p) { return p[kCoverage] == 255 ? p[0] + 2.0 * p[1] + 2.0 * p[2] : 0.0; }

double hann(int i, int n) { return n > 1 ? 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1)) : 1.0; }

// Fills `out` (width x height of the reference, padded) with a plane less its
// mean over the picture, times the Hann window; `value(x, y)` gives the plane.
template <typename Value>
bool fillWindowed(std::vector<Complex>& out, std::size_t stride, int width, int height, Value value) {
    double sum = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sum += value(x, y);
    const double mean = sum / (static_cast<double>(width) * height);
    double energy = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = (value(x, y) - mean) * hann(x, width) * hann(y, height);
            out[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = v;
            energy += v * v;
        }
    return energy > 0.0;
}

// The offset of a parabola's top through three values around a peak.
double parabolaTop(double before, double peak, double after) {
    const double curvature = before - 2.0 * peak + after;
    if (!(curvature < 0.0)) return 0.0;
    const double top = 0.5 * (before - after) / curvature;
    return std::fabs(top) <= 0.5 ? top : 0.0;
}

}  // namespace

PhaseShift phaseCorrelate(ImageView current, ImageView reference, float angle) {
    PhaseShift result;
    const int width = reference.width;
    const int height = reference.height;
    if (width < 4 || height < 4) return result;
    const std::size_t n = powerOfTwoAtLeast(width), m = powerOfTwoAtLeast(height);
    std::vector<Complex> ref(n * m), cur(n * m);
    const double c = std::cos(static_cast<double>(angle));
    const double s = std::sin(static_cast<double>(angle));
    // The frame turned back onto the reference's grid: G(u) = F(origin + R u).
    std::uint8_t sample[4];
    auto turned = [&](int x, int y) {
        const double u = static_cast<double>(x) - reference.originX;
        const double v = static_cast<double>(y) - reference.originY;
        sampleAt(current, static_cast<float>(current.originX + u * c - v * s),
                 static_cast<float>(current.originY + u * s + v * c), sample);
        return grey(sample);
    };
    if (!fillWindowed(ref, n, width, height, [&](int x, int y) { return grey(reference.pixel(x, y)); }) ||
        !fillWindowed(cur, n, width, height, turned))
        return result;
    transform2d(ref, n, m, false);
    transform2d(cur, n, m, false);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const Complex cross = std::conj(ref[i]) * cur[i];
        const double size = std::abs(cross);
        ref[i] = size > 0.0 ? cross / size : Complex(0.0, 0.0);
    }
    transform2d(ref, n, m, true);
    std::size_t peak = 0;
    for (std::size_t i = 1; i < ref.size(); ++i)
        if (ref[i].real() > ref[peak].real()) peak = i;
    const std::size_t px = peak % n, py = peak / n;
    auto at = [&](std::size_t x, std::size_t y) { return ref[(y % m) * n + (x % n)].real(); };
    const double fx = parabolaTop(at(px + n - 1, py), at(px, py), at(px + 1, py));
    const double fy = parabolaTop(at(px, py + m - 1), at(px, py), at(px, py + 1));
    // Offsets beyond half the padded size wrap round to negative shifts.
    result.deltaX = (px > n / 2 ? static_cast<double>(px) - static_cast<double>(n) : static_cast<double>(px)) + fx;
    result.deltaY = (py > m / 2 ? static_cast<double>(py) - static_cast<double>(m) : static_cast<double>(py)) + fy;
    result.found = true;
    return result;
}

}  // namespace qv
