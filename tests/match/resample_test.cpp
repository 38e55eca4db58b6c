/*
 * Checks scaleImage and sampleRotated against hand-computed pixels and reference points, using
 * random pictures from the test support. scaleImage is tested on exact decimation, on truncation
 * of sizes and points, and on interpolation when enlarging. sampleRotated is tested at angle zero
 * and at a quarter turn. The last test forces each supported SIMD target in turn and requires the
 * same bytes as the Plain target, then restores the target that was active before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "match/resample.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Compares all four bytes of a pixel, coverage included.
bool samePixel(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

TEST(ScaleImage, AnEighthIsADecimation) {
    std::mt19937 random(6);
    Image source = test::randomImage(640, 480, random, true);
    source.originX = 320;
    source.originY = 240;
    // At 1/8, 640 x 480 gives 80 x 60 and the reference point (320, 240) gives (40, 30); each
    // output pixel must equal source pixel (8i, 8j) exactly, with no averaging.
    const Image reduced = scaleImage(source.view(), 0.125f);
    ASSERT_EQ(reduced.width, 80);
    ASSERT_EQ(reduced.height, 60);
    EXPECT_EQ(reduced.originX, 40);
    EXPECT_EQ(reduced.originY, 30);
    int mismatches = 0;
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 80; ++i) mismatches += !samePixel(reduced.pixel(i, j), source.pixel(8 * i, 8 * j));
    EXPECT_EQ(mismatches, 0);
}

TEST(ScaleImage, SizesAndPointsTruncateTowardZero) {
    // Width 7 x 0.125 = 0.875 gives 0, height 17 x 0.125 = 2.125 gives 2, and originX -13 x 0.125
    // = -1.625 gives -1 rather than the floor -2.
    Image source = makeImage(7, 17, -13, 5);
    const Image reduced = scaleImage(source.view(), 0.125f);
    EXPECT_EQ(reduced.width, 0);
    EXPECT_EQ(reduced.height, 2);
    EXPECT_EQ(reduced.originX, -1);
    EXPECT_EQ(reduced.originY, 0);
}

// Output column 3 falls at source 1.5, so it is the mean of columns 1 and 2; column 4 falls on
// column 2; column 5 falls at 2.5, past the last column, so it copies column 2.
TEST(ScaleImage, DoublingInterpolatesAndCopiesTheLastColumn) {
    std::mt19937 random(7);
    const Image source = test::randomImage(3, 3, random);
    const std::vector<std::uint8_t> before = source.pixels;
    const Image doubled = scaleImage(source.view(), 2.0f);
    ASSERT_EQ(doubled.width, 6);
    ASSERT_EQ(doubled.height, 6);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(doubled.pixel(3, 0)[c], static_cast<int>(source.pixel(1, 0)[c] * 0.5 + source.pixel(2, 0)[c] * 0.5));
    EXPECT_TRUE(samePixel(doubled.pixel(4, 0), source.pixel(2, 0)));
    EXPECT_TRUE(samePixel(doubled.pixel(5, 2), source.pixel(2, 1)));
    // The source buffer must come back unchanged.
    EXPECT_EQ(source.pixels, before);
}

// At angle zero, output (k, i) reads source (originX + k - 3, originY + i - height/2); heights 5,
// 6 and 4 give window originY 2, 3 and 2.
TEST(SampleRotated, AtAngleZeroEvenRowsCopyAndOddRowsAreUncovered) {
    std::mt19937 random(8);
    Image source = test::randomImage(9, 8, random);
    source.originX = 2;
    source.originY = 3;
    for (const int height : {5, 6}) {
        const Image window = sampleRotated(source.view(), 7, height, 0.0f);
        EXPECT_EQ(window.originX, 3);
        EXPECT_EQ(window.originY, height / 2);
        for (int i = 0; i < height; ++i)
            for (int k = 0; k < 7; ++k) {
                const int sx = 2 + k - 3, sy = 3 + i - height / 2;
                const bool inside = sx >= 0 && sx < 9 && sy >= 0 && sy < 8;
                // Only even rows inside the source carry pixels; odd rows and pixels outside the
                // source must have coverage 0.
                if (i % 2 == 0 && inside)
                    EXPECT_TRUE(samePixel(window.pixel(k, i), source.pixel(sx, sy))) << k << "," << i;
                else
                    EXPECT_EQ(window.pixel(k, i)[3], 0) << k << "," << i;
            }
    }
    EXPECT_EQ(sampleRotated(source.view(), 5, 4, 0.0f).originY, 2);
}

TEST(SampleRotated, TruncatesTowardZeroAtTheLeftEdge) {
    Image source = makeImage(4, 4, 0, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Channel 0 encodes the position as 10 x + y, so the value read shows which pixel was
            // sampled.
            source.pixel(x, y)[0] = static_cast<std::uint8_t>(10 * x + y);
            source.pixel(x, y)[3] = 255;
        }
    // A quarter turn: output column k reads source row originY + (k - halfW), output row i reads
    // source column originX - (i - halfH). Row 0 with halfH 2 reads column 2; row 2 reads column 0.
    const float quarter = static_cast<float>(3.141592653589793 / 2);
    const Image window = sampleRotated(source.view(), 3, 5, quarter);
    EXPECT_EQ(window.pixel(1, 2)[0], 1);   // the centre takes the reference point (0, 1)
    EXPECT_EQ(window.pixel(1, 0)[0], 21);  // column 2, row 1
    EXPECT_EQ(window.pixel(1, 4)[3], 0);   // column -2: outside
    // cos = 0.7 on the centre row: one column left of the centre reads x = -0.7, which truncates
    // to column 0 (y = 2 - 0.714 -> row 1); two columns left read x = -1.4, outside.
    Image shifted = copyImage(source.view());
    shifted.originX = 0;
    shifted.originY = 2;
    const Image slanted = sampleRotated(shifted.view(), 5, 5, static_cast<float>(std::acos(0.7)));
    EXPECT_EQ(slanted.pixel(1, 2)[0], 1);
    EXPECT_EQ(slanted.pixel(1, 2)[3], 255);
    EXPECT_EQ(slanted.pixel(0, 2)[3], 0);
}

// The non-integer scales 0.3 and 1.7 take the interpolating path; 0.125 and 0.5 reduce.
TEST(ScaleImage, EveryTargetGivesThePlainBytes) {
    std::mt19937 random(8);
    const Image source = test::randomImage(83, 61, random, true);
    const SimdTarget saved = activeSimdTarget();
    for (const float scale : {0.125f, 0.3f, 0.5f, 2.0f, 1.7f}) {
        // Plain is forced first so that its bytes serve as the reference for every target.
        forceSimdTarget(SimdTarget::Plain);
        const Image plain = scaleImage(source.view(), scale);
        for (const SimdTarget target : supportedSimdTargets()) {
            SCOPED_TRACE(std::string(simdTargetName(target)) + " at " + std::to_string(scale));
            forceSimdTarget(target);
            EXPECT_TRUE(scaleImage(source.view(), scale).pixels == plain.pixels);
        }
    }
    // Restores the target that was active, so that later tests run on it.
    forceSimdTarget(saved);
}

}  // namespace
}  // namespace qv
