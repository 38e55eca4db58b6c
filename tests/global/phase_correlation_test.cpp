/*
 * Checks the phase correlation code in two layers. The FFT helpers (unit circle values, the
 * complex transform, and the real-plane half spectrum with its inverse) are compared with a direct
 * long double evaluation of the definition. phaseCorrelate is then run on rendered frames with
 * known shifts and turns, with a reference given once and with a prepared PhaseReference reused
 * across frames. Row-wise sampling must give the same bits as plain per-pixel sampling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "global/phase_correlation.h"
#include "global/phase_correlation_fft.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Turns the degrees of each case into radians for phaseCorrelate.
constexpr double kTwoPi = 6.283185307179586476925;

// The transform as defined: X(k) = sum of x(j) e^(-+2 pi i j k / n).
std::vector<std::complex<long double>> directTransform(const std::vector<fft::Complex>& x, bool inverse) {
    // Evaluates each output as an O(n squared) sum in long double, so the reference values carry
    // far less rounding than the double transform under test.
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle within one turn, so the long double cosine
            // and sine stay accurate for large products. For example, n = 8, j = 5, k = 3 gives 15
            // % 8 = 7, which is seven eighths of a turn.
            const long double angle = (inverse ? 1.0L : -1.0L) * 6.283185307179586476925286766559L *
                                      static_cast<long double>((j * k) % n) / static_cast<long double>(n);
            // No 1/n factor is applied on the inverse, so the test expects fft::transform's
            // inverse to be unscaled.
            out[k] += std::complex<long double>(x[j].re, x[j].im) * std::polar(1.0L, angle);
        }
    return out;
}

TEST(PhaseCorrelationTransform, UnitCircleIsWithinAFewUnitsInTheLastPlace) {
    for (long long n : {2LL, 3LL, 7LL, 8LL, 479LL, 639LL, 1024LL, 65536LL})
        for (long long k = 0; k < n; k += std::max(1LL, n / 97)) {
            double c, s;
            fft::unitCircle(k, n, c, s);
            const long double angle = 6.283185307179586476925286766559L * k / n;
            // The bound of 4e-16 is a few units in the last place for values of magnitude up to
            // one.
            EXPECT_NEAR(c, static_cast<double>(std::cos(angle)), 4e-16) << k << " / " << n;
            EXPECT_NEAR(s, static_cast<double>(std::sin(angle)), 4e-16) << k << " / " << n;
        }
    double c, s;
    // A quarter turn must give exactly 0 and 1, not the small nonzero cosine that cos(pi/2) yields
    // in floating point.
    fft::unitCircle(1, 4, c, s);  // exact at quarter turns
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
}

TEST(PhaseCorrelationTransform, MatchesTheDefinitionForwardAndBack) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> value(-300.0, 300.0);
    for (std::size_t n : {2u, 4u, 16u, 64u, 256u}) {
        std::vector<fft::Complex> x(n);
        for (auto& v : x) v = {value(random), value(random)};
        const fft::Twiddles twiddles(n);
        for (bool inverse : {false, true}) {
            std::vector<fft::Complex> got = x;
            fft::transform(got.data(), twiddles, inverse);
            const auto want = directTransform(x, inverse);
            for (std::size_t k = 0; k < n; ++k) {
                // The bound grows with n because each output sums n terms of magnitude up to about
                // 424.
                EXPECT_NEAR(got[k].re, static_cast<double>(want[k].real()), 1e-10 * n) << n << " " << k;
                EXPECT_NEAR(got[k].im, static_cast<double>(want[k].imag()), 1e-10 * n) << n << " " << k;
            }
        }
    }
}

// The real plane's half spectrum against the complex transform of the
// whole plane, and back: rows past `rows` are zeros, odd counts of rows.
TEST(PhaseCorrelationTransform, RealPlanesGiveTheirHalfSpectrumAndBack) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    // Only the first `rows` rows hold values and the rest stay zero; Case{32, 2, 1} fills a single
    // row.
    struct Case { std::size_t width, height, rows; };
    for (const Case c : {Case{8, 4, 4}, Case{16, 8, 5}, Case{4, 16, 16}, Case{32, 2, 1}}) {
        const fft::Plan plan(c.width, c.height);
        std::vector<double> plane(c.width * c.height, 0.0);
        for (std::size_t i = 0; i < c.width * c.rows; ++i) plane[i] = value(random);
        std::vector<fft::Complex> half, work;
        // The plan is sized for the full height while only c.rows rows are passed, so forwardReal
        // must treat the missing rows as zeros.
        fft::forwardReal(plan, plane.data(), c.width, c.rows, half, work);
        // The whole plane's transform, rows then columns.
        std::vector<fft::Complex> whole(c.width * c.height);
        for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = {plane[i], 0.0};
        const fft::Twiddles rows(c.width), columns(c.height);
        for (std::size_t y = 0; y < c.height; ++y) fft::transform(&whole[y * c.width], rows, false);
        std::vector<fft::Complex> column(c.height);
        for (std::size_t x = 0; x < c.width; ++x) {
            for (std::size_t y = 0; y < c.height; ++y) column[y] = whole[y * c.width + x];
            fft::transform(column.data(), columns, false);
            for (std::size_t y = 0; y < c.height; ++y) whole[y * c.width + x] = column[y];
        }
        // The half spectrum keeps plan.half columns per row. Only those columns of the whole
        // transform are compared, since a real input's other columns mirror them as conjugates.
        ASSERT_EQ(half.size(), plan.half * c.height);
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t k = 0; k < plan.half; ++k) {
                EXPECT_NEAR(half[y * plan.half + k].re, whole[y * c.width + k].re, 1e-9) << c.width << " " << y << " " << k;
                EXPECT_NEAR(half[y * plan.half + k].im, whole[y * c.width + k].im, 1e-9) << c.width << " " << y << " " << k;
            }
        std::vector<double> back;
        fft::inverseReal(plan, half, back, work);
        ASSERT_EQ(back.size(), plane.size());
        // The real inverse is unscaled, so each value comes back multiplied by width x height,
        // which is 32 for the 8 x 4 case.
        const double scale = static_cast<double>(c.width * c.height);
        for (std::size_t i = 0; i < plane.size(); ++i) EXPECT_NEAR(back[i] / scale, plane[i], 1e-9) << i;
    }
}

// Whole and fractional shifts of a textured picture, turned frames, a
// prepared reference used for many frames with and without kept buffers.
TEST(PhaseCorrelation, FindsTheShiftOfTheWholeFrame) {
    const Image picture = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/moon-photo-256x192.bmp");
    Image reference = test::renderFrame(picture, 0, 0, 200, 150, 0, 0, 0);
    reference.originX = 100;
    reference.originY = 75;
    const PhaseReference prepared(reference.view());
    PhaseBuffers buffers;
    struct Case { double deltaX, deltaY, degrees; };
    // Whole shifts, a fractional shift and a frame turned by 2 degrees; every case is checked
    // within 0.3 pixel.
    for (const Case c : {Case{0, 0, 0}, Case{7, -3, 0}, Case{-12, 9, 0}, Case{3.5, -2.25, 0}, Case{-5, 4, 2.0}}) {
        Image frame = test::renderFrame(picture, 0, 0, 200, 150, c.deltaX, c.deltaY, c.degrees);
        frame.originX = 100;
        frame.originY = 75;
        const float angle = static_cast<float>(c.degrees * kTwoPi / 360.0);
        const PhaseShift once = phaseCorrelate(frame.view(), reference.view(), angle);
        // The prepared reference and kept buffers must reproduce the one-off result bit for bit,
        // so reusing them leaves no trace between frames.
        const PhaseShift kept = phaseCorrelate(frame.view(), prepared, angle, &buffers);
        ASSERT_TRUE(once.found);
        EXPECT_NEAR(once.deltaX, c.deltaX, 0.3) << c.deltaX;
        EXPECT_NEAR(once.deltaY, c.deltaY, 0.3) << c.deltaY;
        EXPECT_EQ(kept.deltaX, once.deltaX);
        EXPECT_EQ(kept.deltaY, once.deltaY);
    }
    Image flat = makeImage(200, 150, 100, 75);
    // An untouched makeImage picture, whether it is the frame or the reference, must report no
    // shift.
    EXPECT_FALSE(phaseCorrelate(flat.view(), prepared, 0.0f, &buffers).found);
    EXPECT_FALSE(phaseCorrelate(reference.view(), flat.view(), 0.0f).found);
}

// An unturned frame read row by row against every pixel by the bilinear
// rule: the same bits, on random pictures with holes in their coverage,
// frames of other sizes and reference points far apart.
TEST(PhaseCorrelation, RowsGiveThePlainBits) {
    std::mt19937 random(23);
    for (int trial = 0; trial < 12; ++trial) {
        Image reference = test::randomImage(20 + static_cast<int>(random() % 40), 12 + static_cast<int>(random() % 30),
                                            random, trial % 2 == 0);
        Image frame = test::randomImage(16 + static_cast<int>(random() % 50), 10 + static_cast<int>(random() % 40),
                                        random, trial % 3 == 0);
        reference.originX = static_cast<int>(random() % 30);
        reference.originY = static_cast<int>(random() % 20);
        // Frame reference points range from -10 to 49, so the two pictures' origins can lie far
        // apart or outside the frame.
        frame.originX = static_cast<int>(random() % 60) - 10;
        frame.originY = static_cast<int>(random() % 40) - 10;
        const PhaseReference prepared(reference.view());
        // Negative zero must take the same path as zero, and 0.03 adds a turned frame.
        for (const float angle : {0.0f, -0.0f, 0.03f}) {
            const PhaseShift plain = phaseCorrelate(frame.view(), prepared, angle, nullptr, PhaseSampling::Plain);
            const PhaseShift rows = phaseCorrelate(frame.view(), prepared, angle, nullptr, PhaseSampling::Rows);
            EXPECT_EQ(plain.found, rows.found) << trial;
            EXPECT_EQ(plain.deltaX, rows.deltaX) << trial;
            EXPECT_EQ(plain.deltaY, rows.deltaY) << trial;
        }
    }
}

}  // namespace
}  // namespace qv
