// The area every stacked frame covers, and the composites cut to it.
#include <gtest/gtest.h>

#include "stack/composite_crop.h"

namespace qv {
namespace {

// Counts drawn as text: '#' a pixel every frame covered, '.' one some frame missed.
CoverageCount countsOf(const std::vector<std::string>& rows) {
    CoverageCount count = makeCoverageCount(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    count.frames = 2;
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) count.counts[y * rows[0].size() + x] = rows[y][x] == '#' ? 2 : 1;
    return count;
}

TEST(CompositeCrop, TheLargestRectangleEveryFrameCovered) {
    struct Case {
        std::vector<std::string> rows;
        CropRect expected;
    };
    const Case cases[] = {
        {{"####", "####"}, {0, 0, 4, 2}},
        {{"....", "....", "...."}, {0, 0, 0, 0}},
        // A turned frame's corners: the wide middle wins over the tall column.
        {{"..#..", ".###.", "#####", ".###.", "..#.."}, {1, 1, 3, 3}},
        // A cross whose two arms hold as many pixels: the one reaching higher.
        {{".##.", "####", "####", ".##."}, {1, 0, 2, 4}},
        // Two equal rectangles: the one nearer the top.
        {{"##..", "##..", "....", "..##", "..##"}, {0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        const CropRect got = commonArea(countsOf(c.rows));
        EXPECT_EQ(got.x, c.expected.x) << c.rows[0];
        EXPECT_EQ(got.y, c.expected.y) << c.rows[0];
        EXPECT_EQ(got.width, c.expected.width) << c.rows[0];
        EXPECT_EQ(got.height, c.expected.height) << c.rows[0];
    }
}

// A frame whose reference point lies at (5, 1) on a 6 x 4 reference with its point at (3, 2).
TEST(CompositeCrop, AFrameCountsWhereItsCoverageIsWhole) {
    Image reference = makeImage(6, 4, 3, 2);
    Image frame = makeImage(6, 4, 3 + 2, 2 - 1);
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    frame.pixel(4, 2)[3] = 128;  // partly covered: not whole
    CoverageCount count = makeCoverageCount(6, 4);
    countCoverage(count, reference.view(), frame.view());
    const CropRect area = commonArea(count);
    EXPECT_EQ(area.x, 0);
    EXPECT_EQ(area.y, 1);
    EXPECT_EQ(area.width, 4);
    EXPECT_EQ(area.height, 2);
    EXPECT_EQ(count.counts[3 * 6 + 2], 0u);  // the frame's pixel (4, 2) lies at (2, 3)
    EXPECT_EQ(count.counts[1 * 6 + 0], 1u);
    EXPECT_EQ(count.counts[0 * 6 + 0], 0u);  // above the frame
}

}  // namespace
}  // namespace qv
