// The integer pass in SSE2 code, the x86-64 baseline: four pairs per step.
// Elsewhere the scalar code runs.
#include "match/pair_sums.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>

namespace qv::pair_sums_sse2 {
namespace {

// Rows are cut into pieces short enough that the 32-bit sums of v cannot
// overflow (each lane adds below 2^20 per step).
constexpr int kPiece = 2048;

// The pairs of four pixels: v of the lanes covered in both pictures and set
// in `keep` (0 elsewhere), and all ones in `out` for the uncovered lanes
// set in `keep`.
inline void stepOfFour(const std::uint8_t* a, const std::uint8_t* b, __m128i keep, __m128i& v, __m128i& out) {
    const __m128i zero = _mm_setzero_si128();
    // Per pixel the 16-bit differences of bytes 0, 1, 2, 3 times 1, 4, 4, 0.
    const __m128i weights = _mm_setr_epi16(1, 4, 4, 0, 1, 4, 4, 0);
    const __m128i coverage = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i dLow = _mm_sub_epi16(_mm_unpacklo_epi8(q, zero), _mm_unpacklo_epi8(p, zero));
    const __m128i dHigh = _mm_sub_epi16(_mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi8(p, zero));
    // Two 32-bit halves per pixel: d0^2 + 4 d1^2 and 4 d2^2.
    const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(dLow, _mm_mullo_epi16(dLow, weights)));
    const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(dHigh, _mm_mullo_epi16(dHigh, weights)));
    v = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128i uncovered = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(p, coverage), zero),
                                           _mm_cmpeq_epi32(_mm_and_si128(q, coverage), zero));
    v = _mm_and_si128(_mm_andnot_si128(uncovered, v), keep);
    out = _mm_and_si128(uncovered, keep);
}

void addRow(const std::uint8_t* a, const std::uint8_t* b, int columns, PairSums& sums) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi32(-1);
    auto add = [&](__m128i sumV, __m128i sumVV, __m128i out) {
        alignas(16) std::uint32_t v32[4], out32[4];
        alignas(16) std::uint64_t vv64[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(v32), sumV);
        _mm_store_si128(reinterpret_cast<__m128i*>(out32), out);
        _mm_store_si128(reinterpret_cast<__m128i*>(vv64), sumVV);
        sums.v += static_cast<std::int64_t>(v32[0]) + v32[1] + v32[2] + v32[3];
        sums.uncovered += static_cast<std::int64_t>(out32[0]) + out32[1] + out32[2] + out32[3];
        sums.vv += static_cast<std::int64_t>(vv64[0] + vv64[1]);
    };
    auto squares = [](__m128i v) {
        const __m128i odd = _mm_srli_epi64(v, 32);
        return _mm_add_epi64(_mm_mul_epu32(v, v), _mm_mul_epu32(odd, odd));
    };
    int i = 0;
    while (i + 4 <= columns) {
        const int end = std::min(columns, i + kPiece);
        __m128i sumV = zero, sumVV = zero, out = zero;
        for (; i + 4 <= end; i += 4) {
            __m128i v, uncovered;
            stepOfFour(a + 4 * i, b + 4 * i, all, v, uncovered);
            out = _mm_sub_epi32(out, uncovered);
            sumV = _mm_add_epi32(sumV, v);
            sumVV = _mm_add_epi64(sumVV, squares(v));
        }
        add(sumV, sumVV, out);
    }
    if (i == columns) return;
    if (columns >= 4 && columns - i >= 2) {
        // The last four pixels of the row, without the lanes already added
        // (for a few pixels the scalar code below costs less).
        const int done = 4 - (columns - i);
        const __m128i keep = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(done - 1));
        __m128i v, uncovered;
        stepOfFour(a + 4 * (columns - 4), b + 4 * (columns - 4), keep, v, uncovered);
        add(v, squares(v), _mm_sub_epi32(zero, uncovered));
        return;
    }
    for (; i < columns; ++i) addPairSums(a + 4 * i, b + 4 * i, sums);
}

}  // namespace

bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return sumPairRows(job, limit, sums, addRow); }

}  // namespace qv::pair_sums_sse2

#else

namespace qv::pair_sums_sse2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums) {
    return pair_sums_scalar::sumPairs(job, limit, sums);
}
}  // namespace qv::pair_sums_sse2

#endif
