#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "blocks/deform.h"
#include "global/registered_resample.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(ResampleRegistered, IntegerShiftAtAngleZeroMovesTheContentBack) {
    std::mt19937 random(10);
    Image source = test::randomImage(9, 7, random, true);
    source.originX = 4;
    source.originY = -2;
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{3, -2}, std::pair{-5, 6}, std::pair{9, 0}, std::pair{-12, -7},
                                 std::pair{8, 6}, std::pair{0, -7}}) {
        const Image out = resampleRegistered(source.view(), 0.0f, static_cast<float>(dx), static_cast<float>(dy));
        ASSERT_EQ(out.width, 9);
        ASSERT_EQ(out.height, 7);
        EXPECT_EQ(out.originX, 4);
        EXPECT_EQ(out.originY, -2);
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i) {
                const int sx = i + dx, sy = j + dy;
                const bool inside = sx >= 0 && sx < 9 && sy >= 0 && sy < 7;
                const std::uint8_t zero[4] = {0, 0, 0, 0};
                EXPECT_EQ(std::memcmp(out.pixel(i, j), inside ? source.pixel(sx, sy) : zero, 4), 0) << i << "," << j;
            }
    }
}

TEST(ResampleRegistered, ATurnedCanvasHoldsTheWholeSource) {
    Image source = makeImage(200, 100, 100, 50);
    for (std::size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = 255;
    for (const float degrees : {5.0f, -5.0f}) {
        const float angle = static_cast<float>(degrees * 3.141592654 / 180.0);
        const double c = std::cos(angle), s = std::fabs(std::sin(angle));
        const Image out = resampleRegistered(source.view(), angle, 7.0f, -3.0f);
        EXPECT_NEAR(out.width, 200 * c + 100 * s, 1.0);
        EXPECT_NEAR(out.height, 200 * s + 100 * c, 1.0);
        // Corners of the canvas lie outside the turned source; its middle is covered.
        EXPECT_EQ(out.pixel(0, 0)[3], 0);
        EXPECT_EQ(out.pixel(out.width - 1, out.height - 1)[3], 0);
        EXPECT_EQ(out.pixel(out.width / 2, out.height / 2)[3], 255);
        // The new reference point reads the source at (originX + shiftX, originY + shiftY), up to truncation.
        EXPECT_NEAR(out.originX, 100 * c + 50 * s, 1.5);
    }
}

// A shift far beyond float precision flattens the canvas to nothing: every
// form gives an empty picture (the run reports it) without touching a row.
TEST(ResampleRegistered, AShiftBeyondFloatPrecisionGivesAnEmptyPicture) {
    std::mt19937 random(3);
    Image source = test::randomImage(12, 10, random);
    source.originX = 6;  // the corners at -6 and +6 round to the same float
    const SimdTarget saved = activeSimdTarget();
    for (const SimdTarget target : supportedSimdTargets()) {
        forceSimdTarget(target);
        const Image out = resampleRegistered(source.view(), 0.0f, 200000000.0f, 0.0f);
        EXPECT_EQ(out.width, 0);
        EXPECT_TRUE(out.pixels.empty());
    }
    forceSimdTarget(saved);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The full-depth picture of an 8-bit one: each sample x 257.
DeepImage deepOf(const Image& image) {
    DeepImage deep;
    reshapeDeepImage(deep, image.width, image.height, image.originX, image.originY);
    deep.depth = 16;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) deep.samples[i] = static_cast<std::uint16_t>(image.pixels[i] * 257);
    return deep;
}

// The full-depth frame goes through the same resampling and warp as the 8-bit
// one: same size and reference point, and each sample within one byte step of
// the byte's x 257 (the sums are the same; only where they are cut differs).
TEST(ResampleRegistered, TheFullDepthFrameTakesTheSamePositionsAndRules) {
    std::mt19937 random(5);
    Image source = test::randomImage(61, 47, random);
    source.originX = 30;
    source.originY = 20;
    const DeepImage deep = deepOf(source);
    struct Case {
        float angle, shiftX, shiftY;
        RegisteredSampling sampling;
    };
    const Case cases[] = {{0.0f, 3.0f, -2.0f, RegisteredSampling::Bilinear},
                          {0.0f, 2.37f, -1.61f, RegisteredSampling::Cubic},
                          {0.04f, -1.3f, 0.8f, RegisteredSampling::Bilinear},
                          {-0.03f, 0.45f, 2.2f, RegisteredSampling::Cubic}};
    auto within = [](const std::uint8_t* bytes, const std::uint16_t* samples, int count, int slack) {
        for (int k = 0; k < count; ++k)
            if (std::abs(static_cast<int>(samples[k]) - 257 * bytes[k]) > slack) return false;
        return true;
    };
    for (const Case& c : cases) {
        Image out;
        DeepImage deepOut;
        resampleRegisteredInto(source.view(), c.angle, c.shiftX, c.shiftY, out, c.sampling);
        resampleRegisteredDeepInto(deep.view(), c.angle, c.shiftX, c.shiftY, deepOut, c.sampling);
        ASSERT_EQ(deepOut.width, out.width);
        ASSERT_EQ(deepOut.height, out.height);
        EXPECT_EQ(deepOut.originX, out.originX);
        EXPECT_EQ(deepOut.originY, out.originY);
        int far = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) far += !within(out.pixel(x, y), deepOut.pixel(x, y), 4, 257);
        EXPECT_EQ(far, 0) << c.angle << " " << c.shiftX;
    }
    // The block warp by a field of fractional shifts.
    BlockShiftField field{2, 2, {0.3f, -1.2f, 0.7f, 2.1f}, {-0.4f, 0.9f, 1.6f, -0.2f}, {0, 0, 0, 0}};
    Image warped;
    DeepImage deepWarped;
    deformImageInto(source.view(), field, 24, 24, warped);
    deformDeepImageInto(deep.view(), field, 24, 24, deepWarped);
    int far = 0;
    for (int y = 0; y < warped.height; ++y)
        for (int x = 0; x < warped.width; ++x) far += !within(warped.pixel(x, y), deepWarped.pixel(x, y), 4, 257);
    EXPECT_EQ(far, 0);
}

}  // namespace
}  // namespace qv
