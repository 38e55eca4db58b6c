#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "match/difference.h"
#include "match/lane_kernel.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Runs every fast form this processor supports, in two passes and with the
// chain alone, then gives the active ones back.
class EveryTarget {
public:
    EveryTarget() : saved_(activeSimdTarget()), savedPasses_(activeSearchPasses()) {
        for (const SimdTarget t : supportedSimdTargets())
            if (t != SimdTarget::Plain) targets_.push_back(t);
    }
    ~EveryTarget() {
        forceSimdTarget(saved_);
        forceSearchPasses(savedPasses_);
    }
    template <typename Check>
    void run(Check check) {
        for (const SearchPasses passes : {SearchPasses::TwoPass, SearchPasses::ChainOnly})
            for (const SimdTarget t : targets_) {
                forceSimdTarget(t);
                forceSearchPasses(passes);
                SCOPED_TRACE(std::string(simdTargetName(t)) +
                             (passes == SearchPasses::TwoPass ? ", two passes" : ", chain only"));
                check(t);
            }
    }

private:
    SimdTarget saved_;
    SearchPasses savedPasses_;
    std::vector<SimdTarget> targets_;
};

// The fast scan must return exactly the winner of the plain one: the same
// value and the same shift, for any pictures, range, step, direction,
// incoming best and number of threads, including ranges that run far past
// any overlap.
TEST(ShiftScan, FastScanGivesThePlainScansWinner) {
    EveryTarget targets;
    targets.run([](SimdTarget) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> size(1, 14), offset(-8, 8), low(-30, 5), span(0, 40), step(1, 4), pick(0, 5);
    for (int trial = 0; trial < 3000; ++trial) {
        // Few grey levels make exact ties frequent, so the tie order is exercised too.
        Image moving = test::randomImage(size(random), size(random), random, trial % 3 == 0);
        Image fixed = test::randomImage(size(random), size(random), random, trial % 4 == 0);
        if (trial % 2 == 0)
            for (Image* image : {&moving, &fixed})
                for (std::size_t i = 0; i < image->pixels.size(); ++i)
                    if (i % 4 != 3) image->pixels[i] &= 0x80;
        moving.originX = offset(random);
        moving.originY = offset(random);
        fixed.originX = offset(random);
        fixed.originY = offset(random);
        ShiftRange range{low(random), 0, low(random), 0, step(random), trial % 5 == 0 ? -1 : 1};
        range.maxX = range.minX + span(random);
        range.maxY = range.minY + span(random);
        const float incoming[] = {1e24f, 0.05f, 0.04f, 0.0f, 5000.0f, 1e9f};
        ScanBest plain{incoming[pick(random)], 7, -7};
        const ScanBest incomingBest = plain;
        scanShiftsPlain(moving.view(), fixed.view(), range, plain);
        for (const int threads : {1, 2, 3}) {
            ScanBest fast = incomingBest;
            scanShifts(moving.view(), fixed.view(), range, fast, threads);
            ASSERT_EQ(fast.value, plain.value) << trial << " threads " << threads;
            ASSERT_EQ(fast.dx, plain.dx) << trial << " threads " << threads;
            ASSERT_EQ(fast.dy, plain.dy) << trial << " threads " << threads;
        }
    }
    });
}

// Windows smaller than the picture they are searched in, so that most
// candidates lie wholly inside and go through the lanes: odd sizes, rows
// without coverage (as in turned windows), uncovered pixels in both,
// negative reference points, few grey levels for ties, incoming bests in and
// out of the range.
TEST(ShiftScan, LanesGiveThePlainScansWinner) {
    EveryTarget targets;
    targets.run([](SimdTarget) {
        std::mt19937 random(21);
        std::uniform_int_distribution<int> small(1, 19), large(8, 48), offset(-30, 30), low(-14, 2), span(0, 28),
            step(1, 3), pick(0, 5), coin(0, 3);
        for (int trial = 0; trial < 600; ++trial) {
            Image moving = test::randomImage(small(random), small(random), random, trial % 5 == 0);
            Image fixed = test::randomImage(large(random), large(random), random, trial % 7 == 0);
            if (coin(random) == 0)  // rows without coverage, as in a turned window
                for (int y = 1; y < moving.height; y += 2)
                    for (int x = 0; x < moving.width; ++x) moving.pixel(x, y)[kCoverage] = 0;
            if (coin(random) != 0)
                for (Image* image : {&moving, &fixed})
                    for (std::size_t i = 0; i < image->pixels.size(); ++i)
                        if (i % 4 != 3) image->pixels[i] &= (trial % 2 ? 0xC0 : 0x80);
            moving.originX = moving.width / 2 + offset(random) / 10;
            moving.originY = moving.height / 2 + offset(random) / 10;
            fixed.originX = fixed.width / 2 + offset(random);
            fixed.originY = fixed.height / 2 + offset(random);
            ShiftRange range{low(random), 0, low(random), 0, step(random), trial % 3 == 0 ? -1 : 1};
            range.maxX = range.minX + span(random);
            range.maxY = range.minY + span(random);
            const float incoming[] = {1e24f, 1e9f, 5000.0f, 0.05f, 0.0f, 300.0f};
            const int choice = pick(random);
            ScanBest plain{incoming[choice], choice % 2 ? 0 : static_cast<int>(range.minX + 1),
                           choice % 2 ? 0 : static_cast<int>(range.maxY)};
            const ScanBest incomingBest = plain;
            scanShiftsPlain(moving.view(), fixed.view(), range, plain);
            for (const int threads : {1, 2}) {
                ScanBest fast = incomingBest;
                scanShifts(moving.view(), fixed.view(), range, fast, threads);
                ASSERT_EQ(fast.value, plain.value) << trial << " threads " << threads;
                ASSERT_EQ(fast.dx, plain.dx) << trial << " threads " << threads;
                ASSERT_EQ(fast.dy, plain.dy) << trial << " threads " << threads;
            }
        }
    });
}

// From 2^17 on, adding the uncovered cost gives the float sum back; one step
// below, it does not.
TEST(ShiftScan, UncoveredRunsVanishFromTwoToTheSeventeen) {
    const auto add = [](float sum) { return static_cast<float>(static_cast<double>(sum) + kUncoveredPairCost); };
    EXPECT_EQ(kUncoveredRunsVanish, 131072.0f);
    EXPECT_EQ(add(kUncoveredRunsVanish), kUncoveredRunsVanish);
    EXPECT_EQ(add(std::nextafter(kUncoveredRunsVanish, 1e30f)), std::nextafter(kUncoveredRunsVanish, 1e30f));
    const float below = std::nextafter(kUncoveredRunsVanish, 0.0f);
    EXPECT_EQ(add(below), kUncoveredRunsVanish);
    EXPECT_EQ(kUncoveredPairCost, 0.01f / 2.0f);
}

// A window whose covered pairs bring the sum just below 2^17, followed by
// long uncovered runs: the sum climbs one step per pair up to 2^17, then
// stays. Each lane code must give imageDifference's sum exactly.
TEST(ShiftScan, UncoveredRunsAtTheEdgeOfTwoToTheSeventeen) {
    // Two covered pairs (d0, d1) whose costs bring the sum as close below 2^17 as they can.
    const auto addPair = [](float sum, int d0, int d1) {
        const float v = static_cast<float>(d0 * d0 + 4 * d1 * d1);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(v) * v / 255.0);
        return static_cast<float>(static_cast<double>(sum) + v);
    };
    const float twoToThe17 = 131072.0f;
    int pair[3][2] = {};
    float bestSum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float before = bestSum;
        for (int d0 = 0; d0 <= 255; ++d0)
            for (int d1 = 0; d1 <= 255; ++d1) {
                const float sum = addPair(before, d0, d1);
                if (sum < twoToThe17 && sum > bestSum) {
                    bestSum = sum;
                    pair[k][0] = d0;
                    pair[k][1] = d1;
                }
            }
    }
    ASSERT_GT(bestSum, twoToThe17 - 1.0f);  // at most 128 uncovered pairs reach 2^17
    for (const int length : {3, 40, 700}) {
        Image window = makeImage(length + 3, 3, 0, 0);  // all but pixels 0, 1, 2 of row 0: uncovered
        Image fixed = makeImage(length + 5, 4, 0, 0);
        for (std::size_t i = 3; i < fixed.pixels.size(); i += 4) fixed.pixels[i] = 255;
        for (int k = 0; k < 3; ++k) {
            window.pixel(k, 0)[0] = static_cast<std::uint8_t>(pair[k][0]);
            window.pixel(k, 0)[1] = static_cast<std::uint8_t>(pair[k][1]);
            window.pixel(k, 0)[kCoverage] = 255;
        }
        const WindowRuns runs = findWindowRuns(window.view());
        const float expected = imageDifference(window.view().movedBy(-1, -1), fixed.view());
        EveryTarget targets;
        targets.run([&](SimdTarget target) {
            LaneJob job;
            job.moving = window.pixels.data();
            job.movingStride = window.width * 4;
            job.columns = window.width;
            job.rows = window.height;
            job.runs = &runs;
            job.fixedStride = fixed.width * 4;
            job.lanes = 1;
            job.fixed = fixed.pixel(1, 1);
            job.bound[0] = 1e30f;
            LaneResult result;
            scoreLanes(target, job, result);
            EXPECT_FALSE(result.reached[0]);
            EXPECT_EQ(static_cast<float>(static_cast<double>(result.sum[0]) / (3.0 * window.width)), expected) << length;
        });
    }
}

// Two candidates whose real sums lie within the rounding band of each
// other, so that only the chain can tell them apart. A covered 256 x 256
// window of zeros, tried at two shifts a window apart in a picture twice
// as wide. The first candidate faces covered zeros but for one pair of
// v = 5657; the second faces one pair of v = 5656 and uncovered pixels.
// Both chains pass 2^17 at that pair, and the second loses every one of
// its 65535 uncovered costs to rounding: its chain score is the lower one,
// although its real sum lies above the first candidate's (exact) score.
// The first candidate's chain runs first (its lower bound is the lower);
// the second's lower bound must then leave it to its chain, where a band
// half as wide would dismiss it and keep the first.
TEST(ShiftScan, TheChainDecidesInsideTheBand) {
    const int side = 256;
    Image window = makeImage(side, side, 0, 0);
    for (std::size_t i = 3; i < window.pixels.size(); i += 4) window.pixels[i] = 255;
    Image fixed = makeImage(2 * side, side, 0, 0);
    for (int y = 0; y < side; ++y)
        for (int x = side; x < 2 * side; ++x) fixed.pixel(x, y)[kCoverage] = 255;
    const std::uint8_t first[4] = {3, 34, 16, 255}, second[4] = {2, 33, 18, 255};  // v = 5657, 5656
    std::copy(first, first + 4, fixed.pixel(side, 0));  // faced at dx = -side, the first shift tried
    std::copy(second, second + 4, fixed.pixel(0, 0));   // faced at dx = 0
    const ShiftRange range{-side, 0, 0, 0, side, 1};
    const float firstScore = imageDifference(window.view().movedBy(-side, 0), fixed.view());
    const float secondScore = imageDifference(window.view(), fixed.view());
    ASSERT_LT(secondScore, firstScore);
    const double count = double(side) * side;
    const double secondReal = (5656.0 + 5656.0 * 5656.0 / 255.0 + (count - 1) * double(kUncoveredPairCost)) / count;
    ASSERT_GT(secondReal, firstScore);  // the real sums alone would keep the first
    ScanBest plain{1e24f, 0, 0};
    scanShiftsPlain(window.view(), fixed.view(), range, plain);
    ASSERT_EQ(plain.dx, 0);
    EveryTarget targets;
    targets.run([&](SimdTarget) {
        for (const int threads : {1, 2}) {
            ScanBest fast{1e24f, 0, 0};
            scanShifts(window.view(), fixed.view(), range, fast, threads);
            EXPECT_EQ(fast.value, plain.value);
            EXPECT_EQ(fast.dx, 0);
        }
    });
}

TEST(ShiftScan, FindsAKnownShiftOfARealPicture) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 60, 50, 120, 90);
    reference.originX = 60;
    reference.originY = 45;
    // The frame's content lies (5, -3) from the reference's: frame(p) = reference(p - (5, -3)).
    Image frame = test::cropImage(picture, 55, 53, 120, 90);
    frame.originX = 60;
    frame.originY = 45;
    ScanBest best{1e24f, 0, 0};
    scanShifts(frame.view(), reference.view(), {-8, 8, -8, 8, 1, 1}, best);
    EXPECT_EQ(best.dx, 5);
    EXPECT_EQ(best.dy, -3);
    EXPECT_EQ(best.value, 0.0f);
}

// A picture with no columns or no rows has no pixel buffer, yet the steps
// say it meets the other picture for some shifts: those candidates share no
// pixel and score as the empty ones do.
TEST(ShiftScan, PicturesWithoutColumnsOrRowsScoreTheEmptyValue) {
    EveryTarget targets;
    targets.run([](SimdTarget) {
        std::mt19937 random(5);
        const int sizes[][2] = {{0, 5}, {5, 0}, {0, 0}, {3, 4}};
        for (const auto& m : sizes)
            for (const auto& f : sizes) {
                Image moving = test::randomImage(std::max(m[0], 1), std::max(m[1], 1), random, false);
                Image fixed = test::randomImage(std::max(f[0], 1), std::max(f[1], 1), random, false);
                if (m[0] * m[1] == 0) moving = makeImage(m[0], m[1], 1, 2);
                if (f[0] * f[1] == 0) fixed = makeImage(f[0], f[1], 0, 1);
                for (const int direction : {1, -1})
                    for (const float incoming : {1e24f, 0.05f, 0.0f}) {
                        const ShiftRange range{-9, 7, -6, 8, 1, direction};
                        ScanBest plain{incoming, 4, 4};
                        scanShiftsPlain(moving.view(), fixed.view(), range, plain);
                        for (const int threads : {1, 2}) {
                            ScanBest fast{incoming, 4, 4};
                            scanShifts(moving.view(), fixed.view(), range, fast, threads);
                            ASSERT_EQ(fast.value, plain.value) << m[0] << "x" << m[1] << " in " << f[0] << "x" << f[1];
                            ASSERT_EQ(fast.dx, plain.dx) << m[0] << "x" << m[1] << " in " << f[0] << "x" << f[1];
                            ASSERT_EQ(fast.dy, plain.dy) << m[0] << "x" << m[1] << " in " << f[0] << "x" << f[1];
                        }
                    }
            }
    });
}

TEST(ShiftScan, HugeRangesCostOnlyTheirOverlap) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 60, 50, 40, 30);
    Image frame = test::cropImage(picture, 57, 52, 40, 30);
    reference.originX = frame.originX = 20;
    reference.originY = frame.originY = 15;
    for (const int direction : {1, -1}) {
        ScanBest best{1e24f, 0, 0};
        scanShifts(frame.view(), reference.view(), {-250000000, 250000000, -250000000, 250000000, 1, direction}, best);
        EXPECT_EQ(best.value, 0.0f);
        EXPECT_EQ(best.dx, 3 * direction);
        EXPECT_EQ(best.dy, -2 * direction);
    }
}

TEST(ShiftScan, TiesKeepTheFirstCandidateAndTheIncomingBest) {
    EveryTarget targets;
    targets.run([](SimdTarget) {
    // A uniform window inside a uniform picture: every shift scores 0, the
    // first one tried wins although the middle one is scored first.
    Image small = makeImage(3, 3, 1, 1), large = makeImage(9, 9, 4, 4);
    for (Image* image : {&small, &large})
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
    for (const int direction : {1, -1}) {
        ScanBest inside{1e24f, 0, 0};
        scanShifts(small.view(), large.view(), {-3, 3, -3, 3, 1, direction}, inside);
        EXPECT_EQ(inside.value, 0.0f);
        EXPECT_EQ(inside.dx, -3);
        EXPECT_EQ(inside.dy, -3);
    }
    // Uniform pictures: every overlapping shift scores 0, so the first one tried wins.
    Image a = makeImage(4, 4, 0, 0);
    for (std::size_t i = 3; i < a.pixels.size(); i += 4) a.pixels[i] = 255;
    const Image b = copyImage(a.view());
    ScanBest best{1e24f, 0, 0};
    scanShifts(a.view(), b.view(), {-2, 2, -2, 2, 1, 1}, best);
    EXPECT_EQ(best.dx, -2);
    EXPECT_EQ(best.dy, -2);
    ScanBest held{0.0f, 9, 9};
    scanShifts(a.view(), b.view(), {-2, 2, -2, 2, 1, 1}, held);
    EXPECT_EQ(held.dx, 9);
    // With a step of 3 from -10 to 10 the shifts tried are -10, -7, ..., 8.
    ScanBest stepped{1e24f, 0, 0};
    scanShifts(a.view().movedBy(100, 100), b.view(), {-10, 10, -10, 10, 3, 1}, stepped);
    EXPECT_EQ(stepped.value, 0.05f);  // nothing overlaps: the first candidate wins with the empty value
    EXPECT_EQ(stepped.dx, -10);
    EXPECT_EQ(stepped.dy, -10);
    });
}

}  // namespace
}  // namespace qv
