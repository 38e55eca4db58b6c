// The row sampler with the four bytes of a pixel in the lanes of one AVX2
// vector of doubles. Only called on a processor with AVX2; in a build for
// another architecture it is the scalar form.
#include "image/bilinear_rows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define ROWS_TARGET __attribute__((target("avx2")))

namespace qv {
namespace bilinear_rows_avx2 {
namespace {

ROWS_TARGET inline __m256d channels(const std::uint8_t* p) {
    int word;
    std::memcpy(&word, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

// clampToByte of each lane: max(sum, 0) and min(., 255) then truncation
// give its 0 (also for a NaN, which max replaces by 0), 255 and truncation.
ROWS_TARGET inline void store(__m256d sum, std::uint8_t* out) {
    const __m128i ints =
        _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
    const __m128i words = _mm_packs_epi32(ints, ints);
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &word, 4);
}

ROWS_TARGET inline void interpolateProducts(const std::uint8_t* p10, const std::uint8_t* p00,
                                            const std::uint8_t* p01, const std::uint8_t* p11, double dfx,
                                            double dfy, std::uint8_t* out) {
    const __m256d x = _mm256_set1_pd(dfx), y = _mm256_set1_pd(dfy);
    const __m256d ox = _mm256_set1_pd(1.0 - dfx), oy = _mm256_set1_pd(1.0 - dfy);
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(channels(p10), x), oy),
                                _mm256_mul_pd(_mm256_mul_pd(channels(p00), ox), oy));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(channels(p01), ox), y));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(channels(p11), x), y));
    store(sum, out);
}

ROWS_TARGET inline void interpolateRounded(const std::uint8_t* p10, const std::uint8_t* p00,
                                           const std::uint8_t* p01, const std::uint8_t* p11, double w10,
                                           double w00, double w01, double w11, std::uint8_t* out) {
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(channels(p10), _mm256_set1_pd(w10)),
                                _mm256_mul_pd(channels(p00), _mm256_set1_pd(w00)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(channels(p01), _mm256_set1_pd(w01)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(channels(p11), _mm256_set1_pd(w11)));
    store(sum, out);
}

}  // namespace
}  // namespace bilinear_rows_avx2
}  // namespace qv

#define ROWS_NAMESPACE bilinear_rows_avx2
#include "image/bilinear_rows_body.h"

#else

namespace qv::bilinear_rows_avx2 {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights) {
    bilinear_rows_scalar::sampleRow(source, xs, ys, count, out, roundedWeights);
}
}  // namespace qv::bilinear_rows_avx2

#endif
