// The integer pass of the two-pass searches: every instruction set gives the
// scalar sums, and the bounds hold around the measure's own value, also
// where the chain loses the most to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "match/difference.h"
#include "match/pair_sums.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

PairRows wholeOverlap(ImageView a, ImageView b) { return pairRowsOf(a, b, findOverlap(a, b)); }

// The measure's value lies between the bounds of its integer sums.
void expectBoundsHold(ImageView a, ImageView b) {
    PairSums sums;
    const PairRows job = wholeOverlap(a, b);
    ASSERT_TRUE(sumPairs(SimdTarget::Scalar, job, std::numeric_limits<double>::infinity(), sums));
    const std::int64_t count = static_cast<std::int64_t>(job.columns) * job.rows;
    const std::int64_t additions = chainAdditions(count, sums.uncovered);
    const double score = imageDifference(a, b);
    EXPECT_LE(chainMeanLowerBound(sums, count, additions), score);
    EXPECT_GE(chainMeanUpperBound(sums, count, additions), score);
}

TEST(PairSums, EveryInstructionSetGivesTheScalarSums) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> size(1, 70), offset(-20, 20), coin(0, 2);
    for (int trial = 0; trial < 300; ++trial) {
        Image a = test::randomImage(size(random), size(random), random, coin(random) == 0);
        Image b = test::randomImage(size(random), size(random), random, coin(random) == 0);
        if (trial % 5 == 0)  // the largest differences: bytes 0 against 255
            for (std::size_t i = 0; i < a.pixels.size(); ++i)
                if (i % 4 != 3) a.pixels[i] = a.pixels[i] & 1 ? 255 : 0;
        a.originX = offset(random);
        a.originY = offset(random);
        const PairRows job = wholeOverlap(a.view(), b.view());
        if (job.columns <= 0 || job.rows <= 0) continue;
        PairSums scalar;
        const double open = std::numeric_limits<double>::infinity();
        ASSERT_TRUE(sumPairs(SimdTarget::Scalar, job, open, scalar));
        for (const SimdTarget t : supportedSimdTargets()) {
            PairSums sums;
            ASSERT_TRUE(sumPairs(t, job, open, sums)) << simdTargetName(t);
            EXPECT_EQ(sums.v, scalar.v) << simdTargetName(t) << " trial " << trial;
            EXPECT_EQ(sums.vv, scalar.vv) << simdTargetName(t) << " trial " << trial;
            EXPECT_EQ(sums.uncovered, scalar.uncovered) << simdTargetName(t) << " trial " << trial;
            // A limit below any bound stops the sums.
            EXPECT_FALSE(sumPairs(t, job, -1.0, sums));
        }
        expectBoundsHold(a.view(), b.view());
    }
}

// A covered pair brings the sum to 2^17 or just above, where the
// uncovered cost is below half the float spacing: the chain then loses
// every one of the uncovered pairs that follow, about 0.64 of a rounding
// unit per addition, the most any addition can lose in these chains. The
// measure must still lie above the lower bound.
TEST(PairSums, BoundsHoldWhereTheChainLosesMost) {
    for (const int side : {16, 64, 256, 700}) {
        Image window = makeImage(side, side, 0, 0);
        Image fixed = makeImage(side, side, 0, 0);
        for (std::size_t i = 3; i < fixed.pixels.size(); i += 4) fixed.pixels[i] = 255;
        window.pixel(0, 0)[kCoverage] = 255;
        std::uint8_t* q = fixed.pixel(0, 0);
        q[0] = 2, q[1] = 33, q[2] = 18;  // v = 5656: v + v^2/255 = 131109.9
        expectBoundsHold(window.view(), fixed.view());
        // The largest pairs everywhere: each addition rounds.
        for (std::size_t i = 0; i < window.pixels.size(); ++i) window.pixels[i] = i % 4 == 3 ? 255 : 0;
        for (std::size_t i = 0; i < fixed.pixels.size(); ++i) fixed.pixels[i] = 255;
        expectBoundsHold(window.view(), fixed.view());
    }
}

// The band of a chain built row by row from each row's integer sums.
ChainBand rowBand(ImageView a, ImageView b) {
    const PairRows job = wholeOverlap(a, b);
    ChainBand band;
    for (int row = 0; row < job.rows; ++row) {
        PairRows one = job;
        one.a += row * job.aStride;
        one.b += row * job.bStride;
        one.rows = 1;
        PairSums sums;
        sumPairs(SimdTarget::Scalar, one, std::numeric_limits<double>::infinity(), sums);
        addChainRow(band, sums, job.columns);
    }
    return band;
}

// Chains that round every addition by almost half a float spacing the same
// way: four pairs of 0 against 255 bring the sum to 2^32 or above, where the
// spacing is 512, then each pair adds 259.02 and 257 (v = 257), each rounded
// up to 512, or 251.02 and 253 (v = 253), each lost. The chain's mean then
// lies beyond 0.98 of the row band on one side, so a band narrower by a few
// hundredths fails; random pictures check the bounds elsewhere.
TEST(PairSums, RowBandsHoldWhereEveryAdditionRoundsOneWay) {
    struct Case {
        std::uint8_t d0, d1, d2;
        bool chainAbove;
    };
    const Case cases[] = {{1, 8, 0, true}, {3, 5, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainAbove ? "rounded up" : "lost");
        const int width = 64, height = 40;
        Image window = makeImage(width, height, 0, 0);
        Image fixed = makeImage(width, height, 0, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = window.pixel(x, y);
                std::uint8_t* q = fixed.pixel(x, y);
                p[0] = p[1] = p[2] = 0;
                p[3] = q[3] = 255;
                const bool largest = y == 0 && x < 4;
                q[0] = largest ? 255 : c.d0;
                q[1] = largest ? 255 : c.d1;
                q[2] = largest ? 255 : c.d2;
            }
        const ChainBand band = rowBand(window.view(), fixed.view());
        const std::int64_t count = std::int64_t{width} * height;
        const double real = (static_cast<double>(band.sums.v) + static_cast<double>(band.sums.vv) / 255.0) / count;
        const double score = imageDifference(window.view(), fixed.view());
        EXPECT_LE(bandMeanLowerBound(band, count), score);
        EXPECT_GE(bandMeanUpperBound(band, count), score);
        const double reach = c.chainAbove ? bandMeanUpperBound(band, count) - real : real - bandMeanLowerBound(band, count);
        EXPECT_GT(std::fabs(score - real), 0.98 * reach);
    }
}

// The row band holds around the measure's value on random pictures and
// where the chain loses every uncovered cost.
TEST(PairSums, RowBandsHoldAroundTheChain) {
    std::mt19937 random(47);
    std::uniform_int_distribution<int> size(1, 90), offset(-20, 20), coin(0, 2);
    for (int trial = 0; trial < 200; ++trial) {
        Image a = test::randomImage(size(random), size(random), random, coin(random) == 0);
        Image b = test::randomImage(size(random), size(random), random, coin(random) == 0);
        a.originX = offset(random);
        a.originY = offset(random);
        const Overlap o = findOverlap(a.view(), b.view());
        if (o.empty()) continue;
        const ChainBand band = rowBand(a.view(), b.view());
        const std::int64_t count = std::int64_t{o.columns} * o.rows;
        const double score = imageDifference(a.view(), b.view());
        EXPECT_LE(bandMeanLowerBound(band, count), score) << trial;
        EXPECT_GE(bandMeanUpperBound(band, count), score) << trial;
    }
}

// Two probes' bands: settled only when they do not meet. A band of error B
// around a real sum S reaches (B + 2^-22 S)(1 + ...) on either side of the
// mean; the gaps "inside" lie between one and two reaches, so that a
// decision from the lower bounds alone, or with half the band, settles them.
TEST(PairSums, OnlyBandsThatDoNotMeetSettleTheOrder) {
    const std::int64_t count = std::int64_t{1} << 16;
    const std::int64_t first = std::int64_t{1} << 40;
    const double error = 0x1p20;
    const double reach = error + 0x1p-22 * static_cast<double>(first);
    auto gapped = [&](double reaches) { return first + static_cast<std::int64_t>(reaches * reach); };
    struct Case {
        std::int64_t second;
        bool settled, secondLower;
    };
    const Case cases[] = {
        {gapped(-1.5), false, false}, {gapped(1.5), false, false}, {first, false, false},
        {gapped(-2.5), true, true},   {gapped(2.5), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second - first);
        ChainBand a, b;
        a.sums.v = first;
        a.error = error;
        b.sums.v = c.second;
        b.error = error;
        bool secondLower = !c.secondLower;
        EXPECT_EQ(chainOrderSettled(a, count, b, count, secondLower), c.settled);
        if (c.settled) {
            EXPECT_EQ(secondLower, c.secondLower);
        }
    }
}

// The whole-number dismissal test at its edge: sums whose key is just past
// the threshold have a lower bound strictly above the limit, however the key
// is made up; a key at the threshold is kept; and the threshold lies within
// 2^-30 (and one unit) of the bound's own edge, so the test dismisses
// hardly later.
TEST(PairSums, TheWholeNumberTestDismissesOnlyWhatTheBoundDismisses) {
    struct Case {
        std::int64_t count;
        double limit;
    };
    const Case cases[] = {{1, 0.3}, {25 * 25, 171.25}, {106 * 80, 97.0}, {106 * 80, 1e-3},
                          {std::int64_t{1} << 20, 1000.0}, {std::int64_t{1} << 20, 0x1p22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::int64_t t = dismissalThreshold(c.limit, c.count);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, std::numeric_limits<std::int64_t>::max());
        // Keys of t and t + 1 made of squares only, of v and squares, and of
        // squares and uncovered pairs.
        auto withKey = [&](std::int64_t key, int shape) {
            PairSums sums;
            const std::int64_t uncovered = std::min<std::int64_t>(c.count, 1000);
            if (shape == 0) sums.vv = key;
            if (shape == 1) sums.v = key / 255, sums.vv = key % 255;
            if (shape == 2) sums.vv = key - uncovered, sums.uncovered = uncovered;
            return sums;
        };
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE(shape);
            const PairSums past = withKey(t + 1, shape), at = withKey(t, shape);
            EXPECT_GT(dismissalKey(past), t);
            EXPECT_FALSE(dismissalKey(at) > t);
            EXPECT_GT(chainMeanLowerBound(past, c.count, chainAdditions(c.count, past.uncovered)), c.limit);
        }
        // Within 2^-30 and one unit of the key (1 / 255 of a pair).
        const PairSums at = withKey(t, 0);
        EXPECT_LE(chainMeanLowerBound(at, c.count, chainAdditions(c.count, 0)),
                  c.limit * (1.0 + 0x1p-30) + 1.0 / (255.0 * static_cast<double>(c.count)));
    }
    // Keys beyond 2^53, where a unit of the key is below the rounding of the
    // bounds' own arithmetic: only the threshold's margin keeps them sound.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> exponent(26.0, 33.0);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::int64_t count = std::int64_t{1} << 20;
        const double limit = std::exp2(exponent(random));
        PairSums past;
        past.vv = dismissalThreshold(limit, count) + 1;
        ASSERT_GT(chainMeanLowerBound(past, count, chainAdditions(count, 0)), limit) << trial;
    }
    // No threshold where the band is too wide or the limit open; a negative
    // limit dismisses everything.
    EXPECT_EQ(dismissalThreshold(1.0, std::int64_t{1} << 24), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(dismissalThreshold(std::numeric_limits<double>::infinity(), 100), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(dismissalThreshold(-1.0, 100), -1);
}

}  // namespace
}  // namespace qv
