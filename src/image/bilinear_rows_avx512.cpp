// The row sampler with two interpolated pixels in the eight lanes of one
// AVX-512 vector of doubles (the first pixel's four bytes in lanes 0-3, the
// second's in lanes 4-7). Only called on a processor with AVX-512; in a
// build for another architecture it is the scalar form.
#include "image/bilinear_rows.h"

// GCC 12 reports its own AVX-512 intrinsics as "maybe uninitialized".
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#define ROWS_TARGET __attribute__((target("avx512f")))

namespace qv {
namespace bilinear_rows_avx512 {
namespace {

// An interpolating position waiting for a partner: its top-left neighbour
// (the other three follow from it), its fractions and where its bytes go.
struct Pending {
    const std::uint8_t* p00;
    std::ptrdiff_t stride;
    double x, y;
    std::uint8_t* out;
};

// Two neighbours side by side (bytes of p and of p + 4) of two pixels, as
// the lanes of the left ones and of the right ones.
ROWS_TARGET inline void neighbours(const std::uint8_t* first, const std::uint8_t* second, __m512d& left,
                                   __m512d& right) {
    // 32-bit words: first left, second left, first right, second right.
    const __m128i words = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
    const __m512i ints = _mm512_cvtepu8_epi32(words);
    left = _mm512_cvtepi32_pd(_mm512_castsi512_si256(ints));
    right = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(ints, 1));
}

// `first` in lanes 0-3, `second` in lanes 4-7.
ROWS_TARGET inline __m512d pairOf(double first, double second) {
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set1_pd(first)), _mm256_set1_pd(second), 1);
}

// clampToByte of each lane: max(sum, 0) and min(., 255) then truncation
// give its 0 (also for a NaN, which max replaces by 0), 255 and truncation.
ROWS_TARGET inline void store(__m512d sum, std::uint8_t* first, std::uint8_t* second) {
    const __m256i ints =
        _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(sum, _mm512_setzero_pd()), _mm512_set1_pd(255.0)));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const int a = _mm_cvtsi128_si32(bytes);
    const int b = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
    std::memcpy(first, &a, 4);
    std::memcpy(second, &b, 4);
}

// A weight of bilinear.cpp rounded to single precision (as its float
// variables, in the same rounding mode) and widened back.
ROWS_TARGET inline __m512d single(__m512d w) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(w)); }

template <bool Rounded>
ROWS_TARGET inline void interpolatePair(const Pending& s, const Pending& t) {
    __m512d p00, p10, p01, p11;
    neighbours(s.p00, t.p00, p00, p10);
    neighbours(s.p00 + s.stride, t.p00 + t.stride, p01, p11);
    const __m512d x = pairOf(s.x, t.x), y = pairOf(s.y, t.y);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d ox = _mm512_sub_pd(one, x), oy = _mm512_sub_pd(one, y);
    __m512d sum;
    if (Rounded) {
        const __m512d w10 = single(_mm512_mul_pd(oy, x)), w00 = single(_mm512_mul_pd(oy, ox));
        const __m512d w01 = single(_mm512_mul_pd(y, ox)), w11 = single(_mm512_mul_pd(y, x));
        sum = _mm512_add_pd(_mm512_mul_pd(p10, w10), _mm512_mul_pd(p00, w00));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(p01, w01));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(p11, w11));
    } else {
        sum = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(p10, x), oy), _mm512_mul_pd(_mm512_mul_pd(p00, ox), oy));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_mul_pd(p01, ox), y));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_mul_pd(p11, x), y));
    }
    store(sum, s.out, t.out);
}

// The cases of bilinear_rows_body.h; the interpolating positions are paired
// in order of arrival, and one left alone at the end is paired with itself.
template <bool Rounded>
ROWS_TARGET void sampleRowHere(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out) {
    const int w = source.width;
    const int h = source.height;
    Pending pending{};
    bool waiting = false;
    for (int k = 0; k < count; ++k, out += 4) {
        const float x = xs[k];
        const float y = ys[k];
        if (!(x > -1.0f && y > -1.0f && static_cast<double>(x) < w && static_cast<double>(y) < h)) {
            std::memset(out, 0, 4);
            continue;
        }
        const int gx = static_cast<int>(x);
        const int gy = static_cast<int>(y);
        const std::uint8_t* p00 = source.pixel(gx, gy);
        if (gx > w - 2 || gy > h - 2) {
            std::memcpy(out, p00, 4);
            continue;
        }
        const float fx = x - static_cast<float>(gx);
        const float fy = y - static_cast<float>(gy);
        const double dfx = fx;
        const double dfy = fy;
        const Pending here{p00, source.pixel(gx, gy + 1) - p00, dfx, dfy, out};
        if (waiting) {
            interpolatePair<Rounded>(pending, here);
            waiting = false;
        } else {
            pending = here;
            waiting = true;
        }
    }
    if (waiting) interpolatePair<Rounded>(pending, pending);
}

}  // namespace

ROWS_TARGET void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
                           bool roundedWeights) {
    if (roundedWeights)
        sampleRowHere<true>(source, xs, ys, count, out);
    else
        sampleRowHere<false>(source, xs, ys, count, out);
}

}  // namespace bilinear_rows_avx512
}  // namespace qv

#else

namespace qv::bilinear_rows_avx512 {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights) {
    bilinear_rows_scalar::sampleRow(source, xs, ys, count, out, roundedWeights);
}
}  // namespace qv::bilinear_rows_avx512

#endif
