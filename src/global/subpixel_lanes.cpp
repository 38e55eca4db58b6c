// The refinement's inner loops with four columns in the lanes of AVX2 vectors
// of doubles. No FMA is enabled, so no multiply and add is fused: each lane
// rounds as the single-column loop does. Columns a vector cannot take (the
// ends of a row, taps that are not neighbours) go through the single-column
// loops themselves.
#include "global/subpixel_lanes.h"

#include <cmath>

// The single-column loops: the definitions the lanes follow.
namespace qv::subpixel_lanes {

// Each output is a left-to-right sum of four products of double weights and float taps widened to
// double, taps gx - 1 to gx + 2 of the row. A column whose gx is negative is skipped, so line[i]
// keeps whatever it held before.
void cubicLinePlain(const float* values, const int* column, const double* const w[4], int begin, int end,
                    double* line) {
    for (int i = begin; i < end; ++i) {
        const int gx = column[i];
        if (gx < 0) continue;
        const float* taps = values + (gx - 1);
        line[i] = w[0][i] * taps[0] + w[1][i] * taps[1] + w[2][i] * taps[2] + w[3][i] * taps[3];
    }
}

// Each out[i] sums the four lines at offsets 0, stride, 2 stride and 3 stride from first, starting
// from 0.0 and adding in the order n = 0 to 3, then rounds once to float. The vector form keeps
// this exact order, so its lanes give the same bits.
void cubicColumnPlain(const double* first, std::size_t stride, const double k[4], const int* column, int begin,
                      int end, float* out) {
    for (int i = begin; i < end; ++i) {
        if (column[i] < 0) continue;
        double sum = 0.0;
        for (int n = 0; n < 4; ++n) sum += k[n] * first[static_cast<std::size_t>(n) * stride + static_cast<std::size_t>(i)];
        out[i] = static_cast<float>(sum);
    }
}

// Reads k - 1, k + 1, k - w and k + w, so columns must lie in 1 .. width - 2 and row j in 1 ..
// height - 2. A NaN sample of the sampled frame makes e or a gradient NaN and drops that sample.
void measureRowPlain(const float* reference, const float* warped, int width, int j, int begin, int end,
                     Sums partial[4]) {
    const std::size_t w = static_cast<std::size_t>(width);
    for (int i = begin; i < end; ++i) {
        const std::size_t k = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
        const double r = reference[k];
        const double f = warped[k];
        // warped[k + 1] - warped[k - 1] is a float subtraction, rounded to float before it meets
        // the reference's double difference; the vector loop repeats this with a single-precision
        // subtraction.
        const double gx = 0.25 * ((warped[k + 1] - warped[k - 1]) + (static_cast<double>(reference[k + 1]) - reference[k - 1]));
        const double gy = 0.25 * ((warped[k + w] - warped[k - w]) + (static_cast<double>(reference[k + w]) - reference[k - w]));
        const double e = f - r;
        if (!std::isfinite(e) || !std::isfinite(gx) || !std::isfinite(gy)) continue;
        // Column 1 goes to part 0, column 4 to part 3, and column 5 back to part 0. The part
        // depends only on the column, so the plain and vector loops add each sample to the same
        // part.
        Sums& sums = partial[(i - 1) % 4];
        sums.hxx += gx * gx;
        sums.hxy += gx * gy;
        sums.hyy += gy * gy;
        sums.bx += gx * e;
        sums.by += gy * e;
        sums.squares += e * e;
        ++sums.samples;
    }
}

}  // namespace qv::subpixel_lanes

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Lets these functions use AVX2 instructions without building the whole file for AVX2; they must
// only run where the processor has it.
#define LANES_TARGET __attribute__((target("avx2")))

namespace qv::subpixel_lanes {
namespace {

// All lanes true where |x| is finite (not NaN, not infinite).
LANES_TARGET inline __m256d finite(__m256d x) {
    // Clearing the sign bit and comparing below infinity with an ordered predicate gives false for
    // NaN and for either infinity. Each lane comes out all ones or all zeros, so the result works
    // as an AND mask.
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
}

// Four floats as doubles.
LANES_TARGET inline __m256d widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// One sum of the four parts as the lanes of a vector, and back.
LANES_TARGET inline __m256d gather(const Sums partial[4], double Sums::*field) {
    // Lane t takes part t of the chosen field, so the vector sums continue the running parts that
    // earlier rows left.
    const double parts[4] = {partial[0].*field, partial[1].*field, partial[2].*field, partial[3].*field};
    return _mm256_loadu_pd(parts);
}

LANES_TARGET inline void scatter(__m256d sums, Sums partial[4], double Sums::*field) {
    double parts[4];
    _mm256_storeu_pd(parts, sums);
    for (int t = 0; t < 4; ++t) partial[t].*field = parts[t];
}

}  // namespace

// A group of four is vectorised only when its columns are gx .. gx + 3. Then lane t's taps start
// at taps + t, and four unaligned loads of four floats give each tap position for all lanes; any
// other group goes through the plain loop. With count 10, groups 0 and 4 are tried and columns 8
// and 9 finish in the plain loop.
LANES_TARGET void cubicLineAvx2(const float* values, const int* column, const double* const w[4], int count,
                                double* line) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const int gx = column[i];
        if (gx < 0 || column[i + 1] != gx + 1 || column[i + 2] != gx + 2 || column[i + 3] != gx + 3) {
            cubicLinePlain(values, column, w, i, i + 4, line);
            continue;
        }
        const float* taps = values + (gx - 1);
        // The adds follow the plain sum's left-to-right order, ((w0 t0 + w1 t1) + w2 t2) + w3 t3.
        __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(w[0] + i), widen(taps)),
                                    _mm256_mul_pd(_mm256_loadu_pd(w[1] + i), widen(taps + 1)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(w[2] + i), widen(taps + 2)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(w[3] + i), widen(taps + 3)));
        _mm256_storeu_pd(line + i, sum);
    }
    cubicLinePlain(values, column, w, i, count, line);
}

LANES_TARGET void cubicColumnAvx2(const double* first, std::size_t stride, const double k[4], const int* column,
                                  int count, float* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // The OR of four ints is negative exactly when one of them is, so one test finds any
        // column with a tap outside.
        if ((column[i] | column[i + 1] | column[i + 2] | column[i + 3]) < 0) {
            cubicColumnPlain(first, stride, k, column, i, i + 4, out);
            continue;
        }
        __m256d sum = _mm256_setzero_pd();
        for (int n = 0; n < 4; ++n)
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(k[n]),
                                                   _mm256_loadu_pd(first + static_cast<std::size_t>(n) * stride + i)));
        // Narrowing to float rounds under the current rounding mode, as static_cast<float> does.
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(sum));
    }
    cubicColumnPlain(first, stride, k, column, i, count, out);
}

LANES_TARGET void measureRowAvx2(const float* reference, const float* warped, int width, int j, Sums partial[4]) {
    const std::size_t w = static_cast<std::size_t>(width);
    // Lane t carries part t of the sums: columns 1 + t, 5 + t, ..., (i - 1) % 4 = t.
    __m256d hxx = gather(partial, &Sums::hxx), hxy = gather(partial, &Sums::hxy), hyy = gather(partial, &Sums::hyy);
    __m256d bx = gather(partial, &Sums::bx), by = gather(partial, &Sums::by);
    __m256d squares = gather(partial, &Sums::squares);
    long samples[4] = {0, 0, 0, 0};
    const __m256d quarter = _mm256_set1_pd(0.25);
    int i = 1;
    // Vectors cover columns i .. i + 3 up to width - 2: with width 12 they take columns 1 to 8,
    // and the plain loop takes 9 and 10. Each vector starts at a column of the form 1 + 4m, so
    // lane t always belongs to part t.
    for (; i + 4 <= width - 1; i += 4) {
        const std::size_t k = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
        const __m256d r = widen(reference + k);
        const __m256d f = widen(warped + k);
        // The frame's differences in single precision, as float - float is.
        const __m256d frameX = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(warped + k + 1), _mm_loadu_ps(warped + k - 1)));
        const __m256d frameY = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(warped + k + w), _mm_loadu_ps(warped + k - w)));
        const __m256d gx =
            _mm256_mul_pd(quarter, _mm256_add_pd(frameX, _mm256_sub_pd(widen(reference + k + 1), widen(reference + k - 1))));
        const __m256d gy =
            _mm256_mul_pd(quarter, _mm256_add_pd(frameY, _mm256_sub_pd(widen(reference + k + w), widen(reference + k - w))));
        const __m256d e = _mm256_sub_pd(f, r);
        // A left-out sample adds +0.0, which leaves a sum unchanged: a sum
        // that starts at +0.0 never becomes -0.0.
        const __m256d keep = _mm256_and_pd(finite(e), _mm256_and_pd(finite(gx), finite(gy)));
        // Masking with AND instead of multiplying by zero keeps a NaN or infinity out of the
        // products, where zero times NaN would still be NaN.
        const __m256d kgx = _mm256_and_pd(keep, gx), kgy = _mm256_and_pd(keep, gy), ke = _mm256_and_pd(keep, e);
        hxx = _mm256_add_pd(hxx, _mm256_mul_pd(kgx, kgx));
        hxy = _mm256_add_pd(hxy, _mm256_mul_pd(kgx, kgy));
        hyy = _mm256_add_pd(hyy, _mm256_mul_pd(kgy, kgy));
        bx = _mm256_add_pd(bx, _mm256_mul_pd(kgx, ke));
        by = _mm256_add_pd(by, _mm256_mul_pd(kgy, ke));
        squares = _mm256_add_pd(squares, _mm256_mul_pd(ke, ke));
        // Bit t of the mask is lane t's keep flag, counted per part like the plain loop's sample
        // count.
        const int kept = _mm256_movemask_pd(keep);
        for (int t = 0; t < 4; ++t) samples[t] += (kept >> t) & 1;
    }
    // The vector sums go back into the parts before the plain tail runs, so the tail's additions
    // continue from them rather than being overwritten.
    scatter(hxx, partial, &Sums::hxx);
    scatter(hxy, partial, &Sums::hxy);
    scatter(hyy, partial, &Sums::hyy);
    scatter(bx, partial, &Sums::bx);
    scatter(by, partial, &Sums::by);
    scatter(squares, partial, &Sums::squares);
    for (int t = 0; t < 4; ++t) partial[t].samples += samples[t];
    measureRowPlain(reference, warped, width, j, i, width - 1, partial);
}

}  // namespace qv::subpixel_lanes

#else

namespace qv::subpixel_lanes {

// Without x86, the AVX2 names run the plain loops over their whole ranges, so callers build and
// get the same results on any processor.
void cubicLineAvx2(const float* values, const int* column, const double* const w[4], int count, double* line) {
    cubicLinePlain(values, column, w, 0, count, line);
}
void cubicColumnAvx2(const double* first, std::size_t stride, const double k[4], const int* column, int count,
                     float* out) {
    cubicColumnPlain(first, stride, k, column, 0, count, out);
}
void measureRowAvx2(const float* reference, const float* warped, int width, int j, Sums partial[4]) {
    measureRowPlain(reference, warped, width, j, 1, width - 1, partial);
}

}  // namespace qv::subpixel_lanes

#endif
