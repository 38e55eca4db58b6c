#pragma once
#include <cstddef>
#include <vector>

// The discrete Fourier transforms behind phase correlation: planes of real
// values whose sides are powers of two, forward to half a spectrum and back.
//
// Every number comes from additions, subtractions, multiplications,
// divisions and square roots of doubles in a fixed order, the twiddle
// factors included (no library sine or cosine): the same bits on every
// processor and system.

namespace qv::fft {

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

// cos(2 pi k / n) and sin(2 pi k / n) for 0 <= k and 0 < n, within a few
// units in the last place, from series on an eighth of the circle.
void unitCircle(long long k, long long n, double& cosine, double& sine);

// The factors of an n-point transform, stage by stage: the stage that joins
// halves of `length` values uses e^(-2 pi i k / length) for k < length / 2,
// kept from index length / 2 - 1 on (n - 1 factors in all).
class Twiddles {
public:
    explicit Twiddles(std::size_t n);
    std::size_t size() const { return n_; }
    const Complex* stage(std::size_t length) const { return factors_.data() + (length / 2 - 1); }

private:
    std::size_t n_;
    std::vector<Complex> factors_;
};

// In place, n = twiddles.size() values: the forward transform (negative
// exponent), or with `inverse` the positive exponent, unscaled. Radix 2,
// decimation in time after a bit-reversed reordering.
void transform(Complex* data, const Twiddles& twiddles, bool inverse);

// The spectrum of a real plane of width x height (both powers of two, at
// least 2): `rows` rows of real values (rows beyond `rows` are zeros) with
// `stride` values from row to row, into half = width / 2 + 1 columns by
// height rows of complex values (the other half is their conjugate).
// `work` is reused between calls.
struct Plan {
    Plan(std::size_t width, std::size_t height);
    std::size_t width, height, half;
    Twiddles alongRows, alongColumns;
};
void forwardReal(const Plan& plan, const double* values, std::size_t stride, std::size_t rows,
                 std::vector<Complex>& spectrum, std::vector<Complex>& work);

// The inverse of forwardReal, unscaled: from a half spectrum whose plane
// is real (conjugate-symmetric), into width x height real values, row after
// row. `spectrum` is changed (its columns are transformed in place).
void inverseReal(const Plan& plan, std::vector<Complex>& spectrum, std::vector<double>& values,
                 std::vector<Complex>& work);

}  // namespace qv::fft
