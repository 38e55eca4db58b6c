#include "global/phase_correlation_fft.h"

#include <utility>

namespace qv::fft {
namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// sin x and cos x for |x| <= pi / 4 by their Taylor series to the terms in
// x^19 and x^18 (the first left out is below 1e-19 there), by Horner's rule.
// Every factorial up to 19! is a double exactly.
void sineAndCosine(double x, double& sine, double& cosine) {
    const double x2 = x * x;
    double s = 1.0 / 121645100408832000.0;  // 1 / 19!
    double c = 1.0 / 6402373705728000.0;    // 1 / 18!
    double sFactorial = 121645100408832000.0, cFactorial = 6402373705728000.0;
    for (int n = 17; n >= 1; n -= 2) {
        sFactorial /= static_cast<double>((n + 1) * (n + 2));
        cFactorial /= static_cast<double>(n * (n + 1));
        s = s * -x2 + 1.0 / sFactorial;
        c = c * -x2 + 1.0 / cFactorial;
    }
    sine = s * x;
    cosine = c;
}

}  // namespace

void unitCircle(long long k, long long n, double& cosine, double& sine) {
    k %= n;
    // The quadrant, and the angle within it as a fraction r / n of a quarter turn.
    const long long quadrant = 4 * k / n;
    const long long r = 4 * k - quadrant * n;
    double c, s;
    if (2 * r <= n) {
        sineAndCosine(static_cast<double>(r) / static_cast<double>(n) * kHalfPi, s, c);
    } else {  // past an eighth: from the angle left to the quarter
        sineAndCosine(static_cast<double>(n - r) / static_cast<double>(n) * kHalfPi, c, s);
    }
    switch (quadrant) {
        case 0: cosine = c, sine = s; break;
        case 1: cosine = -s, sine = c; break;
        case 2: cosine = -c, sine = -s; break;
        default: cosine = s, sine = -c; break;
    }
}

Twiddles::Twiddles(std::size_t n) : n_(n), factors_(n > 1 ? n - 1 : 0) {
    for (std::size_t length = 2; length <= n; length <<= 1)
        for (std::size_t k = 0; k < length / 2; ++k) {
            double c, s;
            unitCircle(static_cast<long long>(k), static_cast<long long>(length), c, s);
            factors_[length / 2 - 1 + k] = {c, -s};
        }
}

void transform(Complex* data, const Twiddles& twiddles, bool inverse) {
    const std::size_t n = twiddles.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Pairs first: their factor is 1.
    for (std::size_t start = 0; start + 1 < n; start += 2) {
        const Complex even = data[start], odd = data[start + 1];
        data[start] = {even.re + odd.re, even.im + odd.im};
        data[start + 1] = {even.re - odd.re, even.im - odd.im};
    }
    for (std::size_t length = 4; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        const Complex* w = twiddles.stage(length);
        for (std::size_t start = 0; start < n; start += length) {
            Complex* evens = data + start;
            Complex* odds = data + start + half;
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = w[k].re, wi = inverse ? -w[k].im : w[k].im;
                const Complex odd = odds[k];
                const double tr = odd.re * wr - odd.im * wi;
                const double ti = odd.re * wi + odd.im * wr;
                const Complex even = evens[k];
                odds[k] = {even.re - tr, even.im - ti};
                evens[k] = {even.re + tr, even.im + ti};
            }
        }
    }
}

Plan::Plan(std::size_t width_, std::size_t height_)
    : width(width_), height(height_), half(width_ / 2 + 1), alongRows(width_), alongColumns(height_) {}

namespace {

// Every column of a half spectrum through the column transform, eight
// neighbouring columns at a time copied out to `work` (whole cache lines
// read from each row), transformed one after the other and copied back.
void transformColumns(const Plan& plan, std::vector<Complex>& spectrum, std::vector<Complex>& work, bool inverse) {
    constexpr std::size_t kBatch = 8;
    const std::size_t m = plan.height, half = plan.half;
    work.resize(kBatch * m);
    for (std::size_t x0 = 0; x0 < half; x0 += kBatch) {
        const std::size_t count = half - x0 < kBatch ? half - x0 : kBatch;
        for (std::size_t y = 0; y < m; ++y) {
            const Complex* row = &spectrum[y * half + x0];
            for (std::size_t c = 0; c < count; ++c) work[c * m + y] = row[c];
        }
        for (std::size_t c = 0; c < count; ++c) transform(&work[c * m], plan.alongColumns, inverse);
        for (std::size_t y = 0; y < m; ++y) {
            Complex* row = &spectrum[y * half + x0];
            for (std::size_t c = 0; c < count; ++c) row[c] = work[c * m + y];
        }
    }
}

}  // namespace

void forwardReal(const Plan& plan, const double* values, std::size_t stride, std::size_t rows,
                 std::vector<Complex>& spectrum, std::vector<Complex>& work) {
    const std::size_t n = plan.width, half = plan.half;
    spectrum.assign(half * plan.height, Complex{});
    work.resize(n);
    // Two real rows a and b at a time as one complex row a + i b, whose
    // transform Z gives A(k) = (Z(k) + conj Z(n - k)) / 2 and
    // B(k) = (Z(k) - conj Z(n - k)) / 2i.
    for (std::size_t y = 0; y < rows && y < plan.height; y += 2) {
        const double* a = values + y * stride;
        const double* b = y + 1 < rows ? values + (y + 1) * stride : nullptr;
        for (std::size_t x = 0; x < n; ++x) work[x] = {a[x], b ? b[x] : 0.0};
        transform(work.data(), plan.alongRows, false);
        Complex* first = &spectrum[y * half];
        Complex* second = y + 1 < plan.height ? &spectrum[(y + 1) * half] : nullptr;
        for (std::size_t k = 0; k < half; ++k) {
            const Complex z = work[k];
            const Complex mirror = work[(n - k) & (n - 1)];
            first[k] = {(z.re + mirror.re) * 0.5, (z.im - mirror.im) * 0.5};
            if (second) second[k] = {(z.im + mirror.im) * 0.5, -((z.re - mirror.re) * 0.5)};
        }
    }
    transformColumns(plan, spectrum, work, false);
}

void inverseReal(const Plan& plan, std::vector<Complex>& spectrum, std::vector<double>& values,
                 std::vector<Complex>& work) {
    const std::size_t n = plan.width, half = plan.half;
    transformColumns(plan, spectrum, work, true);
    values.resize(n * plan.height);
    work.resize(n);
    // Two rows of real values at a time: the full spectrum of a + i b from
    // the half spectra of a and b, then one inverse transform.
    for (std::size_t y = 0; y < plan.height; y += 2) {
        const Complex* first = &spectrum[y * half];
        const Complex* second = y + 1 < plan.height ? &spectrum[(y + 1) * half] : nullptr;
        for (std::size_t k = 0; k < half; ++k) {
            const Complex a = first[k];
            const Complex b = second ? second[k] : Complex{};
            if (k == 0 || k == n / 2) {  // real in a real plane: any imaginary part is rounding
                work[k] = {a.re, b.re};
                continue;
            }
            work[k] = {a.re - b.im, a.im + b.re};
            work[n - k] = {a.re + b.im, b.re - a.im};
        }
        transform(work.data(), plan.alongRows, true);
        for (std::size_t x = 0; x < n; ++x) {
            values[y * n + x] = work[x].re;
            if (second) values[(y + 1) * n + x] = work[x].im;
        }
    }
}

}  // namespace qv::fft
