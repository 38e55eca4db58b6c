#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/simd_target.h"
#include "image/image.h"
#include "match/difference.h"

namespace qv {

// The first pass of the two-pass searches: the exact real-number sum of the
// difference measure's terms, from integer sums, and from it bounds on the
// single-precision mean the measure's chain gives.
//
// Over the pairs of a candidate, with v = d0^2 + 4 d1^2 + 4 d2^2 for each
// pair covered in both pictures, the real sum of the terms the chain adds is
//     S = sum(v) + sum(v^2) / 255 + c * U
// with U the number of other pairs and c = kUncoveredPairCost (the float
// 0.004999999888..., added as that exact double). sum(v) and sum(v^2) are
// whole numbers: v < 2^20, so with at most 2^24 pairs sum(v) < 2^44 and
// sum(v^2) < 2^24 * 585225^2 < 2^63.
//
// Bound on the chain. The chain makes N = 2 C + U additions (C covered
// pairs: v^2/255 then v; one addition per other pair), each
//     s_k = float(double(s_{k-1} + t_k)),   t_k = double(a_k)
// where a_k >= 0 is the real term (v^2/255, v or c) and t_k is a_k or, for
// v^2/255, a_k rounded once to double (v^2 itself is exact in double). Every
// value in the chain is 0 or at least 1/255, far from the subnormals, so
// each rounding to nearest moves a value by at most its relative unit:
// 2^-53 in double, 2^-24 in single precision. With u = 2^-24 + 2^-52,
//     (s_{k-1} + a_k)(1 - u) <= s_k <= (s_{k-1} + a_k)(1 + u)
// because (1 - 2^-53)^2 (1 - 2^-24) >= 1 - u and (1 + 2^-53)^2 (1 + 2^-24)
// <= 1 + u. All terms are non-negative, so by induction (each term is
// scaled by at most N factors) S (1 - u)^N <= s_N <= S (1 + u)^N. The mean
// M = float(double(s_N) / n) (n pairs, exact in double) adds one more
// factor of each kind:
//     (S / n) (1 - u)^(N + 1) <= M <= (S / n) (1 + u)^(N + 1).
// With x = N + 1: (1 - u)^x >= 1 - x u (Bernoulli) and, when x u < 1,
// (1 + u)^x <= exp(x u) <= 1 / (1 - x u). The additions the lanes skip
// (uncovered pairs on a sum of 2^17 or more) leave the sum exactly as the
// addition would, so they are in N like the others.
//
// Bounds as computed. The double arithmetic that forms the bounds rounds
// too: S is formed with at most four roundings (the conversion of sum(v^2),
// the division by 255 or the product c * U, two additions), the factor
// 1 - x u' with two, the final product or quotient with one or two. The
// computed lower bound uses u' = 2^-24 + 2^-48 in place of u: it is then at
// most (S / n) (1 + 2^-53)^7 (1 - x u' (1 - 2^-53)) <= (S / n)(1 - x u),
// since x (u' (1 - 2^-53) - u) >= 2^-49 > 8 * 2^-53 for x >= 1. The same
// margin makes the computed upper bound at least (S / n) / (1 - x u). A
// prefix of the pairs has a real sum no larger than the whole, and its N
// is at most 2 n - U(prefix) (the pairs not yet seen add at most two
// each): the lower bound of a prefix bounds the whole candidate.
//
// Use. A candidate whose lower bound is strictly above the exact score of
// another candidate, or above another's upper bound, or above the best that
// came into the search, can neither win nor tie: it is dismissed without
// its chain. Every other candidate runs the chain, and the winner is taken
// among the exact scores in scan order with the strict `<`.

struct PairSums {
    std::int64_t v = 0;          // sum of v over the covered pairs
    std::int64_t vv = 0;         // sum of v^2 over the covered pairs
    std::int64_t uncovered = 0;  // pairs not covered in both pictures
};

// Candidates with more pairs than this go through the chain alone (the sums
// would not fit in 64 bits).
constexpr std::int64_t kMaxBoundedPairs = std::int64_t{1} << 24;

// The chain's additions for `count` pairs of which `uncovered` are not
// covered in both pictures; for a prefix, an upper bound of the whole's.
inline std::int64_t chainAdditions(std::int64_t count, std::int64_t uncovered) { return 2 * count - uncovered; }

// Lower and upper bounds of the chain's mean over `count` pairs whose
// integer sums are `sums` (or a prefix of them, for the lower bound) with
// at most `additions` additions in the chain. The upper bound is +infinity
// when the band is too wide to give one.
double chainMeanLowerBound(const PairSums& sums, std::int64_t count, std::int64_t additions);
double chainMeanUpperBound(const PairSums& sums, std::int64_t count, std::int64_t additions);

// A tighter band for a chain known row by row (the angle refinement's
// probes). The band above charges every addition with a rounding of the
// whole sum; here each row's additions are charged with the rounding at the
// size the running sum can have by the end of that row, and never more than
// the row's own terms.
//
// Proof. Write x_k = s_{k-1} + a_k (real) and e_k = s_k - x_k, so that
// s_N - S = sum(e_k). In a row r of m_r additions whose every x_k and every
// y_k = double(s_{k-1} + t_k) lie below 2^(E_r + 1):
//   - |y_k - x_k| <= 2^-53 a_k + 2^-53 (x_k + 2^-53 a_k) < 2^-51 x_k, and
//     rounding y_k to single precision moves it by at most half the float
//     spacing below 2^(E_r + 1), 2^(E_r - 24), so
//     |e_k| <= 2^(E_r - 24) + 2^(E_r - 50);
//   - s_k >= s_{k-1} (rounding is monotone and s_{k-1} is representable),
//     so e_k >= -a_k; and if s_k is above x_k it is the float nearest y_k,
//     no farther from y_k than s_{k-1} is, so
//     e_k <= (y_k - s_{k-1}) + (y_k - x_k) <= a_k + 2^(E_r - 49).
// Hence |e_k| <= min(a_k, 2^(E_r - 24)) + 2^(E_r - 49), and over the row
//     sum |e_k| <= min(A_r, m_r 2^(E_r - 24)) + m_r 2^(E_r - 49)
// with A_r the row's real sum. To find E_r: with P_r the real sum of rows
// 0..r and B the bound of the rows before, every x_k of the row is at most
// P_r + B plus the errors of the row's earlier additions, each below
// 2^(E_r - 23) by the line above; so E_r is the least exponent with
// (P_r + B + m_r 2^(E_r - 23)) (1 + 2^-40) < 2^(E_r + 1), which bounds
// every x_k and y_k (y_k < x_k (1 + 2^-51)) by induction along the row.
// Each row adds to the band
//     min(A_r (1 + 2^-40), m_r 2^(E_r - 24)) + m_r 2^(E_r - 40):
// the factor and the term 2^(E_r - 40) (over the 2^(E_r - 49) the proof
// needs) cover the rounding of the double arithmetic that forms the terms
// and their sum (relative 2^-50 for A_r and P_r, at most 2^-53 per
// addition over fewer than 2^35 rows). A row of 2^22 additions or more is
// not bounded (the band becomes infinite).
//
// Mean. With B the band and S within 2^-50 of its computed value S', the
// chain's sum lies in [S - B, S + B] and its mean, rounded twice more (a
// double division, a rounding to single precision), in
//     [(S' - B)(1 - 2^-22) / n, (S' + B)(1 + 2^-22) / n]
// as computed: 2^-22 exceeds 2^-24 + 2^-53 and the roundings of these few
// operations, and of S' (for the lower bound when B <= S' / 2; the lower
// bound is 0 otherwise).
struct ChainBand {
    PairSums sums;        // the rows so far
    double error = 0.0;   // bound on |chain sum - real sum| over them
};

// Adds to `band` a row of the chain with `pairs` pairs whose integer sums
// are `row`.
void addChainRow(ChainBand& band, const PairSums& row, std::int64_t pairs);

// Bounds of the chain's mean over `count` pairs whose rows are all in `band`.
double bandMeanLowerBound(const ChainBand& band, std::int64_t count);
double bandMeanUpperBound(const ChainBand& band, std::int64_t count);

// The dismissal test on whole numbers, for the rows of a candidate as they
// are added: with the key K = 255 sum(v) + sum(v^2) + U of a prefix of a
// candidate's pairs and T = dismissalThreshold(limit, n) worked out once
// for the candidate (n its pair count), K > T implies that
// chainMeanLowerBound of the prefix, with the additions bound
// chainAdditions(n, U), is strictly above `limit`: the test dismisses only
// what the bound dismisses, and at most a whisker later (T is 2^-40 of
// itself above the edge).
//
// Proof. Let x = (2n + 1) u' (u' of the proof above) and L the computed
// lower bound.
// - 255 S = 255 sum(v) + sum(v^2) + 255 c U >= K, since 255 c = 1.2749... >= 1.
// - Each term of the computed S passes through at most four roundings of
//   non-negative values, so it is at least S (1 - 2^-53)^4. N <= 2 n, so
//   the computed factor is at least (1 - x (1 + 2^-53))(1 - 2^-53), and
//   for x <= 2/3, 1 - x (1 + 2^-53) >= (1 - x)(1 - 2^-52). The product and
//   the division round twice more: L >= K / (255 n) (1 - x)(1 - 2^-49),
//   as (1 - 2^-53)^7 (1 - 2^-52) >= 1 - 2^-49.
// - The code gives up (T = the largest int64) unless the computed x is at
//   most 1/2 (then x < 2/3) and the computed t = 255 n limit / (1 - x)
//   (1 + 2^-40) is below 2^62; 255 n is exact, and the other four
//   roundings and the rounding of x (at most x 2^-53 <= (1 - x) 2^-52 in
//   the divisor) leave t >= 255 n limit / (1 - x) (1 + 2^-41) for
//   limit >= 0. T is t truncated, so K > T means K > t, and then
//   L > limit (1 + 2^-41)(1 - 2^-49) >= limit (and L > 0 = limit when the
//   limit is 0, since K >= 1). A negative limit gives T = -1: every L is at
//   least 0.
// K fits in 64 bits: with n <= 2^24, 255 sum(v) < 2^52, sum(v^2) < 2^62.4.
inline std::int64_t dismissalKey(const PairSums& sums) { return 255 * sums.v + sums.vv + sums.uncovered; }
std::int64_t dismissalThreshold(double limit, std::int64_t count);

// Whether the chain's mean of `second` is strictly below that of `first`
// (both counts above 0), when the bands settle it: true, with
// `secondLower`, when the second's upper bound is strictly below the
// first's lower bound (lower) or its lower bound is at or above the first's
// upper bound (not lower); false when the bands meet and only the chains
// can tell.
bool chainOrderSettled(const ChainBand& first, std::int64_t firstCount, const ChainBand& second,
                       std::int64_t secondCount, bool& secondLower);

// The smallest float at or above `value`, and the bound the chain must stay
// below to be at or below `value`.
float floatAtOrAbove(double value);

// The pairs of a rectangle of rows: row r pairs a + r * aStride + 4 i with
// b + r * bStride + 4 i, i < columns. `count` is the whole candidate's pair
// count (the rectangle is all of it).
struct PairRows {
    const std::uint8_t* a = nullptr;
    std::ptrdiff_t aStride = 0;
    const std::uint8_t* b = nullptr;
    std::ptrdiff_t bStride = 0;
    int columns = 0;
    int rows = 0;
    // When set, the order in which the rows are added: for each k, row
    // order[k] - orderFirst, skipped when outside [0, rows). Every row must
    // come once. The sums do not depend on the order; a prefix of rows
    // with large differences dismisses a candidate sooner.
    const int* order = nullptr;
    int orderCount = 0;
    int orderFirst = 0;
};

// The facing rows of two pictures for the integer pass, in `order` (rows of
// the shifted picture) when there is one; the overlap must not be empty.
PairRows pairRowsOf(ImageView shifted, ImageView fixed, const Overlap& o, const std::vector<int>* order = nullptr);

// Adds up the integer sums of `job` row by row with `target`'s code (Plain
// and Scalar run the scalar code). Stops and returns false once the rows
// summed so far pass the dismissal test against `limit` (so their lower
// bound is strictly above it); returns true with the whole sums otherwise.
bool sumPairs(SimdTarget target, const PairRows& job, double limit, PairSums& sums);

// The same for each instruction set, for the dispatch above.
namespace pair_sums_scalar {
bool sumPairs(const PairRows& job, double limit, PairSums& sums);
}
namespace pair_sums_sse2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums);
}
namespace pair_sums_avx2 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums);
}
namespace pair_sums_avx512 {
bool sumPairs(const PairRows& job, double limit, PairSums& sums);
}

// Row by row, in the job's order, with `addRow(a, b, columns, sums)` adding
// one row's pairs, and the dismissal test after each row.
template <typename AddRow>
inline bool sumPairRows(const PairRows& job, double limit, PairSums& sums, AddRow addRow) {
    const std::int64_t threshold = dismissalThreshold(limit, static_cast<std::int64_t>(job.columns) * job.rows);
    sums = PairSums{};
    const int steps = job.order != nullptr ? job.orderCount : job.rows;
    for (int k = 0; k < steps; ++k) {
        const int row = job.order != nullptr ? job.order[k] - job.orderFirst : k;
        if (row < 0 || row >= job.rows) continue;
        addRow(job.a + row * job.aStride, job.b + row * job.bStride, job.columns, sums);
        if (dismissalKey(sums) > threshold) return false;
    }
    return true;
}

// One pair into the sums, as the vector codes add it.
inline void addPairSums(const std::uint8_t* p, const std::uint8_t* q, PairSums& sums) {
    if (p[3] != 0 && q[3] != 0) {
        const int d0 = q[0] - p[0];
        const int d1 = q[1] - p[1];
        const int d2 = q[2] - p[2];
        const std::int64_t v = d0 * d0 + 4 * d1 * d1 + 4 * d2 * d2;
        sums.v += v;
        sums.vv += v * v;
    } else {
        ++sums.uncovered;
    }
}

}  // namespace qv
