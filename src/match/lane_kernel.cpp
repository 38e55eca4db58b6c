#include "match/lane_kernel.h"

#include <cstring>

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
    ImageView window;
    window.width = job.width;
    window.height = job.height;
    window.originX = halfW + job.deltaX;
    window.originY = halfH + job.deltaY;
    const Overlap o = findOverlap(window, reference);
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
                if (sum >= kUncoveredRunsVanish) continue;
                for (int n = 0; n < o.columns; ++n)
                    sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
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

void sumProbe(const ProbeJob& job, int lane, PairSums& sums, std::int64_t& count) {
    const ImageView source = job.source;
    const ImageView reference = job.reference;
    const int halfW = job.width / 2;
    const int halfH = job.height / 2;
    ImageView window;
    window.width = job.width;
    window.height = job.height;
    window.originX = halfW + job.deltaX;
    window.originY = halfH + job.deltaY;
    const Overlap o = findOverlap(window, reference);
    sums = PairSums{};
    count = o.empty() ? 0 : static_cast<std::int64_t>(o.columns) * o.rows;
    if (o.empty()) return;
    const double c = job.cosine[lane];
    const double s = job.sine[lane];
    for (int r = 0; r < o.rows; ++r) {
        const int i = o.aY + r;
        if (i % 2 != 0) {  // odd rows of a turned window carry no coverage
            sums.uncovered += o.columns;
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
            if (xs > -1.0 && xs < source.width && ys > -1.0 && ys < source.height)
                addPairSums(source.pixel(static_cast<int>(xs), static_cast<int>(ys)), q, sums);
            else
                ++sums.uncovered;
        }
    }
}

void scoreProbes(const ProbeJob& job, float* scores) { lanes_scalar::scoreProbes(job, scores); }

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
