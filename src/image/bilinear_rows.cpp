// The row sampler's dispatch, its scalar form and its SSE2 form (the x86-64
// baseline; elsewhere the scalar form runs for sse2).
#include "image/bilinear_rows.h"

#include <cstring>

#include "image/bilinear.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
// Marks builds where the SSE2 intrinsics can be used without a target attribute. Elsewhere the
// sse2 namespace only forwards to the scalar form.
#define QUORVANEL_ROWS_SSE2 1
#endif

namespace qv {

namespace bilinear_rows_scalar {
namespace {

// Uses the same expression, operand order and double arithmetic as sampleBilinearOf in
// bilinear.cpp, which is what makes the row's bytes match sampleAt bit for bit.
inline void interpolateProducts(const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01,
                                const std::uint8_t* p11, double dfx, double dfy, std::uint8_t* out) {
    for (int c = 0; c < 4; ++c)
        out[c] = clampToByte(p10[c] * dfx * (1.0 - dfy) + p00[c] * (1.0 - dfx) * (1.0 - dfy) +
                             p01[c] * (1.0 - dfx) * dfy + p11[c] * dfx * dfy);
}

// The weights arrive from the body already rounded to float and widened to double. The sum keeps
// bilinear.cpp's order p10, p00, p01, p11.
inline void interpolateRounded(const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01,
                               const std::uint8_t* p11, double w10, double w00, double w01, double w11,
                               std::uint8_t* out) {
    for (int c = 0; c < 4; ++c) out[c] = clampToByte(p10[c] * w10 + p00[c] * w00 + p01[c] * w01 + p11[c] * w11);
}

}  // namespace
}  // namespace bilinear_rows_scalar

}  // namespace qv

// Instantiates the body as bilinear_rows_scalar::sampleRow with no target attribute. The macros
// are undefined so that the sse2 inclusion below can set them again.
#define ROWS_NAMESPACE bilinear_rows_scalar
#define ROWS_TARGET
#include "image/bilinear_rows_body.h"
#undef ROWS_NAMESPACE
#undef ROWS_TARGET

namespace qv {

#ifdef QUORVANEL_ROWS_SSE2

namespace bilinear_rows_sse2 {
namespace {

// Bytes 0, 1 and 2, 3 of a pixel as two vectors of two doubles.
inline void channels(const std::uint8_t* p, __m128d& low, __m128d& high) {
    int word;
    // memcpy reads the four bytes with no alignment or aliasing requirement.
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    // Zero-extends the bytes to 16 and then 32 bits. Bytes 10, 20, 30, 40 become low (10, 20) and,
    // after the 8-byte shift, high (30, 40).
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    low = _mm_cvtepi32_pd(ints);
    high = _mm_cvtepi32_pd(_mm_srli_si128(ints, 8));
}

// clampToByte of each lane: max(sum, 0) and min(., 255) then truncation
// give its 0 (also for a NaN, which max replaces by 0), 255 and truncation.
inline __m128i clamped(__m128d sum) {
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(sum, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

inline void store(__m128d low, __m128d high, std::uint8_t* out) {
    // Each conversion fills only the lower two ints, so joining the low 64-bit halves gives the
    // four channels in order. The saturating packs leave 0..255 unchanged, and the low 32-bit word
    // holds the pixel.
    const __m128i ints = _mm_unpacklo_epi64(clamped(low), clamped(high));
    const __m128i words = _mm_packs_epi32(ints, ints);
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &word, 4);
}

inline void interpolateProducts(const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01,
                                const std::uint8_t* p11, double dfx, double dfy, std::uint8_t* out) {
    const __m128d x = _mm_set1_pd(dfx), y = _mm_set1_pd(dfy);
    const __m128d ox = _mm_set1_pd(1.0 - dfx), oy = _mm_set1_pd(1.0 - dfy);
    __m128d a0, a1, b0, b1, c0, c1, d0, d1;
    channels(p10, a0, a1);
    channels(p00, b0, b1);
    channels(p01, c0, c1);
    channels(p11, d0, d1);
    // Each lane runs the scalar operations in the scalar order: (a*x)*oy + (b*ox)*oy, then +
    // (c*ox)*y, then + (d*x)*y. Separate multiplies and adds make the doubles round as they do
    // there.
    auto weigh = [&](__m128d a, __m128d b, __m128d c, __m128d d) {
        __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(a, x), oy), _mm_mul_pd(_mm_mul_pd(b, ox), oy));
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(c, ox), y));
        return _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(d, x), y));
    };
    store(weigh(a0, b0, c0, d0), weigh(a1, b1, c1, d1), out);
}

inline void interpolateRounded(const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01,
                               const std::uint8_t* p11, double w10, double w00, double w01, double w11,
                               std::uint8_t* out) {
    const __m128d v10 = _mm_set1_pd(w10), v00 = _mm_set1_pd(w00), v01 = _mm_set1_pd(w01), v11 = _mm_set1_pd(w11);
    __m128d a0, a1, b0, b1, c0, c1, d0, d1;
    channels(p10, a0, a1);
    channels(p00, b0, b1);
    channels(p01, c0, c1);
    channels(p11, d0, d1);
    auto weigh = [&](__m128d a, __m128d b, __m128d c, __m128d d) {
        __m128d sum = _mm_add_pd(_mm_mul_pd(a, v10), _mm_mul_pd(b, v00));
        sum = _mm_add_pd(sum, _mm_mul_pd(c, v01));
        return _mm_add_pd(sum, _mm_mul_pd(d, v11));
    };
    store(weigh(a0, b0, c0, d0), weigh(a1, b1, c1, d1), out);
}

}  // namespace
}  // namespace bilinear_rows_sse2

}  // namespace qv

// Instantiates the body again with the SSE2 weighting functions. SSE2 is already enabled by this
// build, so no target attribute is given.
#define ROWS_NAMESPACE bilinear_rows_sse2
#define ROWS_TARGET
#include "image/bilinear_rows_body.h"
#undef ROWS_NAMESPACE
#undef ROWS_TARGET

namespace qv {

#else

namespace bilinear_rows_sse2 {
// Without SSE2 this name still exists for the dispatch and yields the scalar bytes.
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights) {
    bilinear_rows_scalar::sampleRow(source, xs, ys, count, out, roundedWeights);
}
}  // namespace bilinear_rows_sse2

#endif

void sampleRow(SimdTarget target, ImageView source, const float* xs, const float* ys, int count,
               std::uint8_t* out, bool roundedWeights) {
    // No processor check is made here; the caller picks the target. Every value other than Sse2,
    // Avx2 and Avx512 runs the scalar form.
    switch (target) {
        case SimdTarget::Sse2:
            bilinear_rows_sse2::sampleRow(source, xs, ys, count, out, roundedWeights);
            return;
        case SimdTarget::Avx2:
            bilinear_rows_avx2::sampleRow(source, xs, ys, count, out, roundedWeights);
            return;
        case SimdTarget::Avx512:
            bilinear_rows_avx512::sampleRow(source, xs, ys, count, out, roundedWeights);
            return;
        default:
            bilinear_rows_scalar::sampleRow(source, xs, ys, count, out, roundedWeights);
    }
}

}  // namespace qv
