#include "match/pair_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "match/difference.h"

namespace qv {
namespace {

// u' of the bounds' proof (pair_sums.h): the relative unit of single
// precision, with the margin that covers the rounding of the bounds' own
// double arithmetic.
constexpr double kBand = 0x1p-24 + 0x1p-48;

// S of the proof, formed in double with at most four roundings.
double realSum(const PairSums& sums) {
    return (static_cast<double>(sums.v) + static_cast<double>(sums.vv) / 255.0) +
           static_cast<double>(kUncoveredPairCost) * static_cast<double>(sums.uncovered);
}

}  // namespace

double chainMeanLowerBound(const PairSums& sums, std::int64_t count, std::int64_t additions) {
    const double factor = 1.0 - static_cast<double>(additions + 1) * kBand;
    return realSum(sums) * factor / static_cast<double>(count);
}

double chainMeanUpperBound(const PairSums& sums, std::int64_t count, std::int64_t additions) {
    const double band = static_cast<double>(additions + 1) * kBand;
    if (!(band <= 0.5)) return std::numeric_limits<double>::infinity();
    return realSum(sums) / static_cast<double>(count) / (1.0 - band);
}

void addChainRow(ChainBand& band, const PairSums& row, std::int64_t pairs) {
    band.sums.v += row.v;
    band.sums.vv += row.vv;
    band.sums.uncovered += row.uncovered;
    const std::int64_t additions = chainAdditions(pairs, row.uncovered);
    if (additions <= 0) return;
    if (additions >= (std::int64_t{1} << 22)) {
        band.error = std::numeric_limits<double>::infinity();
        return;
    }
    const double reach = realSum(band.sums) + band.error;  // P_r + B
    if (!(reach > 0.0) || !std::isfinite(reach)) return;  // only zero terms so far (or no band)
    const double m = static_cast<double>(additions);
    constexpr double kMargin = 1.0 + 0x1p-40;
    // The least E_r; one step up at most, since m_r 2^(E_r - 22) < 2^E_r.
    double power = std::ldexp(1.0, std::ilogb(reach));  // 2^E_r; the products below are exact
    if ((reach + m * power * 0x1p-23) * kMargin >= 2.0 * power) power *= 2.0;
    const double rowTerms = realSum(row) * kMargin;  // A_r
    band.error += std::min(rowTerms, m * power * 0x1p-24) + m * power * 0x1p-40;
}

double bandMeanLowerBound(const ChainBand& band, std::int64_t count) {
    const double sum = realSum(band.sums);
    if (!(band.error <= sum / 2.0)) return 0.0;
    return (sum - band.error) * (1.0 - 0x1p-22) / static_cast<double>(count);
}

double bandMeanUpperBound(const ChainBand& band, std::int64_t count) {
    return (realSum(band.sums) + band.error) * (1.0 + 0x1p-22) / static_cast<double>(count);
}

bool chainOrderSettled(const ChainBand& first, std::int64_t firstCount, const ChainBand& second,
                       std::int64_t secondCount, bool& secondLower) {
    if (bandMeanUpperBound(second, secondCount) < bandMeanLowerBound(first, firstCount)) {
        secondLower = true;
        return true;
    }
    if (bandMeanLowerBound(second, secondCount) >= bandMeanUpperBound(first, firstCount)) {
        secondLower = false;
        return true;
    }
    return false;
}

std::int64_t dismissalThreshold(double limit, std::int64_t count) {
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    if (limit < 0.0) return -1;
    const double x = static_cast<double>(2 * count + 1) * kBand;
    if (!(x <= 0.5)) return never;
    const double t = 255.0 * static_cast<double>(count) * limit / (1.0 - x) * (1.0 + 0x1p-40);
    if (!(t < 0x1p62)) return never;  // also a limit of +infinity
    return static_cast<std::int64_t>(t);
}

float floatAtOrAbove(double value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < value) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The facing rows of two pictures for the integer pass, in `order` (rows of
// the shifted picture) when there is one; the overlap must not be empty.
PairRows pairRowsOf(ImageView shifted, ImageView fixed, const Overlap& o, const std::vector<int>* order) {
    PairRows job;
    job.a = shifted.pixel(o.aX, o.aY);
    job.aStride = static_cast<std::ptrdiff_t>(shifted.width) * 4;
    job.b = fixed.pixel(o.bX, o.bY);
    job.bStride = static_cast<std::ptrdiff_t>(fixed.width) * 4;
    job.columns = o.columns;
    job.rows = o.rows;
    if (order != nullptr) {
        job.order = order->data();
        job.orderCount = static_cast<int>(order->size());
        job.orderFirst = o.aY;
    }
    return job;
}

namespace pair_sums_scalar {

bool sumPairs(const PairRows& job, double limit, PairSums& sums) {
    return sumPairRows(job, limit, sums, [](const std::uint8_t* a, const std::uint8_t* b, int columns, PairSums& s) {
        for (int i = 0; i < columns; ++i) addPairSums(a + 4 * i, b + 4 * i, s);
    });
}

}  // namespace pair_sums_scalar

bool sumPairs(SimdTarget target, const PairRows& job, double limit, PairSums& sums) {
    switch (target) {
        case SimdTarget::Sse2:
            return pair_sums_sse2::sumPairs(job, limit, sums);
        case SimdTarget::Avx2:
            return pair_sums_avx2::sumPairs(job, limit, sums);
        case SimdTarget::Avx512:
            return pair_sums_avx512::sumPairs(job, limit, sums);
        default:
            return pair_sums_scalar::sumPairs(job, limit, sums);
    }
}

}  // namespace qv
