#include "stack/composite.h"
#include "stack/fits_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QUORVANEL_PLAIN_KERNELS)
#include <immintrin.h>
#define QUORVANEL_COMPOSITE_AVX2 1
#endif

#include "image/bmp.h"
#include "stack/composite_guard.h"
#include "stack/packed_sums.h"
#include "cpu/simd_target.h"

namespace qv {

std::int64_t compositeCapacity(int sumBytes) {
    if (sumBytes == 2) return 0xFFFF / 255;    // 257
    if (sumBytes == 3) return 0xFFFFFF / 255;  // 65793
    return std::numeric_limits<std::int64_t>::max();
}

int compositeSumBytes(std::int64_t pictures) {
    if (pictures <= compositeCapacity(2)) return 2;
    if (pictures <= compositeCapacity(3)) return 3;
    return 4;
}

CompositeAccumulator makeCompositeAccumulatorOfWidth(int width, int height, int sumBytes) {
    CompositeAccumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    accumulator.sumBytes = sumBytes == 2 || sumBytes == 3 ? sumBytes : 4;
    if (width > 0 && height > 0) {
        const std::size_t count = static_cast<std::size_t>(width) * height * 3;
        if (accumulator.sumBytes == 2)
            accumulator.sums16.assign(count, 0);
        else if (accumulator.sumBytes == 3)
            accumulator.sums24.assign(count * 3, 0);
        else
            accumulator.sums.assign(count, 0);
    }
    return accumulator;
}

CompositeAccumulator makeCompositeAccumulator(int width, int height) {
    return makeCompositeAccumulatorOfWidth(width, height, 4);
}

CompositeAccumulator makeCompositeAccumulator(int width, int height, int pictures) {
    return makeCompositeAccumulatorOfWidth(width, height, compositeSumBytes(pictures));
}

namespace {

// Moves the sums into `sumBytes` bytes each, the same values.
void widenSums(CompositeAccumulator& accumulator, int sumBytes) {
    CompositeAccumulator wider = makeCompositeAccumulatorOfWidth(accumulator.width, accumulator.height, sumBytes);
    const std::size_t count = static_cast<std::size_t>(std::max(accumulator.width, 0)) *
                              static_cast<std::size_t>(std::max(accumulator.height, 0)) * 3;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = accumulator.sumAt(i);
        if (wider.sumBytes == 3) {
            std::uint8_t* p = &wider.sums24[i * 3];
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            p[2] = static_cast<std::uint8_t>(v >> 16);
        } else {
            wider.sums[i] = v;
        }
    }
    wider.picturesAdded = accumulator.picturesAdded;
    accumulator = std::move(wider);
}

// What one pixel adds to each of its sums: the colour weighted by the
// coverage, truncated (the colour itself where the pixel is fully covered).
inline std::uint32_t weighted(const std::uint8_t* p, int k) {
    const std::uint32_t c = p[3];
    return c == 255 ? p[k] : c * p[k] / 255;
}

void addPixel(std::uint32_t* sum, const std::uint8_t* p) {
    for (int k = 0; k < 3; ++k) sum[k] += weighted(p, k);
}
void addPixel(std::uint16_t* sum, const std::uint8_t* p) {
    for (int k = 0; k < 3; ++k) sum[k] = static_cast<std::uint16_t>(sum[k] + weighted(p, k));
}
// Three sums of three bytes each, low byte first.
void addPixel(std::uint8_t* s, const std::uint8_t* p) { addPacked24x3(s, weighted(p, 0), weighted(p, 1), weighted(p, 2)); }

#ifdef QUORVANEL_COMPOSITE_AVX2

// Packs the blue, green and red bytes of eight fully covered pixels into
// `bytes` (24 bytes); false when one of them is not fully covered.
__attribute__((target("avx2"))) inline bool packCoveredGroup(const std::uint8_t* p, std::uint8_t* bytes) {
    const __m256i covered = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Per 128-bit half: the 12 colour bytes of its four pixels, then 4 unused.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, covered), covered)) != -1) return false;
    const __m256i packed = _mm256_shuffle_epi8(pixels, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 12), _mm256_extracti128_si256(packed, 1));
    return true;
}

// Adds the fully covered pixels of groups of eight from the start of a row
// run in AVX2 lanes: the blue, green and red bytes of eight pixels are packed
// into 24 bytes, widened to the sums' width and added to the 24 sums they
// belong to (the same integer additions as the loop below, so the same
// sums). Returns the pixels done; it stops at the first group with a pixel
// not fully covered, which the loop then takes.
__attribute__((target("avx2"))) std::int64_t addCoveredGroups(std::uint32_t* sum, const std::uint8_t* p,
                                                              std::int64_t count) {
    std::int64_t done = 0;
    alignas(32) std::uint8_t bytes[32];
    for (; done + 8 <= count && packCoveredGroup(p, bytes); done += 8, p += 32, sum += 24) {
        for (int k = 0; k < 3; ++k) {
            const __m256i add = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8 * k)));
            __m256i* to = reinterpret_cast<__m256i*>(sum + 8 * k);
            _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), add));
        }
    }
    return done;
}

__attribute__((target("avx2"))) std::int64_t addCoveredGroups(std::uint16_t* sum, const std::uint8_t* p,
                                                              std::int64_t count) {
    std::int64_t done = 0;
    alignas(32) std::uint8_t bytes[32];
    for (; done + 8 <= count && packCoveredGroup(p, bytes); done += 8, p += 32, sum += 24) {
        for (int k = 0; k < 3; ++k) {
            const __m128i add = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8 * k)));
            __m128i* to = reinterpret_cast<__m128i*>(sum + 8 * k);
            _mm_storeu_si128(to, _mm_add_epi16(_mm_loadu_si128(to), add));
        }
    }
    return done;
}

#endif

// Adds `registered` where it lies on the sums: `T` is the type of one sum
// (16 or 32 bits), or bytes for sums packed in three bytes.
template <typename T>
void addRows(T* sums, int width, int height, ImageView reference, ImageView registered) {
    constexpr bool packed = sizeof(T) == 1;
    constexpr std::size_t step = packed ? 9 : 3;  // the units of the three sums of a pixel
    const std::int64_t offsetX = static_cast<std::int64_t>(registered.originX) - reference.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(registered.originY) - reference.originY;
    // Columns x of the sums whose x + offsetX lies in the registered picture.
    const std::int64_t firstX = std::max<std::int64_t>(0, -offsetX);
    const std::int64_t endX = std::min<std::int64_t>(width, registered.width - offsetX);
    if (firstX >= endX) return;
#ifdef QUORVANEL_COMPOSITE_AVX2
    // The lanes where the processor has AVX2 and the fast kernels run.
    const bool lanes = !packed && fastKernels() && simdTargetSupported(SimdTarget::Avx2);
#endif
    for (int y = 0; y < height; ++y) {
        const std::int64_t sy = y + offsetY;
        if (sy < 0 || sy >= registered.height) continue;
        T* sum = sums + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(firstX)) * step;
        const std::uint8_t* p = registered.pixel(static_cast<int>(firstX + offsetX), static_cast<int>(sy));
        for (std::int64_t x = firstX; x < endX; ++x, sum += step, p += 4) {
#ifdef QUORVANEL_COMPOSITE_AVX2
            if constexpr (!packed) {
                if (lanes && p[3] == 255) {
                    const std::int64_t done = addCoveredGroups(sum, p, endX - x);
                    if (done > 0) {
                        x += done - 1;
                        sum += step * (done - 1);
                        p += 4 * (done - 1);
                        continue;
                    }
                }
            }
#endif
            addPixel(sum, p);
        }
    }
}

}  // namespace

void accumulateComposite(CompositeAccumulator& accumulator, ImageView reference, ImageView registered) {
    if (accumulator.picturesAdded + std::int64_t{1} > compositeCapacity(accumulator.sumBytes))
        widenSums(accumulator, compositeSumBytes(accumulator.picturesAdded + std::int64_t{1}));
    ++accumulator.picturesAdded;
    if (accumulator.width <= 0 || accumulator.height <= 0) return;
    const int width = accumulator.width;
    const int height = accumulator.height;
    if (accumulator.sumBytes == 2)
        addRows(accumulator.sums16.data(), width, height, reference, registered);
    else if (accumulator.sumBytes == 3)
        addRows(accumulator.sums24.data(), width, height, reference, registered);
    else
        addRows(accumulator.sums.data(), width, height, reference, registered);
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
    // A composite without a frame never replaces a file already there.
    const auto kept = [&](const std::string& path) {
        if (!compositeFileKept(accumulator.picturesAdded, path)) return false;
        console.print("Attention : aucune image compositee, le fichier %s deja present est garde tel quel\n",
                      path.c_str());
        return true;
    };
    if (!kept(files.red) && !writeFitsPlane(console, files.red, accumulator, 2, jobCount)) ++failures;
    if (!kept(files.green) && !writeFitsPlane(console, files.green, accumulator, 1, jobCount)) ++failures;
    if (!kept(files.blue) && !writeFitsPlane(console, files.blue, accumulator, 0, jobCount)) ++failures;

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
    if (!kept(files.picture) && !saveBmpByRows(console, reference.width, reference.height, fillRow, files.picture))
        ++failures;
    return failures;
}

}  // namespace qv
