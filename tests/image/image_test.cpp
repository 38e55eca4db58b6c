/*
 * Checks the pixel buffer and the bilinear sampler. makeImage must give a zeroed buffer of four
 * bytes per pixel, packed row by row, that carries its reference point. copyImage must give a deep
 * copy, and movedBy must shift only the origin of a view over the same pixels. The Bilinear tests
 * pin each case of the sampling rule with worked numbers: whole positions copy a pixel, the last
 * column or row copies whole, positions down to -1 extrapolate and clamp to 0..255, and anything
 * further out gives four zero bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/bilinear.h"
#include "image/image.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Bytes are stored blue, green, red, then coverage in the fourth byte, which is the order every
// expected vector below follows.
void setPixel(Image& image, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t c) {
    std::uint8_t* p = image.pixel(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = c;
}

std::vector<std::uint8_t> sampled(const Image& image, float xs, float ys) {
    // The output is pre-filled with 0xAA, so a byte the sampler leaves unwritten shows up as a
    // mismatch instead of passing by luck.
    std::vector<std::uint8_t> out(4, 0xAA);
    sampleAt(image.view(), xs, ys, out.data());
    return out;
}

std::vector<std::uint8_t> pixelOf(const Image& image, int x, int y) {
    // The four bytes of one pixel, used as the expected result where the sampler must copy a pixel
    // whole.
    return {image.pixel(x, y), image.pixel(x, y) + 4};
}

TEST(Image, NewBuffersAreClearedAndAddressedRowByRow) {
    Image image = makeImage(3, 2, -4, 7);
    // 3 × 2 pixels × 4 bytes gives 24 bytes.
    ASSERT_EQ(image.pixels.size(), 24u);
    for (std::uint8_t byte : image.pixels) EXPECT_EQ(byte, 0);
    // Pixel (2, 1) lies (1 × 3 + 2) × 4 = 20 bytes in, so rows are packed with no padding between
    // them.
    EXPECT_EQ(image.pixel(2, 1) - image.pixels.data(), (1 * 3 + 2) * 4);
    EXPECT_EQ(image.originX, -4);
    EXPECT_EQ(image.originY, 7);
}

TEST(Image, CopyIsADeepCopyWithTheSameReferencePoint) {
    std::mt19937 random(1);
    Image source = test::randomImage(5, 3, random, true);
    source.originX = -2;
    source.originY = 40;
    const Image copy = copyImage(source.view());
    EXPECT_NE(copy.pixels.data(), source.pixels.data());
    EXPECT_EQ(copy.pixels, source.pixels);
    EXPECT_EQ(copy.width, 5);
    EXPECT_EQ(copy.height, 3);
    EXPECT_EQ(copy.originX, -2);
    EXPECT_EQ(copy.originY, 40);
}

TEST(Image, AMovedViewSharesThePixels) {
    Image image = makeImage(4, 4, 1, 2);
    // Origin (1, 2) moved by (-3, 5) becomes (-2, 7), while the pointer stays on the same buffer.
    const ImageView moved = image.view().movedBy(-3, 5);
    EXPECT_EQ(moved.pixels, image.pixels.data());
    EXPECT_EQ(moved.originX, -2);
    EXPECT_EQ(moved.originY, 7);
}

TEST(Bilinear, CasesOfTheRule) {
    Image image = makeImage(4, 5, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x)
            setPixel(image, x, y, static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(100 + x),
                     static_cast<std::uint8_t>(200 - y), 255);
    // Whole positions inside copy the pixel (the fraction weights only P(gx, gy)).
    EXPECT_EQ(sampled(image, 1.0f, 2.0f), pixelOf(image, 1, 2));
    // Half way between columns 1 and 2, row 3: bytes 13/23 -> 18, 101/102 -> 101.5 -> 101.
    EXPECT_EQ(sampled(image, 1.5f, 3.0f), (std::vector<std::uint8_t>{18, 101, 197, 255}));
    // Last column: copied whole even with a fraction; (W - 1.5) still interpolates.
    EXPECT_EQ(sampled(image, 3.5f, 2.25f), pixelOf(image, 3, 2));
    // Between columns 2 and 3 on row 2: blue 22/32 gives 27, green 102/103 gives 102.5 truncated
    // to 102, and red 198 stays the same.
    EXPECT_EQ(sampled(image, 2.5f, 2.0f), (std::vector<std::uint8_t>{27, 102, 198, 255}));
    // Last row likewise.
    EXPECT_EQ(sampled(image, 1.5f, 4.5f), pixelOf(image, 1, 4));
    // (-0.5, 3) is not outside: column 0 with a negative fraction extrapolates 3 and 13 -> -2, clamped to 0.
    EXPECT_EQ(sampled(image, -0.5f, 3.0f), (std::vector<std::uint8_t>{0, 99, 197, 255}));
    // -1 or less, or W and beyond, is outside: four zero bytes.
    EXPECT_EQ(sampled(image, -1.0f, 3.0f), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sampled(image, 4.0f, 0.0f), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sampled(image, 0.0f, -1.5f), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // A position far past W counts as outside like any other, not as an edge case.
    EXPECT_EQ(sampled(image, 1e30f, 0.0f), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Bilinear, CoverageIsInterpolatedLikeAColour) {
    Image image = makeImage(2, 2, 0, 0);
    setPixel(image, 0, 0, 0, 0, 0, 255);
    // Only one of the four corners has coverage 255, each corner weighs 0.25, so 63.75 truncates
    // to 63.
    EXPECT_EQ(sampled(image, 0.5f, 0.5f)[3], 63);  // 63.75 truncated
}

TEST(Bilinear, OneColumnOrOneRowAlwaysCopies) {
    std::mt19937 random(2);
    const Image column = test::randomImage(1, 6, random);
    const Image row = test::randomImage(6, 1, random);
    for (float t : {0.0f, 0.4f, 2.5f, 4.9f, 5.99f}) {
        // A single column or row has no neighbour to blend with, so the fraction is ignored and
        // the pixel at the truncated position is copied, up to t = 5.99 giving row 5.
        EXPECT_EQ(sampled(column, 0.3f, t), pixelOf(column, 0, static_cast<int>(t)));
        EXPECT_EQ(sampled(row, t, 0.7f), pixelOf(row, static_cast<int>(t), 0));
    }
}

TEST(Bilinear, ExtrapolationClampsToTheByteRange) {
    Image image = makeImage(3, 3, 0, 0);
    for (int y = 0; y < 3; ++y) {
        setPixel(image, 0, y, 250, 10, 0, 255);
        setPixel(image, 1, y, 200, 60, 0, 255);
    }
    std::uint8_t out[4];
    // Weights 1.25 and -0.25: 262.5 and -2.5 leave the byte range.
    sampleBilinear(image.view(), 0, 0, -0.25f, 0.0f, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    // Coverage is 255 in both columns, so 1.25 × 255 - 0.25 × 255 stays at 255.
    EXPECT_EQ(out[3], 255);
}

}  // namespace
}  // namespace qv
