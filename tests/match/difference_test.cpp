/*
 * Checks imageDifference and imageDifferenceBelow on single pixels, on shifted copies and on
 * random pairs. Each expected value is built with the same float and double roundings the measure
 * uses, so EXPECT_EQ compares exact bits. A covered pair costs v plus v*v/255, and a pair without
 * coverage costs 0.01f / 2. The mean also counts the uncovered pairs, and an empty overlap returns
 * the constant kEmptyDifference.
 */
#include <gtest/gtest.h>

#include "match/difference.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Byte order is blue, green, red, then coverage in byte 3. The tests set coverage to 255 for a
// covered pixel and 0 for an uncovered one.
Image onePixel(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t coverage) {
    Image image = makeImage(1, 1, 0, 0);
    std::uint8_t* p = image.pixel(0, 0);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = coverage;
    return image;
}

TEST(Difference, WorkedValues) {
    // The name stands for its difference with itself, which is 0, not for its colour.
    const Image zero = onePixel(10, 20, 30, 255);
    // v = 1: the sum takes 1/255, then 1, each rounded to single precision.
    EXPECT_EQ(imageDifference(zero.view(), onePixel(11, 20, 30, 255).view()),
              static_cast<float>(static_cast<double>(static_cast<float>(1.0 / 255.0)) + 1.0));
    // v = 4 (d1 = 1): 16/255 then 4.
    EXPECT_EQ(imageDifference(zero.view(), onePixel(10, 21, 30, 255).view()),
              static_cast<float>(static_cast<double>(static_cast<float>(16.0 / 255.0)) + 4.0));
    // Any pair without coverage costs 0.01f / 2, whatever the colours.
    EXPECT_EQ(imageDifference(zero.view(), onePixel(200, 0, 0, 0).view()), 0.01f / 2.0f);
    // The uncovered cost applies whichever argument lacks the coverage.
    EXPECT_EQ(imageDifference(onePixel(0, 0, 0, 0).view(), zero.view()), 0.01f / 2.0f);
    EXPECT_EQ(imageDifference(zero.view(), zero.view()), 0.0f);
}

TEST(Difference, TheLargestPairKeepsEveryRounding) {
    // v = 585225: f*f/255 is not a float, so the double intermediate matters.
    const float f = 585225.0f;
    // All three bytes apart by 255 give v = 65025 + 4*65025 + 4*65025 = 585225, using the weights
    // the worked values show (1 for byte 0, 4 for byte 1). The square is about 3.4e11, so v*v is
    // formed in double, divided by 255, rounded to float, widened, then has v added and is rounded
    // once more.
    const float expected = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(f) * f / 255.0)) + f);
    EXPECT_EQ(imageDifference(onePixel(0, 0, 0, 255).view(), onePixel(255, 255, 255, 255).view()), expected);
}

TEST(Difference, OverlapFollowsTheReferencePoints) {
    // A fixed seed keeps the random picture the same on every run.
    std::mt19937 random(3);
    Image a = test::randomImage(6, 5, random);
    Image b = copyImage(a.view());
    // Same content, same points: 0. Points apart by the whole width: nothing faces, 0.05.
    a.originX = b.originX = 2;
    EXPECT_EQ(imageDifference(a.view(), b.view()), 0.0f);
    // Moving a by its whole width (6) or height (5) leaves no column or row facing b, so the fixed
    // empty value comes back rather than a mean over zero pairs.
    EXPECT_EQ(imageDifference(a.view().movedBy(6, 0), b.view()), kEmptyDifference);
    EXPECT_EQ(imageDifference(a.view().movedBy(0, -5), b.view()), kEmptyDifference);
    EXPECT_EQ(kEmptyDifference, 0.05f);
    // b's content moved one column right against a: b shifted by (1, 0) faces its own copy.
    Image shifted = makeImage(7, 5, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) std::copy(a.pixel(x, y), a.pixel(x, y) + 4, shifted.pixel(x + 1, y));
    // Raising the reference point by one matches the moved content, so shifted column x+1 faces
    // a's column x. Column 0 faces nothing and does not enter the overlap.
    shifted.originX = a.originX + 1;
    shifted.originY = a.originY;
    EXPECT_EQ(imageDifference(shifted.view(), a.view()), 0.0f);
    // Negative points and points outside the picture are fine: only the difference counts.
    EXPECT_EQ(imageDifference(shifted.view().movedBy(-1000, -40), a.view().movedBy(-1000, -40)), 0.0f);
}

TEST(Difference, UncoveredPairsCountInTheMean) {
    // Only pixel 0 gets coverage 255 and a difference of 1 in byte 0. Pixel 1 stays uncovered in
    // both images.
    Image a = makeImage(2, 1, 0, 0);
    Image b = makeImage(2, 1, 0, 0);
    a.pixel(0, 0)[3] = b.pixel(0, 0)[3] = 255;
    b.pixel(0, 0)[0] = 1;
    const float covered = static_cast<float>(static_cast<double>(static_cast<float>(1.0 / 255.0)) + 1.0);
    // The uncovered pair's cost is added to the float running sum in double and rounded again.
    const float sum = static_cast<float>(static_cast<double>(covered) + (0.01f / 2.0f));
    // The mean divides by 2: the uncovered pair is counted with the covered one.
    EXPECT_EQ(imageDifference(a.view(), b.view()), static_cast<float>(static_cast<double>(sum) / 2.0));
}

TEST(Difference, SymmetricInItsArguments) {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> size(1, 9), offset(-10, 10);
    for (int trial = 0; trial < 300; ++trial) {
        Image a = test::randomImage(size(random), size(random), random, true);
        Image b = test::randomImage(size(random), size(random), random, true);
        a.originX = offset(random);
        a.originY = offset(random);
        b.originX = offset(random);
        b.originY = offset(random);
        // Bit equality, so the order of summation must not depend on which image comes first.
        ASSERT_EQ(imageDifference(a.view(), b.view()), imageDifference(b.view(), a.view())) << trial;
    }
}

TEST(Difference, BoundedMeasureIsExactBelowItsBound) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> size(1, 12), offset(-6, 6);
    std::uniform_real_distribution<float> bound(0.0f, 30000.0f);
    for (int trial = 0; trial < 2000; ++trial) {
        Image a = test::randomImage(size(random), size(random), random, trial % 2 == 0);
        Image b = test::randomImage(size(random), size(random), random, trial % 3 == 0);
        a.originX = offset(random);
        b.originY = offset(random);
        const float exact = imageDifference(a.view(), b.view());
        // Every fifth trial puts the limit exactly at the exact value. There exact < limit is
        // false, so the bounded form only has to reach the limit.
        const float limit = trial % 5 == 0 ? exact : bound(random);
        const float bounded = imageDifferenceBelow(a.view(), b.view(), limit);
        // Below the limit the bounded result must be the exact value. Otherwise any value at or
        // above the limit passes, which lets the bounded form stop early.
        if (exact < limit)
            ASSERT_EQ(bounded, exact) << trial;
        else
            ASSERT_GE(bounded, limit) << trial;
    }
}

}  // namespace
}  // namespace qv
