#include "blocks/gradient.h"

#include "cpu/simd_target.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define QUORVANEL_GRADIENT_LANES 1
#endif

namespace qv {
namespace {

// The rule, one pixel at a time.
void gradientEachPixel(Image& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        std::uint8_t* p = &image.pixels[i];
        p[0] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
    // Reads only byte 0 and never writes it, so one pass in place is enough.
    for (int y = 1; y <= image.height - 2; ++y) {
        for (int x = 1; x <= image.width - 2; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            const int left = p[-4];
            const int right = p[4];
            const int up = image.pixel(x, y - 1)[0];
            const int down = image.pixel(x, y + 1)[0];
            p[1] = static_cast<std::uint8_t>((left - right) / 2 + 128);
            p[2] = static_cast<std::uint8_t>((up - down) / 2 + 128);
        }
    }
}

#ifdef QUORVANEL_GRADIENT_LANES

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// (a - b) / 2 + 128 of the 32-bit lanes, the halving truncated toward zero
// as C's division: an odd negative difference is raised by one first.
__m128i halvedDifference(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi32(a, b);
    const __m128i half = _mm_srai_epi32(_mm_sub_epi32(d, _mm_srai_epi32(d, 31)), 1);
    return _mm_add_epi32(half, _mm_set1_epi32(128));
}

// The same bytes with whole vectors: eight grey levels at a time, each sum
// of three bytes (at most 765) divided by 3 as floor(sum * 43691 / 2^17),
// which is exact below 2^16; then four pixels' halved differences at a time.
// The pixels a vector cannot take go through the rule above.
void gradientInLanes(Image& image) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i third = _mm_set1_epi16(static_cast<short>(43691));
    std::uint8_t* pixels = image.pixels.data();
    const std::size_t bytes = image.pixels.size();
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m128i a = load(pixels + i);
        const __m128i b = load(pixels + i + 16);
        auto sum = [&](__m128i w) {
            return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(w, low), _mm_and_si128(_mm_srli_epi32(w, 8), low)),
                                 _mm_and_si128(_mm_srli_epi32(w, 16), low));
        };
        const __m128i sums = _mm_packs_epi32(sum(a), sum(b));  // at most 765: exact in 16 bits
        const __m128i grey = _mm_srli_epi16(_mm_mulhi_epu16(sums, third), 1);
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFFFFF00u));
        const __m128i greyLow = _mm_unpacklo_epi16(grey, _mm_setzero_si128());
        const __m128i greyHigh = _mm_unpackhi_epi16(grey, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_or_si128(_mm_and_si128(a, keep), greyLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 16), _mm_or_si128(_mm_and_si128(b, keep), greyHigh));
    }
    for (; i < bytes; i += 4) {
        std::uint8_t* p = pixels + i;
        p[0] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
    // Bytes 0 and 3 are kept; only bytes 1 and 2 are written, and every read
    // is of byte 0, so the vectors may overlap the pixels already written.
    const __m128i outer = _mm_set1_epi32(static_cast<int>(0xFF0000FFu));
    for (int y = 1; y <= image.height - 2; ++y) {
        int x = 1;
        for (; x + 4 <= image.width - 1; x += 4) {
            std::uint8_t* p = image.pixel(x, y);
            const __m128i left = _mm_and_si128(load(p - 4), low);
            const __m128i right = _mm_and_si128(load(p + 4), low);
            const __m128i up = _mm_and_si128(load(image.pixel(x, y - 1)), low);
            const __m128i down = _mm_and_si128(load(image.pixel(x, y + 1)), low);
            const __m128i across = _mm_slli_epi32(halvedDifference(left, right), 8);
            const __m128i along = _mm_slli_epi32(halvedDifference(up, down), 16);
            const __m128i kept = _mm_and_si128(load(p), outer);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(kept, _mm_or_si128(across, along)));
        }
        for (; x <= image.width - 2; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[1] = static_cast<std::uint8_t>((p[-4] - p[4]) / 2 + 128);
            p[2] = static_cast<std::uint8_t>((image.pixel(x, y - 1)[0] - image.pixel(x, y + 1)[0]) / 2 + 128);
        }
    }
}

#endif

}  // namespace

void gradientImage(Image& image) {
#ifdef QUORVANEL_GRADIENT_LANES
    const SimdTarget target = activeSimdTarget();
    if (target == SimdTarget::Sse2 || target == SimdTarget::Avx2 || target == SimdTarget::Avx512) {
        gradientInLanes(image);
        return;
    }
#endif
    gradientEachPixel(image);
}

}  // namespace qv
