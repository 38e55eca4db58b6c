// The integer pass in AVX-512 code: sixteen pairs per step, run only where
// the processor has AVX-512 with its byte and word instructions.
#include "match/pair_sums.h"

// GCC 12 reports its own AVX-512 reduction intrinsics as "maybe uninitialized".
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

namespace qv::pair_sums_avx512 {
namespace {

// Rows are cut into pieces short enough that the 32-bit sums of v cannot
// overflow (each lane adds below 2^20 per step, and the lanes are added in
// 32 bits: 4096 * 585225 < 2^32).
constexpr int kPiece = 4096;

// The pairs of sixteen pixels: v of the lanes covered in both pictures and
// set in `keep` (0 elsewhere); adds the uncovered lanes set in `keep` to
// `out`. The unpacks and shuffles stay within each 128-bit quarter: the
// pixels come out in another order, which the sums ignore.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i stepOfSixteen(const std::uint8_t* a,
                                                                                         const std::uint8_t* b,
                                                                                         __mmask16 keep,
                                                                                         std::int64_t& out) {
    const __m512i zero = _mm512_setzero_si512();
    // Per pixel the 16-bit differences of bytes 0, 1, 2, 3 times 1, 4, 4, 0.
    const __m512i weights = _mm512_set1_epi64(0x0000000400040001LL);
    const __m512i coverage = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i p = _mm512_loadu_si512(a);
    const __m512i q = _mm512_loadu_si512(b);
    const __m512i dLow = _mm512_sub_epi16(_mm512_unpacklo_epi8(q, zero), _mm512_unpacklo_epi8(p, zero));
    const __m512i dHigh = _mm512_sub_epi16(_mm512_unpackhi_epi8(q, zero), _mm512_unpackhi_epi8(p, zero));
    const __m512 low = _mm512_castsi512_ps(_mm512_madd_epi16(dLow, _mm512_mullo_epi16(dLow, weights)));
    const __m512 high = _mm512_castsi512_ps(_mm512_madd_epi16(dHigh, _mm512_mullo_epi16(dHigh, weights)));
    const __mmask16 covered = _mm512_test_epi32_mask(p, coverage) & _mm512_test_epi32_mask(q, coverage) & keep;
    out += __builtin_popcount(static_cast<unsigned>(keep & ~covered));
    return _mm512_maskz_add_epi32(covered, _mm512_castps_si512(_mm512_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                  _mm512_castps_si512(_mm512_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i squares(__m512i v) {
    const __m512i odd = _mm512_srli_epi64(v, 32);
    return _mm512_add_epi64(_mm512_mul_epu32(v, v), _mm512_mul_epu32(odd, odd));
}

__attribute__((target("avx512f,avx512bw"))) void addRow(const std::uint8_t* a, const std::uint8_t* b, int columns,
                                                        PairSums& sums) {
    const __m512i zero = _mm512_setzero_si512();
    int i = 0;
    while (i + 16 <= columns) {
        const int end = std::min(columns, i + kPiece);
        __m512i sumV = zero, sumVV = zero;
        std::int64_t out = 0;
        for (; i + 16 <= end; i += 16) {
            const __m512i v = stepOfSixteen(a + 4 * i, b + 4 * i, 0xFFFF, out);
            sumV = _mm512_add_epi32(sumV, v);
            sumVV = _mm512_add_epi64(sumVV, squares(v));
        }
        if (end == columns && columns - i >= 4) {
            // The last sixteen pixels of the row, without the lanes already
            // added, into the same lanes (for a few pixels the scalar code
            // below costs less).
            const int done = 16 - (columns - i);
            const __mmask16 keep = static_cast<__mmask16>(0xFFFFu << done);
            const __m512i v = stepOfSixteen(a + 4 * (columns - 16), b + 4 * (columns - 16), keep, out);
            sumV = _mm512_add_epi32(sumV, v);
            sumVV = _mm512_add_epi64(sumVV, squares(v));
            i = columns;
        }
        sums.v += static_cast<std::int64_t>(static_cast<std::uint32_t>(_mm512_reduce_add_epi32(sumV)));
        sums.vv += _mm512_reduce_add_epi64(sumVV);
        sums.uncovered += out;
    }
    for (; i < columns; ++i) addPairSums(a + 4 * i, b + 4 * i, sums);
}

}  // namespace

bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return sumPairRows(job, limit, sums, addRow); }

}  // namespace qv::pair_sums_avx512

#else

namespace qv::pair_sums_avx512 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) {
    return pair_sums_scalar::sumPairs(job, limit, sums);
}
}  // namespace qv::pair_sums_avx512

#endif
