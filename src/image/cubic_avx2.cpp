// Cubic resampling on a grid with four output columns in the lanes of AVX2
// vectors of doubles. Every lane does the operations of sampleCubicAt in the
// same order, in double precision (no FMA is enabled, so no multiply and add
// is fused): the same bytes, about five times sooner.
#include "image/cubic.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "image/bilinear.h"
#include "image/parallel_for.h"

#define CUBIC_TARGET __attribute__((target("avx2")))

namespace qv {
namespace {

// Output rows a thread takes at a time. Each chunk forms the four-tap sums
// of its source rows once, in a ring of four rows that stays in the cache;
// the three rows the chunk before also formed are formed again.
constexpr int kChunkRows = 32;

// Per column (or row) of the grid: the first of the four taps less one
// (floor of the position), -1 outside the cubic case's range, and the four
// weights, one array a tap so that four columns load as one vector.
struct Axis {
    std::vector<int> first;
    std::vector<double> weight[4];
};

Axis axisOf(const std::vector<float>& positions, int size) {
    Axis axis;
    const std::size_t n = positions.size();
    axis.first.assign(n, -1);
    for (auto& w : axis.weight) w.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = positions[i];
        if (!(x >= 1.0 && x < size - 2.0)) continue;
        const int g = static_cast<int>(std::floor(x));
        axis.first[i] = g;
        double w[4];
        cubicWeights(x - g, w);
        for (int k = 0; k < 4; ++k) axis.weight[k][i] = w[k];
    }
    return axis;
}

// The four channel bytes `shift` bits up in each of four pixels, as doubles.
CUBIC_TARGET inline __m256d channel(__m128i pixels, int shift) {
    const __m128i bytes = _mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF));
    return _mm256_cvtepi32_pd(bytes);
}

// floor(sum + 0.5) clamped to 0..255, as clampToByte(std::floor(sum + 0.5)).
CUBIC_TARGET inline __m128i roundedBytes(__m256d sum) {
    __m256d v = _mm256_floor_pd(_mm256_add_pd(sum, _mm256_set1_pd(0.5)));
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(v);
}

// What every chunk of output rows shares.
struct GridJob {
    ImageView source;
    const std::vector<float>& xs;
    const std::vector<float>& ys;
    Image& out;
    Axis across;
    Axis down;
    int blocks;                          // whole blocks of four columns
    std::vector<unsigned char> inLanes;  // per block: its columns go through the lanes
};

// Source row r through every column's four taps, into `line` (three
// channels, n columns each) and `cover`.
CUBIC_TARGET void formRow(const GridJob& job, int r, double* line, unsigned char* cover) {
    const ImageView source = job.source;
    const Axis& across = job.across;
    const int blocks = job.blocks;
    const std::vector<unsigned char>& inLanes = job.inLanes;
    const int columns = static_cast<int>(job.xs.size());
    const std::size_t n = static_cast<std::size_t>(columns);
    for (int i = 0; i < columns; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const int b = i / 4;
        if (b < blocks && i % 4 == 0 && inLanes[static_cast<std::size_t>(b)]) {
            const std::uint8_t* taps = source.pixel(across.first[at] - 1, r);
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 4));
            const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8));
            const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 12));
            const __m128i all = _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3));
            const int full = _mm_movemask_ps(_mm_castsi128_ps(
                _mm_cmpeq_epi32(_mm_srli_epi32(all, 24), _mm_set1_epi32(255))));
            for (int t = 0; t < 4; ++t) cover[at + t] = (full >> t) & 1;
            const __m256d w0 = _mm256_loadu_pd(&across.weight[0][at]);
            const __m256d w1 = _mm256_loadu_pd(&across.weight[1][at]);
            const __m256d w2 = _mm256_loadu_pd(&across.weight[2][at]);
            const __m256d w3 = _mm256_loadu_pd(&across.weight[3][at]);
            for (int c = 0; c < 3; ++c) {
                __m256d sum = _mm256_add_pd(_mm256_mul_pd(w0, channel(p0, 8 * c)),
                                            _mm256_mul_pd(w1, channel(p1, 8 * c)));
                sum = _mm256_add_pd(sum, _mm256_mul_pd(w2, channel(p2, 8 * c)));
                sum = _mm256_add_pd(sum, _mm256_mul_pd(w3, channel(p3, 8 * c)));
                _mm256_storeu_pd(&line[static_cast<std::size_t>(c) * n + at], sum);
            }
            i += 3;
            continue;
        }
        const int g = across.first[at];
        if (g < 0) continue;
        const std::uint8_t* taps = source.pixel(g - 1, r);
        cover[at] = (taps[3] & taps[7] & taps[11] & taps[15]) == 255;
        const double w[4] = {across.weight[0][at], across.weight[1][at], across.weight[2][at],
                             across.weight[3][at]};
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* row = taps + c;
            line[static_cast<std::size_t>(c) * n + at] =
                w[0] * row[0] + w[1] * row[4] + w[2] * row[8] + w[3] * row[12];
        }
    }
}

// Output rows chunk * kChunkRows onwards, at most kChunkRows of them.
CUBIC_TARGET void sampleChunk(const GridJob& job, int chunk) {
    const ImageView source = job.source;
    const std::vector<float>& xs = job.xs;
    const std::vector<float>& ys = job.ys;
    Image& out = job.out;
    const Axis& across = job.across;
    const Axis& down = job.down;
    const int blocks = job.blocks;
    const std::vector<unsigned char>& inLanes = job.inLanes;
    const int columns = static_cast<int>(xs.size());
    const int rows = static_cast<int>(ys.size());
    const int j0 = chunk * kChunkRows;
    const int j1 = std::min(rows, j0 + kChunkRows);
    const std::size_t n = static_cast<std::size_t>(columns);
    // A ring of four source rows: row r in slot r % 4, formed when an output
    // row first needs it. lines[(slot * 3 + c) * n + i]: channel c of the row
    // through column i's four taps; covered: all four taps fully covered.
    std::vector<double> lines(4 * 3 * n);
    std::vector<unsigned char> covered(4 * n, 0);
    int inSlot[4] = {-1, -1, -1, -1};
    auto form = [&](int r) {
        const std::size_t slot = static_cast<std::size_t>(r & 3);
        if (inSlot[slot] == r) return;
        inSlot[slot] = r;
        formRow(job, r, &lines[slot * 3 * n], &covered[slot * n]);
    };

    for (int j = j0; j < j1; ++j) {
        std::uint8_t* o = out.pixel(0, j);
        const int g = down.first[static_cast<std::size_t>(j)];
        if (g < 0) {
            for (int i = 0; i < columns; ++i) sampleAt(source, xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)], o + 4 * i);
            continue;
        }
        const double w[4] = {down.weight[0][static_cast<std::size_t>(j)], down.weight[1][static_cast<std::size_t>(j)],
                             down.weight[2][static_cast<std::size_t>(j)], down.weight[3][static_cast<std::size_t>(j)]};
        const unsigned char* cover[4];
        const double* line[4];
        for (int k = 0; k < 4; ++k) {
            const int r = g - 1 + k;
            form(r);
            cover[k] = &covered[static_cast<std::size_t>(r & 3) * n];
            line[k] = &lines[static_cast<std::size_t>(r & 3) * 3 * n];
        }
        for (int i = 0; i < columns; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            const int b = i / 4;
            if (b < blocks && i % 4 == 0 && inLanes[static_cast<std::size_t>(b)]) {
                std::uint32_t coverage[4];
                for (int k = 0; k < 4; ++k) std::memcpy(&coverage[k], cover[k] + at, 4);
                if ((coverage[0] & coverage[1] & coverage[2] & coverage[3]) == 0x01010101u) {
                    __m128i bytes[3];
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t ci = static_cast<std::size_t>(c) * n + at;
                        __m256d sum = _mm256_add_pd(_mm256_setzero_pd(),
                                                    _mm256_mul_pd(_mm256_set1_pd(w[0]), _mm256_loadu_pd(line[0] + ci)));
                        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w[1]), _mm256_loadu_pd(line[1] + ci)));
                        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w[2]), _mm256_loadu_pd(line[2] + ci)));
                        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w[3]), _mm256_loadu_pd(line[3] + ci)));
                        bytes[c] = roundedBytes(sum);
                    }
                    const __m128i pixels = _mm_or_si128(
                        _mm_or_si128(bytes[0], _mm_slli_epi32(bytes[1], 8)),
                        _mm_or_si128(_mm_slli_epi32(bytes[2], 16), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), pixels);
                    i += 3;
                    continue;
                }
            }
            std::uint8_t* p = o + 4 * i;
            if (across.first[at] < 0 || !(cover[0][at] && cover[1][at] && cover[2][at] && cover[3][at])) {
                sampleAt(source, xs[at], ys[static_cast<std::size_t>(j)], p);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const std::size_t ci = static_cast<std::size_t>(c) * n + at;
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) sum += w[k] * line[k][ci];
                p[c] = clampToByte(std::floor(sum + 0.5));
            }
            p[kCoverage] = 255;
        }
    }
}

}  // namespace

void sampleCubicGridAvx2(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    GridJob job{source, xs, ys, out, axisOf(xs, source.width), axisOf(ys, source.height), static_cast<int>(xs.size()) / 4, {}};
    // A block of four columns goes through the lanes when its taps are four
    // neighbouring pixels apart by one: one 16-byte load per tap serves them.
    job.inLanes.assign(static_cast<std::size_t>(job.blocks), 0);
    for (int b = 0; b < job.blocks; ++b) {
        const int g = job.across.first[static_cast<std::size_t>(b) * 4];
        bool ok = g >= 0;
        for (int t = 1; t < 4 && ok; ++t) ok = job.across.first[static_cast<std::size_t>(b) * 4 + t] == g + t;
        job.inLanes[static_cast<std::size_t>(b)] = ok;
    }
    const int chunks = (static_cast<int>(ys.size()) + kChunkRows - 1) / kChunkRows;
    parallelFor(chunks, workerCount(), [&](int chunk) { sampleChunk(job, chunk); });
}

}  // namespace qv

#else

namespace qv {
void sampleCubicGridAvx2(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    sampleCubicGrid(source, xs, ys, out);
}
}  // namespace qv

#endif
