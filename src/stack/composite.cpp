#include "stack/composite.h"

#include <algorithm>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QUORVANEL_PLAIN_KERNELS)
#include <immintrin.h>
#define QUORVANEL_COMPOSITE_AVX2 1
#endif

#include "image/bmp.h"
#include "match/simd_target.h"

namespace qv {

CompositeAccumulator makeCompositeAccumulator(int width, int height) {
    CompositeAccumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    if (width > 0 && height > 0) {
        accumulator.sums.assign(static_cast<std::size_t>(width) * height * 3, 0);
    }
    return accumulator;
}

#ifdef QUORVANEL_COMPOSITE_AVX2
namespace {

// Adds the fully covered pixels of groups of eight from the start of a row
// run in AVX2 lanes: the blue, green and red bytes of eight pixels are packed
// into 24 bytes, widened to 32 bits and added to the 24 sums they belong to
// (the same integer additions as the loop below, so the same sums). Returns
// the pixels done; it stops at the first group with a pixel not fully
// covered, which the loop then takes.
__attribute__((target("avx2"))) std::int64_t addCoveredGroups(std::uint32_t* sum, const std::uint8_t* p,
                                                              std::int64_t count) {
    const __m256i covered = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Per 128-bit half: the 12 colour bytes of its four pixels, then 4 unused.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int64_t done = 0;
    for (; done + 8 <= count; done += 8, p += 32, sum += 24) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, covered), covered)) != -1) break;
        const __m256i packed = _mm256_shuffle_epi8(pixels, pack);
        alignas(32) std::uint8_t bytes[32];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 12), _mm256_extracti128_si256(packed, 1));
        for (int k = 0; k < 3; ++k) {
            const __m256i add = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8 * k)));
            __m256i* to = reinterpret_cast<__m256i*>(sum + 8 * k);
            _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), add));
        }
    }
    return done;
}

}  // namespace
#endif

void accumulateComposite(CompositeAccumulator& accumulator, ImageView reference, ImageView registered) {
    ++accumulator.picturesAdded;
    const std::int64_t offsetX = static_cast<std::int64_t>(registered.originX) - reference.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(registered.originY) - reference.originY;
    // Columns x of the sums whose x + offsetX lies in the registered picture.
    const std::int64_t firstX = std::max<std::int64_t>(0, -offsetX);
    const std::int64_t endX = std::min<std::int64_t>(accumulator.width, registered.width - offsetX);
    if (firstX >= endX) return;
#ifdef QUORVANEL_COMPOSITE_AVX2
    // The lanes where the processor has AVX2 and the fast kernels run.
    const bool lanes = fastKernels() && simdTargetSupported(SimdTarget::Avx2);
#endif
    for (int y = 0; y < accumulator.height; ++y) {
        const std::int64_t sy = y + offsetY;
        if (sy < 0 || sy >= registered.height) continue;
        std::uint32_t* sum = &accumulator.sums[(static_cast<std::size_t>(y) * accumulator.width + firstX) * 3];
        const std::uint8_t* p = registered.pixel(static_cast<int>(firstX + offsetX), static_cast<int>(sy));
        for (std::int64_t x = firstX; x < endX; ++x, sum += 3, p += 4) {
#ifdef QUORVANEL_COMPOSITE_AVX2
            if (lanes && p[3] == 255) {
                const std::int64_t done = addCoveredGroups(sum, p, endX - x);
                if (done > 0) {
                    x += done - 1;
                    sum += 3 * (done - 1);
                    p += 4 * (done - 1);
                    continue;
                }
            }
#endif
            const std::uint32_t c = p[3];
            // c * v / 255 is v itself where the pixel is fully covered.
            if (c == 255) {
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            } else {
                sum[0] += c * p[0] / 255;
                sum[1] += c * p[1] / 255;
                sum[2] += c * p[2] / 255;
            }
        }
    }
}

std::string compositeBaseName(const std::string& compositePath) {
#ifdef _WIN32
    const std::size_t folderEnd = compositePath.find_last_of("/\\");
#else
    const std::size_t folderEnd = compositePath.rfind('/');
#endif
    const std::size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    return compositePath.substr(0, compositePath.find('.', nameStart));
}

CompositeFiles compositeFiles(const std::string& compositePath) {
    const std::string base = compositeBaseName(compositePath);
    return {base + "R.fit", base + "V.fit", base + "B.fit", base + ".bmp"};
}

int writeComposite(Console& console, const CompositeAccumulator& accumulator, ImageView reference,
                   const std::string& compositePath, int jobCount, Image* written) {
    console.print("Sauvegarde de l'image compositee : %s\n", compositePath.c_str());
    const CompositeFiles files = compositeFiles(compositePath);
    int failures = 0;
    if (!writeFitsPlane(console, files.red, accumulator, 2, jobCount)) ++failures;
    if (!writeFitsPlane(console, files.green, accumulator, 1, jobCount)) ++failures;
    if (!writeFitsPlane(console, files.blue, accumulator, 0, jobCount)) ++failures;

    const auto level = [&](int x, int y, int plane) {
        return jobCount > 0 ? static_cast<std::uint8_t>(accumulator.sum(x, y, plane) / jobCount) : 0;
    };
    if (written) {
        // The caller keeps the picture (the report shows it): make it whole
        // first, so that it is the composite even when its file fails.
        *written = makeImage(reference.width, reference.height, reference.originX, reference.originY);
        for (int y = 0; y < written->height; ++y) {
            std::uint8_t* p = written->pixel(0, y);
            for (int x = 0; x < written->width; ++x, p += 4) {
                for (int plane = 0; plane < 3; ++plane) p[plane] = level(x, y, plane);
                p[3] = 255;
            }
        }
    }
    // Row by row: a picture as large as the reference is never held once more
    // unless the caller asked to keep it.
    const auto fillRow = [&](int y, std::uint8_t* out) {
        const std::uint8_t* kept = written ? written->pixel(0, y) : nullptr;
        for (int x = 0; x < reference.width; ++x)
            for (int plane = 0; plane < 3; ++plane)
                *out++ = kept ? kept[4 * x + plane] : level(x, y, plane);
    };
    if (!saveBmpByRows(console, reference.width, reference.height, fillRow, files.picture)) ++failures;
    return failures;
}

}  // namespace qv
