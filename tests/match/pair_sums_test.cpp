// The integer pass of the two-pass searches: every instruction set gives the
// scalar sums, and the bounds hold around the measure's own value, also
// where the chain loses the most to rounding.
#include <gtest/gtest.h>

#include <random>

#include "match/difference.h"
#include "match/pair_sums.h"
#include "match/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

PairRows wholeOverlap(ImageView a, ImageView b) {
    const Overlap o = findOverlap(a, b);
    PairRows job;
    job.a = a.pixel(o.aX, o.aY);
    job.aStride = static_cast<std::ptrdiff_t>(a.width) * 4;
    job.b = b.pixel(o.bX, o.bY);
    job.bStride = static_cast<std::ptrdiff_t>(b.width) * 4;
    job.columns = o.columns;
    job.rows = o.rows;
    return job;
}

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

// Two probes' sums: settled only when the bands do not meet. The band of
// n covered pairs is (2n + 1)(2^-24 + 2^-48) of the mean on either side; the
// gaps "inside" lie between one and two bands, so that a decision from the
// lower bounds alone, or with half the band, settles them.
TEST(PairSums, OnlyBandsThatDoNotMeetSettleTheOrder) {
    const std::int64_t count = std::int64_t{1} << 16;
    const double band = static_cast<double>(2 * count + 1) * (0x1p-24 + 0x1p-48);
    const std::int64_t first = std::int64_t{1} << 40;
    auto gapped = [&](double bands) { return static_cast<std::int64_t>(static_cast<double>(first) * (1.0 + bands * band)); };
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
        PairSums a, b;
        a.v = first;
        b.v = c.second;
        bool secondLower = !c.secondLower;
        EXPECT_EQ(chainOrderSettled(a, count, b, count, secondLower), c.settled);
        if (c.settled) {
            EXPECT_EQ(secondLower, c.secondLower);
        }
    }
}

}  // namespace
}  // namespace qv
