#include "match/pair_sums.h"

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

bool chainOrderSettled(const PairSums& first, std::int64_t firstCount, const PairSums& second,
                       std::int64_t secondCount, bool& secondLower) {
    const std::int64_t firstAdditions = chainAdditions(firstCount, first.uncovered);
    const std::int64_t secondAdditions = chainAdditions(secondCount, second.uncovered);
    if (chainMeanUpperBound(second, secondCount, secondAdditions) <
        chainMeanLowerBound(first, firstCount, firstAdditions)) {
        secondLower = true;
        return true;
    }
    if (chainMeanLowerBound(second, secondCount, secondAdditions) >=
        chainMeanUpperBound(first, firstCount, firstAdditions)) {
        secondLower = false;
        return true;
    }
    return false;
}

float floatAtOrAbove(double value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < value) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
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
