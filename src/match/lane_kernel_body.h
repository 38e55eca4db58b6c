// The lane kernels, written once and compiled once per instruction set: the
// including file defines LANE_NAMESPACE, LANE_TARGET (a target attribute, or
// nothing for the baseline), LANE_WIDTH (lanes per vector) and LANE_GROUPS
// (vectors side by side, so that the serial chains of several vectors
// overlap in the processor). GCC's and Clang's vector types carry
// the lanes; each operation is the correctly rounded IEEE operation of the
// scalar code, lane by lane, and no two are fused (-ffp-contract=off).
#include <cstring>
#include <limits>

#if LANE_CONVERSIONS > 0
#include <immintrin.h>
#endif

#include "match/difference.h"
#include "match/lane_kernel.h"

// The helpers below pass vectors wider than the baseline's registers; they
// are inlined, so no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 reports its own AVX-512 conversion intrinsics as "maybe uninitialized".
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace qv {
namespace LANE_NAMESPACE {

static_assert(LANE_WIDTH * LANE_GROUPS == kCount, "lane count");
static_assert(kCount <= kMaxLanes, "lane count");

namespace {

typedef double Doubles __attribute__((vector_size(LANE_WIDTH * 8)));
typedef std::int32_t Ints __attribute__((vector_size(LANE_WIDTH * 4)));
typedef std::uint32_t Words __attribute__((vector_size(LANE_WIDTH * 4)));
typedef std::int64_t Longs __attribute__((vector_size(LANE_WIDTH * 8)));

// The sums are kept in double lanes that always hold single-precision
// values: rounding to single precision and widening back is the float store
// of the scalar chain. The conversions use the instructions made for them
// where the generic vector code would go through memory.
LANE_TARGET inline Doubles roundToFloat(Doubles d) {
#if LANE_CONVERSIONS == 1
    return (Doubles)_mm_cvtps_pd(_mm_cvtpd_ps((__m128d)d));
#elif LANE_CONVERSIONS == 2
    return (Doubles)_mm256_cvtps_pd(_mm256_cvtpd_ps((__m256d)d));
#elif LANE_CONVERSIONS == 3
    return (Doubles)_mm512_cvtps_pd(_mm512_cvtpd_ps((__m512d)d));
#else
    typedef float Floats __attribute__((vector_size(LANE_WIDTH * 4)));
    return __builtin_convertvector(__builtin_convertvector(d, Floats), Doubles);
#endif
}

LANE_TARGET inline Doubles toDoubles(Ints i) {
#if LANE_CONVERSIONS == 2
    return (Doubles)_mm256_cvtepi32_pd((__m128i)i);
#elif LANE_CONVERSIONS == 3
    return (Doubles)_mm512_cvtepi32_pd((__m256i)i);
#else
    return __builtin_convertvector(i, Doubles);
#endif
}

LANE_TARGET inline Longs toLongs(Ints i) {
#if LANE_CONVERSIONS == 2
    return (Longs)_mm256_cvtepi32_epi64((__m128i)i);
#elif LANE_CONVERSIONS == 3
    return (Longs)_mm512_cvtepi32_epi64((__m256i)i);
#else
    return __builtin_convertvector(i, Longs);
#endif
}

LANE_TARGET inline bool allSet(Longs mask) {
    for (int j = 0; j < LANE_WIDTH; ++j)
        if (mask[j] == 0) return false;
    return true;
}

// sum = float(double(sum) + addend), lane by lane.
LANE_TARGET inline Doubles addRounded(Doubles sum, Doubles addend) { return roundToFloat(sum + addend); }

// One step of the measure's chain for a vector of pairs, from the byte
// differences and the lanes whose pair is covered in both pictures. A
// covered pair adds f*f/255 then f (f = d0^2 + 4 d1^2 + 4 d2^2, a whole
// number below 2^20, exact in any of the types); any other pair adds the
// uncovered cost then 0, which leaves a float sum as it is.
LANE_TARGET inline Doubles addPairs(Doubles sum, Ints d0, Ints d1, Ints d2, Ints covered) {
#if LANE_CONVERSIONS == 1
    // SSE2 has no 32-bit lane multiply: square in double lanes (exact).
    const Doubles e0 = toDoubles(d0), e1 = toDoubles(d1), e2 = toDoubles(d2);
    const Doubles f = e0 * e0 + 4.0 * (e1 * e1) + 4.0 * (e2 * e2);
#else
    const Doubles f = toDoubles(d0 * d0 + 4 * (d1 * d1) + 4 * (d2 * d2));
#endif
    const Longs mask = toLongs(covered);
    const Doubles uncovered = Doubles{} + static_cast<double>(kUncoveredPairCost);
    const Doubles first = (Doubles)(((Longs)(f * f / 255.0) & mask) | ((Longs)uncovered & ~mask));
    const Doubles second = (Doubles)((Longs)f & mask);
    return addRounded(addRounded(sum, first), second);
}

// Byte `shift / 8` of each pixel word (byte 0 lowest: the words are read in
// little-endian order).
LANE_TARGET inline Ints byteOf(Words w, int shift) { return (Ints)((w >> shift) & 255u); }

// The pixels of lane group g facing q: one load for neighbouring lanes.
template <bool Contiguous>
LANE_TARGET __attribute__((always_inline)) inline Words loadGroup(const std::uint8_t* q, int g,
                                                                 const std::ptrdiff_t* laneOffset) {
    Words w;
    if (Contiguous) {
        std::memcpy(&w, q + 4 * LANE_WIDTH * g, sizeof w);
    } else {
        for (int j = 0; j < LANE_WIDTH; ++j) {
            std::uint32_t word;
            std::memcpy(&word, q + laneOffset[g * LANE_WIDTH + j], 4);
            w[j] = word;
        }
    }
    return w;
}

template <bool Contiguous>
LANE_TARGET __attribute__((always_inline)) inline Doubles stepGroup(Doubles sum, const std::uint8_t* q, int g,
                                                                   const std::ptrdiff_t* laneOffset, int p0, int p1,
                                                                   int p2) {
    const Words w = loadGroup<Contiguous>(q, g, laneOffset);
    return addPairs(sum, byteOf(w, 0) - p0, byteOf(w, 8) - p1, byteOf(w, 16) - p2, (Ints)((w >> 24) != 0));
}

// The group sums are named variables, never indexed, so that they stay in
// registers through the pixel loop (an indexed array of vectors lives in
// memory, and its partial stores stall the chain).
template <bool Contiguous, int Groups>
LANE_TARGET void scoreLanesHere(const LaneJob& job, LaneResult& result) {
    Doubles bound[4], s0 = {}, s1 = {}, s2 = {}, s3 = {};
    Longs reached[4];
    static_assert(Groups >= 1 && Groups <= 4, "one to four groups");
    for (int g = 0; g < Groups; ++g) {
        reached[g] = Longs{};
        for (int j = 0; j < LANE_WIDTH; ++j) {
            const int lane = g * LANE_WIDTH + j;
            // A lane not in use has reached its bound from the start.
            bound[g][j] = lane < job.lanes ? job.bound[lane] : -std::numeric_limits<float>::infinity();
        }
    }
    // Lanes not in use read what lane 0 reads (when the lanes are not
    // neighbours) or the neighbouring pixels, which the caller guarantees
    // to lie in the fixed picture's buffer.
    std::ptrdiff_t laneOffset[Groups * LANE_WIDTH];
    for (int lane = 0; lane < Groups * LANE_WIDTH; ++lane)
        laneOffset[lane] = Contiguous ? 4 * lane : (lane < job.lanes ? lane * job.laneStep : 0);
    const Doubles uncovered = Doubles{} + static_cast<double>(kUncoveredPairCost);
    const double count = static_cast<double>(job.columns) * job.rows;
    const WindowRuns& runs = *job.runs;
    auto store = [&]() {
        const Doubles sums[4] = {s0, s1, s2, s3};
        for (int g = 0; g < Groups; ++g)
            for (int j = 0; j < LANE_WIDTH; ++j) {
                result.sum[g * LANE_WIDTH + j] = static_cast<float>(sums[g][j]);  // exact
                result.reached[g * LANE_WIDTH + j] = reached[g][j] != 0;
            }
    };
    for (int row = 0; row < job.rows; ++row) {
        const std::uint8_t* m = job.moving + row * job.movingStride;
        const std::uint8_t* fixedRow = job.fixed + row * job.fixedStride;
        for (std::size_t k = runs.rowStart[static_cast<std::size_t>(row)];
             k < runs.rowStart[static_cast<std::size_t>(row) + 1]; ++k) {
            const WindowRuns::Run run = runs.runs[k];
            if (!run.covered) {
                // Every lane adds the uncovered cost run.length times, unless
                // no lane's sum can change any more.
                Doubles least = s0;
                if (Groups > 1) least = least < s1 ? least : s1;
                if (Groups > 2) least = least < s2 ? least : s2;
                if (Groups > 3) least = least < s3 ? least : s3;
                if (allSet(least >= kUncoveredRunsVanish)) continue;
                for (int n = 0; n < run.length; ++n) {
                    s0 = addRounded(s0, uncovered);
                    if (Groups > 1) s1 = addRounded(s1, uncovered);
                    if (Groups > 2) s2 = addRounded(s2, uncovered);
                    if (Groups > 3) s3 = addRounded(s3, uncovered);
                }
                continue;
            }
            for (int column = run.first; column < run.first + run.length; ++column) {
                const std::uint8_t* p = m + 4 * column;
                const int p0 = p[0], p1 = p[1], p2 = p[2];
                const std::uint8_t* q = fixedRow + 4 * column;
                s0 = stepGroup<Contiguous>(s0, q, 0, laneOffset, p0, p1, p2);
                if (Groups > 1) s1 = stepGroup<Contiguous>(s1, q, 1, laneOffset, p0, p1, p2);
                if (Groups > 2) s2 = stepGroup<Contiguous>(s2, q, 2, laneOffset, p0, p1, p2);
                if (Groups > 3) s3 = stepGroup<Contiguous>(s3, q, 3, laneOffset, p0, p1, p2);
            }
        }
        const Doubles sums[4] = {s0, s1, s2, s3};
        int alive = 0;
        for (int g = 0; g < Groups; ++g) {
            reached[g] |= roundToFloat(sums[g] / count) >= bound[g];
            for (int j = 0; j < LANE_WIDTH; ++j) alive += reached[g][j] == 0;
        }
        if (alive == 0) break;
        // A few lanes left: the vectors would mostly carry finished lanes,
        // so the last ones go on one by one from the next row, with the
        // same chain.
        if (alive * 8 <= LANE_WIDTH * Groups && row + 1 < job.rows) {
            store();
            for (int lane = 0; lane < LANE_WIDTH * Groups; ++lane)
                if (!result.reached[lane]) finishLane(job, row + 1, job.fixed + laneOffset[lane], lane, result);
            return;
        }
    }
    store();
}

}  // namespace

// Without the target attribute: the callers are ordinary code.
// As many vectors as the lanes in use need, up to LANE_GROUPS.
template <int Groups>
void scoreLanesWith(const LaneJob& job, LaneResult& result) {
    if (job.laneStep == 4 && job.readAhead)
        scoreLanesHere<true, Groups>(job, result);
    else
        scoreLanesHere<false, Groups>(job, result);
}

void scoreLanes(const LaneJob& job, LaneResult& result) {
    const int groups = (job.lanes + LANE_WIDTH - 1) / LANE_WIDTH;
    if (groups <= 1 || LANE_GROUPS == 1)
        scoreLanesWith<1>(job, result);
    else if (groups == 2 || LANE_GROUPS == 2)
        scoreLanesWith<(LANE_GROUPS >= 2 ? 2 : 1)>(job, result);
    else if (groups == 3 || LANE_GROUPS == 3)
        scoreLanesWith<(LANE_GROUPS >= 3 ? 3 : 1)>(job, result);
    else
        scoreLanesWith<(LANE_GROUPS >= 4 ? 4 : 1)>(job, result);
}


}  // namespace LANE_NAMESPACE
}  // namespace qv
