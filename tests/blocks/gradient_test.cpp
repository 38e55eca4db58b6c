/*
 * Checks gradientImage, which rewrites each pixel in place. Byte 0 becomes the truncated mean of
 * blue, green and red. At interior pixels byte 1 becomes half the left-minus-right grey difference
 * plus 128, and byte 2 half the above-minus-below difference plus 128. Border pixels keep their
 * green and red, and every alpha is left alone.
 */
#include <gtest/gtest.h>

#include "blocks/gradient.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(Gradient, GreyLevelsAndHalvedDifferences) {
    // Grey levels 0 10 13 / 4 9 3 / 7 7 250 through blue = green = red.
    const int grey[3][3] = {{0, 10, 13}, {4, 9, 3}, {7, 7, 250}};
    Image image = makeImage(3, 3, 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(grey[y][x]);
            p[3] = static_cast<std::uint8_t>(x + y);
        }
    image.pixel(0, 0)[0] = 2;  // (2 + 0 + 0) / 3 = 0
    image.pixel(2, 0)[1] = 77;  // border: keeps green 77 in byte 1
    gradientImage(image);
    EXPECT_EQ(image.pixel(0, 0)[0], 0);
    // The grey of (2, 0) is taken from its own changed green: (13 + 77 + 13) / 3 = 34.
    EXPECT_EQ(image.pixel(2, 0)[0], (13 + 77 + 13) / 3);
    EXPECT_EQ(image.pixel(2, 0)[1], 77);
    EXPECT_EQ(image.pixel(2, 0)[2], 13);
    // Centre: (4 - 3) / 2 + 128 = 128, (10 - 7) / 2 + 128 = 129.
    EXPECT_EQ(image.pixel(1, 1)[0], 9);
    EXPECT_EQ(image.pixel(1, 1)[1], 128);
    EXPECT_EQ(image.pixel(1, 1)[2], 129);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(x, y)[3], x + y);
}

TEST(Gradient, NegativeHalvesTruncateTowardZeroAndUniformAreasGive128) {
    Image image = makeImage(5, 3, 0, 0);
    const int row[5] = {100, 10, 100, 13, 100};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.pixel(x, y)[0] = image.pixel(x, y)[1] = image.pixel(x, y)[2] =
                                        static_cast<std::uint8_t>(row[x]);
    gradientImage(image);
    // C++ division truncates toward zero, so (10 - 13) / 2 is -1, not -2.
    EXPECT_EQ(image.pixel(2, 1)[1], (10 - 13) / 2 + 128);  // -1 + 128
    EXPECT_EQ(image.pixel(2, 1)[1], 127);
    EXPECT_EQ(image.pixel(1, 1)[1], 128);  // 100 - 100
    EXPECT_EQ(image.pixel(1, 1)[2], 128);  // same grey above and below
}

}  // namespace
}  // namespace qv
