/*
 * Estimates a frame's shift by phase correlation. `PhaseReference` is built once: the reference's
 * windowed grey plane, padded to powers of two, goes through a forward real FFT and is stored.
 * Each `phaseCorrelate` call fills the frame's plane on the same grid and window, then transforms
 * it. It forms the normalised cross-power spectrum with the stored one and transforms back. It
 * takes the highest point and refines it by parabolas. `PhaseBuffers` lets the frame's storage
 * survive between calls.
 */
#include "global/phase_correlation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/bilinear.h"

namespace qv {
namespace {

// Starts at 2, so sizes 0 or 1 still give 2. For example, 100 gives 128 and 128 stays 128.
std::size_t powerOfTwoAtLeast(int size) {
    std::size_t n = 2;
    while (n < static_cast<std::size_t>(size)) n <<= 1;
    return n;
}

// A pixel that is not fully covered weighs 0 here.
double grey(const std::uint8_t* p) { return p[kCoverage] == 255 ? p[0] + 2.0 * p[1] + 2.0 * p[2] : 0.0; }

// The Hann window's factors for n samples: 0.5 - 0.5 cos(2 pi i / (n - 1)).
std::vector<double> hannWindow(int n) {
    std::vector<double> window(static_cast<std::size_t>(n), 1.0);
    // Guards the n - 1 denominator below; a window of one sample stays 1.
    if (n < 2) return window;
    for (int i = 0; i < n; ++i) {
        double c, s;
        fft::unitCircle(i, n - 1, c, s);
        // By the formula, n = 5 gives the factors 0, 0.5, 1, 0.5, 0, so the picture's edges fade
        // to zero.
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * c;
    }
    return window;
}

// Fills `out` (width x height values, `stride` apart from row to row, the
// columns past `width` zeros) with a plane less its mean over the picture,
// times the window; `value(x, y)` gives the plane. False when the result is
// all zeros.
template <typename Value>
bool fillWindowed(std::vector<double>& out, std::size_t stride, int width, int height, const std::vector<double>& windowX,
                  const std::vector<double>& windowY, Value value) {
    // Zeroing first leaves the columns from `width` to `stride` at 0, as the padding needs.
    out.assign(stride * static_cast<std::size_t>(height), 0.0);
    double sum = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = value(x, y);
            out[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = v;
            sum += v;
        }
    // The mean covers the picture's width x height only, never the padding.
    const double mean = sum / (static_cast<double>(width) * height);
    double energy = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double& at = out[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
            at = (at - mean) * windowX[static_cast<std::size_t>(x)] * windowY[static_cast<std::size_t>(y)];
            energy += at * at;
        }
    // Zero energy means every windowed value is 0, for example a flat picture. Callers then report
    // nothing found.
    return energy > 0.0;
}

// The offset of a parabola's top through three values around a peak.
double parabolaTop(double before, double peak, double after) {
    const double curvature = before - 2.0 * peak + after;
    // A curvature that is not negative (a flat, rising or NaN run) is not a top, so the offset is
    // 0.
    if (!(curvature < 0.0)) return 0.0;
    const double top = 0.5 * (before - after) / curvature;
    // Worked example: values 1, 3, 2 give curvature -3 and a top at 0.5 x (1 - 2) / -3 = +0.17
    // toward the higher neighbour. Beyond half a pixel, the top would belong to another sample, so
    // the offset is dropped.
    return std::fabs(top) <= 0.5 ? top : 0.0;
}

}  // namespace

PhaseReference::PhaseReference(ImageView reference)
    : reference_(reference),
      plan_(powerOfTwoAtLeast(reference.width), powerOfTwoAtLeast(reference.height)) {
    // Smaller pictures leave `usable_` false and no spectrum, so every correlation with this
    // reference returns not found.
    if (reference.width < 4 || reference.height < 4) return;
    windowX_ = hannWindow(reference.width);
    windowY_ = hannWindow(reference.height);
    std::vector<double> plane;
    if (!fillWindowed(plane, plan_.width, reference.width, reference.height, windowX_, windowY_,
                      [&](int x, int y) { return grey(reference.pixel(x, y)); }))
        return;
    std::vector<fft::Complex> work;
    fft::forwardReal(plan_, plane.data(), plan_.width, static_cast<std::size_t>(reference.height), spectrum_, work);
    usable_ = true;
}

PhaseShift phaseCorrelate(ImageView current, const PhaseReference& prepared, float angle, PhaseBuffers* buffers,
                          PhaseSampling sampling) {
    PhaseShift result;
    if (!prepared.usable_) return result;
    PhaseBuffers own;
    // Without caller buffers, storage is allocated for this call alone.
    PhaseBuffers& b = buffers ? *buffers : own;
    const ImageView reference = prepared.reference_;
    const fft::Plan& plan = prepared.plan_;
    const std::size_t n = plan.width, m = plan.height;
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
    // Unturned, the position of (x, y) is whole: the bilinear rule gives the
    // frame's pixel there, or nothing outside the frame.
    const long long offsetX = static_cast<long long>(current.originX) - reference.originX;
    const long long offsetY = static_cast<long long>(current.originY) - reference.originY;
    auto unturned = [&](int x, int y) {
        const long long fx = x + offsetX, fy = y + offsetY;
        if (fx < 0 || fy < 0 || fx >= current.width || fy >= current.height) return 0.0;
        return grey(current.pixel(static_cast<int>(fx), static_cast<int>(fy)));
    };
    // The row copy is taken only when the cosine is exactly 1 and the sine exactly 0, as at angle
    // 0. Any other angle samples bilinearly.
    const bool rows = sampling == PhaseSampling::Rows && c == 1.0 && s == 0.0;
    if (!(rows ? fillWindowed(b.plane, n, reference.width, reference.height, prepared.windowX_, prepared.windowY_,
                              unturned)
               : fillWindowed(b.plane, n, reference.width, reference.height, prepared.windowX_, prepared.windowY_,
                              turned)))
        return result;
    fft::forwardReal(plan, b.plane.data(), n, static_cast<std::size_t>(reference.height), b.spectrum, b.work);
    // The normalised cross-power spectrum, conj(reference) x frame / |...|.
    for (std::size_t i = 0; i < b.spectrum.size(); ++i) {
        const fft::Complex r = prepared.spectrum_[i];
        const fft::Complex f = b.spectrum[i];
        // This is conj(r) x f written out in parts.
        const double re = r.re * f.re + r.im * f.im;
        const double im = r.re * f.im - r.im * f.re;
        const double size = std::sqrt(re * re + im * im);
        // A zero-magnitude bin stays 0, so it adds nothing instead of dividing by zero.
        b.spectrum[i] = size > 0.0 ? fft::Complex{re / size, im / size} : fft::Complex{};
    }
    fft::inverseReal(plan, b.spectrum, b.plane, b.work);
    const std::vector<double>& surface = b.plane;
    std::size_t peak = 0;
    // The strict comparison keeps the first of equal maxima, the lowest index.
    for (std::size_t i = 1; i < surface.size(); ++i)
        if (surface[i] > surface[peak]) peak = i;
    const std::size_t px = peak % n, py = peak / n;
    // The modulo wraps neighbours across the padded edges: a peak in column 0 takes its left
    // neighbour from column n - 1. Adding n - 1 instead of subtracting 1 keeps the unsigned index
    // from going below zero.
    auto at = [&](std::size_t x, std::size_t y) { return surface[(y % m) * n + (x % n)]; };
    const double fx = parabolaTop(at(px + n - 1, py), at(px, py), at(px + 1, py));
    const double fy = parabolaTop(at(px, py + m - 1), at(px, py), at(px, py + 1));
    // Offsets beyond half the padded size wrap round to negative shifts.
    result.deltaX = (px > n / 2 ? static_cast<double>(px) - static_cast<double>(n) : static_cast<double>(px)) + fx;
    result.deltaY = (py > m / 2 ? static_cast<double>(py) - static_cast<double>(m) : static_cast<double>(py)) + fy;
    result.found = true;
    return result;
}

PhaseShift phaseCorrelate(ImageView current, ImageView reference, float angle) {
    // The reference's window and FFT are remade on every call.
    return phaseCorrelate(current, PhaseReference(reference), angle);
}

}  // namespace qv
