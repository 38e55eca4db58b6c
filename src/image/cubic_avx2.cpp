// Cubic resampling on a grid with four output columns in the lanes of AVX2
// vectors of doubles. Every lane does the operations of sampleCubicAt in the
// same order, in double precision (no FMA is enabled, so no multiply and add
// is fused): the same bytes, about three times sooner. Columns the lanes
// cannot take go through the single-column functions.
#include "image/cubic.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "image/bilinear.h"
#include "image/cubic_grid.h"

// Enables AVX2 code generation only for the functions marked with it, leaving the rest of the
// build without it.
#define CUBIC_TARGET __attribute__((target("avx2")))

namespace qv {
namespace cubic_grid {
namespace {

// The four channel bytes `shift` bits up in each of four pixels, as doubles.
CUBIC_TARGET inline __m256d channel(__m128i pixels, int shift) {
    // Each 32-bit lane holds blue, green, red and coverage from its low byte up, so shift 0, 8 and
    // 16 pick blue, green and red. Each byte converts to a double exactly.
    const __m128i bytes = _mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF));
    return _mm256_cvtepi32_pd(bytes);
}

// floor(sum + 0.5) clamped to 0..255, as clampToByte(std::floor(sum + 0.5)).
CUBIC_TARGET inline __m128i roundedBytes(__m256d sum) {
    __m256d v = _mm256_floor_pd(_mm256_add_pd(sum, _mm256_set1_pd(0.5)));
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    // The clamp comes before the truncating conversion, so the conversion sees whole numbers in
    // 0..255.
    return _mm256_cvttpd_epi32(v);
}

}  // namespace

CUBIC_TARGET void formRowAvx2(const Grid& grid, int r, double* line, unsigned char* cover) {
    const std::size_t n = grid.columns();
    const int columns = static_cast<int>(n);
    int i = 0;
    for (; i + 4 <= columns; i += 4) {
        const std::size_t at = static_cast<std::size_t>(i);
        if (!grid.neighbours[at / 4]) {
            formColumns(grid, r, i, i + 4, line, cover);
            continue;
        }
        // Lane t's taps start 4t bytes after lane 0's, so the 16-byte load at taps + 4k holds tap
        // k of all four lanes. The loads reach up to tap g + 5, which is lane 3's last tap and
        // lies in range.
        const std::uint8_t* taps = grid.source.pixel(grid.across.first[at] - 1, r);
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 4));
        const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8));
        const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 12));
        // The top byte of each lane of the AND is the AND of that column's four coverages.
        // Comparing it with 255 and taking the sign bits gives bit t for column t.
        const __m128i all = _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3));
        const int full =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srli_epi32(all, 24), _mm_set1_epi32(255))));
        for (int t = 0; t < 4; ++t) cover[at + t] = (full >> t) & 1;
        // Axis keeps one array per tap, so the weights of four neighbouring columns load together.
        const __m256d w0 = _mm256_loadu_pd(&grid.across.weight[0][at]);
        const __m256d w1 = _mm256_loadu_pd(&grid.across.weight[1][at]);
        const __m256d w2 = _mm256_loadu_pd(&grid.across.weight[2][at]);
        const __m256d w3 = _mm256_loadu_pd(&grid.across.weight[3][at]);
        for (int c = 0; c < 3; ++c) {
            // The products are added in the scalar order w0 + w1, then + w2, then + w3, so each
            // lane equals formColumns' value.
            __m256d sum = _mm256_add_pd(_mm256_mul_pd(w0, channel(p0, 8 * c)), _mm256_mul_pd(w1, channel(p1, 8 * c)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w2, channel(p2, 8 * c)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w3, channel(p3, 8 * c)));
            _mm256_storeu_pd(&line[static_cast<std::size_t>(c) * n + at], sum);
        }
    }
    // Columns after the last whole block are formed one at a time.
    formColumns(grid, r, i, columns, line, cover);
}

CUBIC_TARGET void finishRowAvx2(const Grid& grid, int j, const double* const line[4],
                                const unsigned char* const cover[4]) {
    const std::size_t n = grid.columns();
    const int columns = static_cast<int>(n);
    const std::size_t row = static_cast<std::size_t>(j);
    const __m256d w0 = _mm256_set1_pd(grid.down.weight[0][row]), w1 = _mm256_set1_pd(grid.down.weight[1][row]);
    const __m256d w2 = _mm256_set1_pd(grid.down.weight[2][row]), w3 = _mm256_set1_pd(grid.down.weight[3][row]);
    std::uint8_t* o = grid.out.pixel(0, j);
    int i = 0;
    for (; i + 4 <= columns; i += 4) {
        const std::size_t at = static_cast<std::size_t>(i);
        std::uint32_t coverage[4];
        // Cover flags are 0 or 1, so the AND of the four rows' words equals 0x01010101 only when
        // every lane is covered in all four rows. If any lane fails, the whole block goes to
        // finishColumns.
        for (int k = 0; k < 4; ++k) std::memcpy(&coverage[k], cover[k] + at, 4);
        if (!grid.neighbours[at / 4] || (coverage[0] & coverage[1] & coverage[2] & coverage[3]) != 0x01010101u) {
            finishColumns(grid, j, line, cover, i, i + 4);
            continue;
        }
        __m128i bytes[3];
        for (int c = 0; c < 3; ++c) {
            const std::size_t ci = static_cast<std::size_t>(c) * n + at;
            // The sum starts from zero, as the scalar sum starts from 0.0, so the additions match
            // step for step.
            __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(w0, _mm256_loadu_pd(line[0] + ci)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w1, _mm256_loadu_pd(line[1] + ci)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w2, _mm256_loadu_pd(line[2] + ci)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w3, _mm256_loadu_pd(line[3] + ci)));
            bytes[c] = roundedBytes(sum);
        }
        // Blue goes in the low byte, green and red above it, and 255 in the top coverage byte, as
        // finishColumns writes them.
        const __m128i pixels =
            _mm_or_si128(_mm_or_si128(bytes[0], _mm_slli_epi32(bytes[1], 8)),
                         _mm_or_si128(_mm_slli_epi32(bytes[2], 16), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * at), pixels);
    }
    finishColumns(grid, j, line, cover, i, columns);
}

}  // namespace cubic_grid

void sampleCubicGridAvx2(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    cubic_grid::sampleGrid(source, xs, ys, out, cubic_grid::formRowAvx2, cubic_grid::finishRowAvx2);
}

}  // namespace qv

#else

namespace qv {
// On other architectures the name forwards to the plain grid form, so callers link the same
// everywhere.
void sampleCubicGridAvx2(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    sampleCubicGrid(source, xs, ys, out);
}
}  // namespace qv

#endif
