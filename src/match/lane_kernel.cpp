#include "match/lane_kernel.h"

#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "match/difference.h"
#include "match/pair_sums.h"

namespace qv {

WindowRuns findWindowRuns(ImageView window) {
    WindowRuns result;
    result.rowStart.reserve(static_cast<std::size_t>(window.height) + 1);
    for (int row = 0; row < window.height; ++row) {
        result.rowStart.push_back(result.runs.size());
        const std::uint8_t* p = window.pixel(0, row);
        for (int column = 0; column < window.width;) {
            const bool covered = p[4 * column + kCoverage] != 0;
            int end = column + 1;
            while (end < window.width && (p[4 * end + kCoverage] != 0) == covered) ++end;
            result.runs.push_back({column, end - column, covered});
            column = end;
        }
    }
    result.rowStart.push_back(result.runs.size());
    return result;
}

namespace {

// The facing rectangle of a probe's turned window (its reference point in
// the middle, moved by the probe's shift) and the reference.
Overlap probeOverlap(const ProbeJob& job) {
    ImageView window;
    window.width = job.width;
    window.height = job.height;
    window.originX = job.width / 2 + job.deltaX;
    window.originY = job.height / 2 + job.deltaY;
    return findOverlap(window, job.reference);
}

// The chain over a row of pairs none of which is covered; from
// kUncoveredRunsVanish on each addition gives the sum back.
void addUncoveredRow(int columns, float& sum) {
    if (sum >= kUncoveredRunsVanish) return;
    for (int n = 0; n < columns; ++n) sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
}

}  // namespace

namespace lanes_scalar {

// One lane after another, each with the scalar chain of the measure.
void scoreLanes(const LaneJob& job, LaneResult& result) {
    for (int j = 0; j < job.lanes; ++j) {
        result.sum[j] = 0.0f;
        finishLane(job, 0, job.fixed + j * job.laneStep, j, result);
    }
}

// One probe after another: the turned picture's pixels are formed where the
// difference reads them, with the same positions and rounding as
// sampleRotated.
void scoreProbes(const ProbeJob& job, float* scores) {
    const ImageView source = job.source;
    const ImageView reference = job.reference;
    const int halfW = job.width / 2;
    const int halfH = job.height / 2;
    const Overlap o = probeOverlap(job);
    for (int j = 0; j < job.lanes; ++j) {
        if (o.empty()) {
            scores[j] = kEmptyDifference;
            continue;
        }
        const double c = job.cosine[j];
        const double s = job.sine[j];
        float sum = 0.0f;
        for (int r = 0; r < o.rows; ++r) {
            const int i = o.aY + r;
            if (i % 2 != 0) {  // odd rows of a turned window carry no coverage
                addUncoveredRow(o.columns, sum);
                continue;
            }
            const int dy = i - halfH;
            const float rx = static_cast<float>(-dy * s + source.originX);
            const float ry = static_cast<float>(dy * c + source.originY);
            const std::uint8_t* q = reference.pixel(o.bX, o.bY + r);
            for (int t = 0; t < o.columns; ++t, q += 4) {
                const int dx = o.aX + t - halfW;
                const double xs = dx * c + rx;
                const double ys = dx * s + ry;
                const std::uint8_t* p = nullptr;
                if (xs > -1.0 && xs < source.width && ys > -1.0 && ys < source.height)
                    p = source.pixel(static_cast<int>(xs), static_cast<int>(ys));
                if (p != nullptr)
                    addDifferencePair(p, q, sum);
                else
                    sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
            }
        }
        scores[j] = static_cast<float>(static_cast<double>(sum) / (static_cast<double>(o.columns) * o.rows));
    }
}

}  // namespace lanes_scalar

namespace {

// Where the turned picture's row is read: pixel t of the row sits at
// (dx * c + rx, dx * s + ry), dx = firstDx + t, and is the source pixel
// whose whole parts these are when they lie in (-1, W) x (-1, H), else
// none (four zero bytes, which the sums count as uncovered as they count a
// position with no source).
struct TurnedRow {
    ImageView source;
    int firstDx = 0;
    int columns = 0;
    double c = 1.0;
    double s = 0.0;
    float rx = 0.0f;  // single precision, as the rule rounds them
    float ry = 0.0f;
};

void formTurnedRow(const TurnedRow& row, std::uint8_t* out) {
    const ImageView source = row.source;
    for (int t = 0; t < row.columns; ++t, out += 4) {
        const int dx = row.firstDx + t;
        const double xs = dx * row.c + row.rx;
        const double ys = dx * row.s + row.ry;
        if (xs > -1.0 && xs < source.width && ys > -1.0 && ys < source.height)
            std::memcpy(out, source.pixel(static_cast<int>(xs), static_cast<int>(ys)), 4);
        else
            std::memset(out, 0, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four positions at a time in AVX2 lanes (each lane the same two double
// operations), the pixels read by one gather; the last few as above. The
// whole source has fewer than 2^31 pixels where this runs (the integer
// sums are limited to 2^24 pairs), so the indices fit in 32 bits.
__attribute__((target("avx2"))) void formTurnedRowAvx2(const TurnedRow& row, std::uint8_t* out) {
    const ImageView source = row.source;
    const __m256d c = _mm256_set1_pd(row.c), s = _mm256_set1_pd(row.s);
    const __m256d rx = _mm256_set1_pd(row.rx), ry = _mm256_set1_pd(row.ry);
    const __m256d below = _mm256_set1_pd(-1.0);
    const __m256d width = _mm256_set1_pd(static_cast<double>(source.width));
    const __m256d height = _mm256_set1_pd(static_cast<double>(source.height));
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i stride = _mm_set1_epi32(source.width);
    const __m256i lowWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const int* pixels = reinterpret_cast<const int*>(source.pixels);
    int t = 0;
    for (; t + 4 <= row.columns; t += 4) {
        const __m256d dx = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(row.firstDx + t), steps));
        __m256d xs = _mm256_add_pd(_mm256_mul_pd(dx, c), rx);
        __m256d ys = _mm256_add_pd(_mm256_mul_pd(dx, s), ry);
        const __m256d inside =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(xs, below, _CMP_GT_OQ), _mm256_cmp_pd(xs, width, _CMP_LT_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(ys, below, _CMP_GT_OQ), _mm256_cmp_pd(ys, height, _CMP_LT_OQ)));
        // Positions outside become 0 so that their conversion is defined;
        // the gather skips them.
        xs = _mm256_and_pd(xs, inside);
        ys = _mm256_and_pd(ys, inside);
        const __m128i index =
            _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(ys), stride), _mm256_cvttpd_epi32(xs));
        const __m128i mask =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(inside), lowWords));
        const __m128i words = _mm_mask_i32gather_epi32(_mm_setzero_si128(), pixels, index, mask, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * t), words);
    }
    TurnedRow rest = row;
    rest.firstDx += t;
    rest.columns -= t;
    formTurnedRow(rest, out + 4 * t);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// lanes_scalar::scoreProbes with each even row of the turned picture formed
// first by formTurnedRowAvx2: the same pairs in the same order (a position
// with no source gives four zero bytes, whose pair adds the uncovered cost
// as the missing pixel did), so the same chain.
void scoreProbesFromRows(const ProbeJob& job, float* scores) {
    const ImageView source = job.source;
    const ImageView reference = job.reference;
    const int halfW = job.width / 2;
    const int halfH = job.height / 2;
    const Overlap o = probeOverlap(job);
    std::vector<std::uint8_t> turned(o.empty() ? 0 : static_cast<std::size_t>(o.columns) * 4);
    for (int j = 0; j < job.lanes; ++j) {
        if (o.empty()) {
            scores[j] = kEmptyDifference;
            continue;
        }
        TurnedRow row;
        row.source = source;
        row.firstDx = o.aX - halfW;
        row.columns = o.columns;
        row.c = job.cosine[j];
        row.s = job.sine[j];
        float sum = 0.0f;
        for (int r = 0; r < o.rows; ++r) {
            const int i = o.aY + r;
            if (i % 2 != 0) {  // odd rows of a turned window carry no coverage
                addUncoveredRow(o.columns, sum);
                continue;
            }
            const int dy = i - halfH;
            row.rx = static_cast<float>(-dy * row.s + source.originX);
            row.ry = static_cast<float>(dy * row.c + source.originY);
            formTurnedRowAvx2(row, turned.data());
            const std::uint8_t* p = turned.data();
            const std::uint8_t* q = reference.pixel(o.bX, o.bY + r);
            for (int t = 0; t < o.columns; ++t, p += 4, q += 4) addDifferencePair(p, q, sum);
        }
        scores[j] = static_cast<float>(static_cast<double>(sum) / (static_cast<double>(o.columns) * o.rows));
    }
}
#endif

}  // namespace

void sumProbe(const ProbeJob& job, int lane, ChainBand& band, std::int64_t& count) {
    const ImageView source = job.source;
    const ImageView reference = job.reference;
    const int halfW = job.width / 2;
    const int halfH = job.height / 2;
    const Overlap o = probeOverlap(job);
    band = ChainBand{};
    count = o.empty() ? 0 : static_cast<std::int64_t>(o.columns) * o.rows;
    if (o.empty()) return;
    const SimdTarget target = activeSimdTarget();
    // Each even row of the turned picture is formed in a buffer, then summed
    // against the reference's row by the integer pass; each row of the
    // chain widens the band.
    std::vector<std::uint8_t> turned(static_cast<std::size_t>(o.columns) * 4);
    TurnedRow row;
    row.source = source;
    row.firstDx = o.aX - halfW;
    row.columns = o.columns;
    row.c = job.cosine[lane];
    row.s = job.sine[lane];
    for (int r = 0; r < o.rows; ++r) {
        const int i = o.aY + r;
        if (i % 2 != 0) {  // odd rows of a turned window carry no coverage
            PairSums uncoveredRow;
            uncoveredRow.uncovered = o.columns;
            addChainRow(band, uncoveredRow, o.columns);
            continue;
        }
        const int dy = i - halfH;
        row.rx = static_cast<float>(-dy * row.s + source.originX);
        row.ry = static_cast<float>(dy * row.c + source.originY);
#if defined(__x86_64__) || defined(__i386__)
        if (target == SimdTarget::Avx2 || target == SimdTarget::Avx512)
            formTurnedRowAvx2(row, turned.data());
        else
#endif
            formTurnedRow(row, turned.data());
        PairRows pairs;
        pairs.a = turned.data();
        pairs.b = reference.pixel(o.bX, o.bY + r);
        pairs.columns = o.columns;
        pairs.rows = 1;
        PairSums rowSums;
        sumPairs(target, pairs, std::numeric_limits<double>::infinity(), rowSums);
        addChainRow(band, rowSums, o.columns);
    }
}

void scoreProbes(const ProbeJob& job, float* scores) {
#if defined(__x86_64__) || defined(__i386__)
    const SimdTarget target = activeSimdTarget();
    if (target == SimdTarget::Avx2 || target == SimdTarget::Avx512) {
        scoreProbesFromRows(job, scores);
        return;
    }
#endif
    lanes_scalar::scoreProbes(job, scores);
}

int laneCount(SimdTarget target) {
    switch (target) {
        case SimdTarget::Sse2:
            return lanes_sse2::kCount;
        case SimdTarget::Avx2:
            return lanes_avx2::kCount;
        case SimdTarget::Avx512:
            return lanes_avx512::kCount;
        default:
            return 1;
    }
}

void scoreLanes(SimdTarget target, const LaneJob& job, LaneResult& result) {
    switch (target) {
        case SimdTarget::Sse2:
            lanes_sse2::scoreLanes(job, result);
            return;
        case SimdTarget::Avx2:
            lanes_avx2::scoreLanes(job, result);
            return;
        case SimdTarget::Avx512:
            lanes_avx512::scoreLanes(job, result);
            return;
        default:
            lanes_scalar::scoreLanes(job, result);
    }
}

}  // namespace qv
