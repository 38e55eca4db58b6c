#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "match/difference.h"
#include "cpu/simd_target.h"

namespace qv {

// Side-by-side scoring of several candidate shifts of one moving window that
// lies wholly inside the fixed picture: every candidate faces the whole
// window, so they all visit the same pairs in the same order. Each lane keeps
// the serial chain of the difference measure (double intermediates, a float
// sum rounded after every addition, pixel order), so its sum is bit for bit
// the one imageDifference forms.

constexpr int kMaxLanes = 16;

// Adding the uncovered cost to a float sum of at least 2^17 gives the sum
// back: its spacing there is 2^-6, and the cost (0.0049999999) is below half
// of it, so the double sum rounds back to the float it started from. Just
// below 2^17 the spacing is 2^-7 and the cost, above half of it, moves the
// sum up. So from this value on a run of uncovered pairs changes nothing.
constexpr float kUncoveredRunsVanish = 131072.0f;

// The moving window's pixels as runs of covered and uncovered pixels along
// each row (a pixel is covered when its coverage byte is not 0).
struct WindowRuns {
    struct Run {
        int first;
        int length;
        bool covered;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> rowStart;  // runs of row r: [rowStart[r], rowStart[r + 1])
};
WindowRuns findWindowRuns(ImageView window);

// The lanes are candidates along a row of the fixed picture: lane j's window
// pixel (0, 0) faces the fixed pixel at fixed + j * laneStep bytes (4 for
// neighbouring shifts, so that one load serves several lanes).
struct LaneJob {
    const std::uint8_t* moving = nullptr;  // window pixel (0, 0)
    std::ptrdiff_t movingStride = 0;       // bytes from one window row to the next
    int columns = 0;
    int rows = 0;
    const WindowRuns* runs = nullptr;
    std::ptrdiff_t fixedStride = 0;        // bytes from one fixed row to the next
    int lanes = 0;                         // lanes in use, at most laneCount(target)
    const std::uint8_t* fixed = nullptr;   // the fixed pixel facing window pixel (0, 0) in lane 0
    std::ptrdiff_t laneStep = 4;
    // Set when the pixels of every lane the target has (laneCount), used or
    // not, lie in the fixed picture's buffer: neighbouring lanes are then
    // read with whole-vector loads.
    bool readAhead = false;
    float bound[kMaxLanes];                // per lane: stop counting once the mean is at or above
};

struct LaneResult {
    float sum[kMaxLanes];
    // Set when the lane's mean reached its bound after some row: its score
    // is then at or above the bound and its sum is not the whole one.
    bool reached[kMaxLanes];
};

// Probes of the angle refinement: for each lane an angle, the score
// imageDifference(sampleRotated(source, width, height, angle) moved by
// (deltaX, deltaY), reference), without making the turned picture: each
// pixel is taken from the source where the difference needs it, and the odd
// rows (no coverage) are skipped once they can no longer change the sum.
// One probe is one serial chain over the whole picture; the lanes are
// scored one after another (vector lanes over probes, with their gathers,
// cost more per probe on the processors measured than they save).
struct ProbeJob {
    ImageView source;
    ImageView reference;
    int width = 0;
    int height = 0;
    int deltaX = 0;
    int deltaY = 0;
    int lanes = 0;          // at most laneCount(target)
    float cosine[kMaxLanes];  // cos and sin of each lane's angle, rounded to single precision
    float sine[kMaxLanes];
};
void scoreProbes(const ProbeJob& job, float* scores);

// The integer sums of lane `lane`'s probe (the pairs scoreProbes adds, in
// the same places) with the band of its chain, row by row (pair_sums.h);
// `count` is its pair count, 0 when nothing faces (the score is then the
// empty value).
struct ChainBand;
void sumProbe(const ProbeJob& job, int lane, ChainBand& band, std::int64_t& count);

// Lane `lane` of the job from row `fromRow` on, one pair at a time, from the
// sum in result.sum[lane]; `fixed` is its fixed pixel facing window pixel (0, 0).
inline void finishLane(const LaneJob& job, int fromRow, const std::uint8_t* fixed, int lane, LaneResult& result) {
    const double count = static_cast<double>(job.columns) * job.rows;
    const WindowRuns& runs = *job.runs;
    float sum = result.sum[lane];
    bool reached = false;
    for (int row = fromRow; row < job.rows && !reached; ++row) {
        const std::uint8_t* m = job.moving + row * job.movingStride;
        const std::uint8_t* f = fixed + row * job.fixedStride;
        for (std::size_t k = runs.rowStart[static_cast<std::size_t>(row)];
             k < runs.rowStart[static_cast<std::size_t>(row) + 1]; ++k) {
            const WindowRuns::Run run = runs.runs[k];
            if (!run.covered) {
                if (sum >= kUncoveredRunsVanish) continue;
                for (int n = 0; n < run.length; ++n)
                    sum = static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost);
                continue;
            }
            const std::uint8_t* p = m + 4 * run.first;
            const std::uint8_t* q = f + 4 * run.first;
            for (int n = 0; n < run.length; ++n, p += 4, q += 4) addPairOfCoveredPixel(p, q, sum);
        }
        reached = static_cast<float>(static_cast<double>(sum) / count) >= job.bound[lane];
    }
    result.sum[lane] = sum;
    result.reached[lane] = reached;
}

// Lanes a target scores at once in scoreLanes (1 for Scalar and Plain).
int laneCount(SimdTarget target);

// Scores the lanes of `job` with `target`'s code (Plain runs the scalar code).
void scoreLanes(SimdTarget target, const LaneJob& job, LaneResult& result);

// The same kernel for each target, for the dispatch above.
namespace lanes_scalar {
void scoreProbes(const ProbeJob& job, float* scores);
void scoreLanes(const LaneJob& job, LaneResult& result);
}
namespace lanes_sse2 {
constexpr int kCount = 4;
void scoreLanes(const LaneJob& job, LaneResult& result);
}
namespace lanes_avx2 {
constexpr int kCount = 16;
void scoreLanes(const LaneJob& job, LaneResult& result);
}
namespace lanes_avx512 {
constexpr int kCount = 16;
void scoreLanes(const LaneJob& job, LaneResult& result);
}

}  // namespace qv
