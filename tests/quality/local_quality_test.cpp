// Frames ranked cell by cell: the sharp regions are found where they are.
#include <gtest/gtest.h>

#include "quality/local_quality.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A moon crop, its right half blurred (or its left half).
Image halfBlurred(const Image& picture, bool blurRight) {
    Image image = picture;
    for (int pass = 0; pass < 3; ++pass) {
        const Image before = image;
        for (int y = 1; y < image.height - 1; ++y)
            for (int x = 1; x < image.width - 1; ++x) {
                if ((x >= image.width / 2) != blurRight) continue;
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int j = -1; j <= 1; ++j)
                        for (int i = -1; i <= 1; ++i) sum += before.pixel(x + i, y + j)[c];
                    image.pixel(x, y)[c] = static_cast<std::uint8_t>(sum / 9);
                }
            }
    }
    return image;
}

TEST(LocalQuality, EachCellKeepsTheFrameThatIsSharpThere) {
    Image picture = test::cropImage(test::loadFixture("moon-photo-256x192.bmp"), 32, 32, 192, 128);
    for (std::size_t i = kCoverage; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    const LocalGrid grid = layoutLocalGrid(192, 128, 32);
    ASSERT_EQ(grid.columns, 6);
    ASSERT_EQ(grid.rows, 4);
    LocalQualities sharpLeft, sharpRight, shifted;
    measureLocalQualities(grid, picture.view(), halfBlurred(picture, true).view(), sharpLeft);
    measureLocalQualities(grid, picture.view(), halfBlurred(picture, false).view(), sharpRight);
    // The same sharp-left frame laid 40 pixels to the right: its first cells are not covered.
    Image moved = halfBlurred(picture, true);
    moved.originX -= 40;
    measureLocalQualities(grid, picture.view(), moved.view(), shifted);

    const LocalSelection selection = selectLocally({&sharpLeft, &sharpRight, &shifted}, grid.cells(), 34);
    ASSERT_EQ(selection.keptPerCell, 2);  // ceil(34 % of 3)
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r * grid.columns + c);
            // Left cells keep the sharp-left frame, right cells the sharp-right one.
            if (c < 2) { EXPECT_TRUE(selection.kept[0][cell]) << c << "," << r; }
            if (c >= 4) { EXPECT_TRUE(selection.kept[1][cell]) << c << "," << r; }
            if (c < 2) { EXPECT_GT(sharpLeft.quality[cell], 1.3f * sharpRight.quality[cell]); }
            if (c >= 4) { EXPECT_GT(sharpRight.quality[cell], 1.3f * sharpLeft.quality[cell]); }
            // A window the frame does not cover ranks after every covered one.
            EXPECT_EQ(shifted.covered[cell], c >= 2 ? 1 : 0) << c << "," << r;
            if (c < 2) { EXPECT_FALSE(selection.kept[2][cell]); }
        }
    EXPECT_EQ(selection.keptCells[0] + selection.keptCells[1] + selection.keptCells[2], 2 * grid.cells());
}

}  // namespace
}  // namespace qv
