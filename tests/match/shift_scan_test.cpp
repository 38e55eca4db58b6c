#include <gtest/gtest.h>

#include "match/shift_scan.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The fast scan must return exactly the winner of the plain one: the same
// value and the same shift, for any pictures, range, step, direction,
// incoming best and number of threads, including ranges that run far past
// any overlap.
TEST(ShiftScan, FastScanGivesThePlainScansWinner) {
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
        for (const int threads : {1, 2, 3, 4}) {
            ScanBest fast = incomingBest;
            scanShifts(moving.view(), fixed.view(), range, fast, threads);
            ASSERT_EQ(fast.value, plain.value) << trial << " threads " << threads;
            ASSERT_EQ(fast.dx, plain.dx) << trial << " threads " << threads;
            ASSERT_EQ(fast.dy, plain.dy) << trial << " threads " << threads;
        }
    }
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
}

}  // namespace
}  // namespace qv
