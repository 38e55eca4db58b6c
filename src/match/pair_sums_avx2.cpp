// The integer pass in AVX2 code: eight pairs per step, run only where the
// processor has AVX2.
#include "match/pair_sums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

namespace qv::pair_sums_avx2 {
namespace {

// Rows are cut into pieces short enough that the 32-bit sums of v cannot
// overflow (each lane adds below 2^20 per step).
constexpr int kPiece = 4096;

// The pairs of eight pixels: v of the lanes covered in both pictures and
// set in `keep` (0 elsewhere), and all ones in `out` for the uncovered lanes
// set in `keep`. The unpacks and shuffles stay within each 128-bit half:
// the pixels come out in another order, which the sums ignore.
__attribute__((target("avx2"), always_inline)) inline void stepOfEight(const std::uint8_t* a, const std::uint8_t* b,
                                                                       __m256i keep, __m256i& v, __m256i& out) {
    const __m256i zero = _mm256_setzero_si256();
    // Per pixel the 16-bit differences of bytes 0, 1, 2, 3 times 1, 4, 4, 0.
    const __m256i weights = _mm256_setr_epi16(1, 4, 4, 0, 1, 4, 4, 0, 1, 4, 4, 0, 1, 4, 4, 0);
    const __m256i coverage = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i dLow = _mm256_sub_epi16(_mm256_unpacklo_epi8(q, zero), _mm256_unpacklo_epi8(p, zero));
    const __m256i dHigh = _mm256_sub_epi16(_mm256_unpackhi_epi8(q, zero), _mm256_unpackhi_epi8(p, zero));
    const __m256 low = _mm256_castsi256_ps(_mm256_madd_epi16(dLow, _mm256_mullo_epi16(dLow, weights)));
    const __m256 high = _mm256_castsi256_ps(_mm256_madd_epi16(dHigh, _mm256_mullo_epi16(dHigh, weights)));
    v = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m256i uncovered = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(p, coverage), zero),
                                              _mm256_cmpeq_epi32(_mm256_and_si256(q, coverage), zero));
    v = _mm256_and_si256(_mm256_andnot_si256(uncovered, v), keep);
    out = _mm256_and_si256(uncovered, keep);
}

__attribute__((target("avx2"), always_inline)) inline __m256i squares(__m256i v) {
    const __m256i odd = _mm256_srli_epi64(v, 32);
    return _mm256_add_epi64(_mm256_mul_epu32(v, v), _mm256_mul_epu32(odd, odd));
}

// The sum of four 64-bit lanes.
__attribute__((target("avx2"), always_inline)) inline std::int64_t laneSum(__m256i x) {
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return _mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half)));
}

// Adds the lanes to the sums: the 32-bit lanes of v and of the uncovered
// counts are widened in pairs to 64 bits first.
__attribute__((target("avx2"), always_inline)) inline void addSums(__m256i sumV, __m256i sumVV, __m256i out,
                                                                   PairSums& sums) {
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
    sums.v += laneSum(_mm256_add_epi64(_mm256_and_si256(sumV, low), _mm256_srli_epi64(sumV, 32)));
    sums.uncovered += laneSum(_mm256_add_epi64(_mm256_and_si256(out, low), _mm256_srli_epi64(out, 32)));
    sums.vv += laneSum(sumVV);
}

__attribute__((target("avx2"))) void addRow(const std::uint8_t* a, const std::uint8_t* b, int columns,
                                            PairSums& sums) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi32(-1);
    int i = 0;
    while (i + 8 <= columns) {
        const int end = std::min(columns, i + kPiece);
        __m256i sumV = zero, sumVV = zero, out = zero;
        for (; i + 8 <= end; i += 8) {
            __m256i v, uncovered;
            stepOfEight(a + 4 * i, b + 4 * i, all, v, uncovered);
            out = _mm256_sub_epi32(out, uncovered);
            sumV = _mm256_add_epi32(sumV, v);
            sumVV = _mm256_add_epi64(sumVV, squares(v));
        }
        if (end == columns && columns - i >= 4) {
            // The last eight pixels of the row, without the lanes already
            // added, into the same lanes (for a few pixels the scalar code
            // below costs less).
            const int done = 8 - (columns - i);
            const __m256i keep =
                _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(done - 1));
            __m256i v, uncovered;
            stepOfEight(a + 4 * (columns - 8), b + 4 * (columns - 8), keep, v, uncovered);
            out = _mm256_sub_epi32(out, uncovered);
            sumV = _mm256_add_epi32(sumV, v);
            sumVV = _mm256_add_epi64(sumVV, squares(v));
            i = columns;
        }
        addSums(sumV, sumVV, out, sums);
    }
    for (; i < columns; ++i) addPairSums(a + 4 * i, b + 4 * i, sums);
}

}  // namespace

bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return sumPairRows(job, limit, sums, addRow); }

}  // namespace qv::pair_sums_avx2

#else

namespace qv::pair_sums_avx2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) {
    return pair_sums_scalar::sumPairs(job, limit, sums);
}
}  // namespace qv::pair_sums_avx2

#endif
