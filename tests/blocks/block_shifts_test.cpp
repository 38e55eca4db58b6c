#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "blocks/block_grid.h"
#include "blocks/block_search.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "match/difference.h"
#include "match/shift_scan.h"
#include "support/test_support.h"

namespace qv {
namespace {

const char* const kRuler = "--------------------------------------------------\n";

BlockSettings blockSettings(int grid, int halfWidth, int maxShift, float step) {
    BlockSettings s;
    s.blockGridWidth = grid;
    s.blockSearchHalfWidth = halfWidth;
    s.blockShiftMinX = s.blockShiftMinY = -maxShift;
    s.blockShiftMaxX = s.blockShiftMaxY = maxShift;
    s.blockShiftStep = step;
    return s;
}

Image flatImage(int width, int height, std::uint8_t grey) {
    Image image = makeImage(width, height, width / 2, height / 2);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = grey;
        image.pixels[i + 3] = 255;
    }
    return image;
}

TEST(BlockGrid, CountsAndSkipEdges) {
    // W = 100, R = 4, b = 2: columns from 7 while below 93, every 10: 7, 17, ..., 87 -> 9.
    const BlockGrid grid = layoutBlockGrid(blockSettings(10, 4, 2, 1.0f), 100, 40);
    EXPECT_EQ(grid.firstX, 7);
    EXPECT_EQ(grid.columns, 9);
    EXPECT_EQ(grid.rows, 3);  // 7, 17, 27 below 33
    EXPECT_EQ(layoutBlockGrid(blockSettings(10, 4, 2, 1.0f), 14, 40).columns, 0);

    const BlockSettings s = blockSettings(10, 4, 2, 1.0f);
    Image current = makeImage(50, 50, 0, 0);
    Image reference = makeImage(20, 20, 0, 0);
    // x = 14: the window over the range ends at 14 + 4 + 2 = 20, the reference's width: accepted.
    EXPECT_FALSE(blockLeavesReference(s, 14, 10, current.view(), reference.view()));
    EXPECT_TRUE(blockLeavesReference(s, 15, 10, current.view(), reference.view()));
    // x = 5 starts at 5 - 4 - 2 = -1: skipped. Through the reference points the same block can fit.
    EXPECT_TRUE(blockLeavesReference(s, 5, 10, current.view(), reference.view()));
    reference.originX = 1;
    EXPECT_FALSE(blockLeavesReference(s, 5, 10, current.view(), reference.view()));
}

TEST(BlockSearch, TiesKeepTheFirstShiftWithXOutside) {
    // A bright dot in the current window; the reference has dots one down and one right,
    // so the shifts (0, 1) and (1, 0) match equally well and (0, 1) comes first.
    Image current = flatImage(21, 21, 50);
    Image reference = flatImage(21, 21, 50);
    current.pixel(10, 10)[0] = 250;
    reference.pixel(10, 11)[0] = 250;
    reference.pixel(11, 10)[0] = 250;
    float sx = 9, sy = 9;
    const float error = searchBlockInteger(blockSettings(8, 3, 2, 1.0f), current.view(), reference.view(), 10, 10, sx, sy);
    EXPECT_EQ(sx, 0.0f);
    EXPECT_EQ(sy, 1.0f);
    EXPECT_GT(error, 0.0f);
    // A uniform pair: every shift scores 0 and the first, (-2, -2), stays.
    searchBlockInteger(blockSettings(8, 3, 2, 1.0f), flatImage(21, 21, 9).view(), flatImage(21, 21, 9).view(), 10, 10, sx, sy);
    EXPECT_EQ(sx, -2.0f);
    EXPECT_EQ(sy, -2.0f);
    // With no shift to try the block keeps (0, 0) and reports 1e9.
    EXPECT_EQ(searchBlockInteger(blockSettings(8, 3, -1, 1.0f), current.view(), reference.view(), 10, 10, sx, sy), 1e9f);
    EXPECT_EQ(sx, 0.0f);
}

// Blocks whose window runs off the picture on any side: the part outside
// stays uncovered, as in a window made pixel by pixel.
TEST(BlockSearch, WindowsRunningOffThePictureAreUncoveredOutside) {
    std::mt19937 random(12);
    Image current = test::randomImage(19, 15, random, true);
    Image reference = test::randomImage(19, 15, random);
    current.originX = reference.originX = 9;
    current.originY = reference.originY = 7;
    const BlockSettings settings = blockSettings(8, 4, 2, 1.0f);
    const int r = settings.blockSearchHalfWidth, side = 2 * r + 1;
    for (const int x : {-5, 0, 2, 9, 16, 18, 23})
        for (const int y : {-5, 0, 3, 12, 14, 19}) {
            Image window = makeImage(side, side, current.originX - x + r, current.originY - y + r);
            for (int i = 0; i < side; ++i)
                for (int k = 0; k < side; ++k) {
                    const int sx = x + k - r, sy = y + i - r;
                    if (sx >= 0 && sx < current.width && sy >= 0 && sy < current.height)
                        std::memcpy(window.pixel(k, i), current.pixel(sx, sy), 4);
                }
            ScanBest expected{1e9f, 0, 0};
            scanShiftsPlain(window.view(), reference.view(), {-2, 2, -2, 2, 1, -1}, expected);
            float sx = 0, sy = 0;
            EXPECT_EQ(searchBlockInteger(settings, current.view(), reference.view(), x, y, sx, sy), expected.value)
                << x << "," << y;
            EXPECT_EQ(sx, static_cast<float>(expected.dx)) << x << "," << y;
            EXPECT_EQ(sy, static_cast<float>(expected.dy)) << x << "," << y;
        }
}

TEST(BlockSearch, BothSearchesFindAKnownShiftOfARealPicture) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 40, 30, 160, 120);
    // Content moved by (1.5, -1): reference content at p + (-1.5, 1) matches current content at p.
    Image current = test::renderFrame(picture, 40, 30, 160, 120, 1.5, -1.0, 0.0);
    reference.originX = current.originX = 80;
    reference.originY = current.originY = 60;
    int found = 0, blocks = 0;
    for (int y = 30; y <= 80; y += 25)
        for (int x = 30; x <= 120; x += 30) {
            float sx = 0, sy = 0;
            searchBlockSubpixel(blockSettings(16, 8, 3, 0.5f), current.view(), reference.view(), x, y, sx, sy);
            ++blocks;
            found += sx == -1.5f && sy == 1.0f;
            searchBlockInteger(blockSettings(16, 8, 3, 1.0f), current.view(), reference.view(), x, y, sx, sy);
            EXPECT_TRUE(sx == -1.0f || sx == -2.0f) << x << "," << y;
            EXPECT_EQ(sy, 1.0f) << x << "," << y;
        }
    EXPECT_GE(found, blocks - 1);
}

struct StageOutcome {
    std::string console;
    Image current;
    Image reference;
};

StageOutcome runStage(const BlockSettings& settings, Image current, Image reference) {
    test::CapturedConsole captured;
    computeBlockShifts(captured.console, settings, current, reference);
    return {captured.text(), std::move(current), std::move(reference)};
}

TEST(BlockStage, ConsoleLinesAndProgressMarks) {
    struct Case {
        int width, columns, marks;
    };
    // Width W with R = 2, b = 1, grid 4: columns from 4 while below W - 4.
    for (const Case c : {Case{9, 1, 1}, Case{45, 10, 46}, Case{8, 0, 0}}) {
        const StageOutcome outcome = runStage(blockSettings(4, 2, 1, 1.0f), flatImage(c.width, 12, 80), flatImage(c.width, 12, 80));
        EXPECT_EQ(outcome.console, "Ajustage par blocs\nCalcul du meilleur ajustage (" + std::to_string(c.columns) +
                                       " blocs en largeur 1 blocs en hauteur)\n" + kRuler + std::string(c.marks, '*') +
                                       "\nDeformation de l'image\n")
            << c.width;
    }
}

TEST(BlockStage, AnEmptyGridLeavesThePicturesAsTheyAre) {
    std::mt19937 random(14);
    const Image current = test::randomImage(30, 8, random);
    const Image reference = test::randomImage(30, 8, random);
    const StageOutcome outcome = runStage(blockSettings(4, 2, 1, 1.0f), current, reference);  // rows: 4 < 8 - 4 is false
    EXPECT_NE(outcome.console.find(" blocs en largeur 0 blocs en hauteur)\n"), std::string::npos);
    EXPECT_EQ(outcome.current.pixels, current.pixels);
    EXPECT_EQ(outcome.reference.pixels, reference.pixels);
}

TEST(BlockStage, BringsALocallyDistortedFrameCloserToTheReference) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 16, 16, 224, 160);
    reference.originX = 112;
    reference.originY = 80;
    // A smooth displacement of up to 3 px, as seeing gives.
    Image current = makeImage(224, 160, 112, 80);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 224; ++x) {
            const double ex = 2.0 * std::sin(x / 35.0) + 1.0 * std::cos(y / 29.0);
            const double ey = 2.0 * std::cos(x / 41.0 + y / 37.0);
            const Image pixel = test::renderFrame(picture, 16 + x, 16 + y, 1, 1, ex, ey, 0.0);
            std::copy(pixel.pixels.begin(), pixel.pixels.end(), current.pixel(x, y));
        }
    const std::vector<std::uint8_t> referenceBefore = reference.pixels;
    const float before = imageDifference(current.view(), reference.view());
    for (const float step : {1.0f, 0.5f}) {
        const StageOutcome outcome = runStage(blockSettings(16, 8, 3, step), current, reference);
        const float after = imageDifference(outcome.current.view(), reference.view());
        EXPECT_LT(after, before * 0.6f) << step << ": " << before << " -> " << after;
        EXPECT_EQ(outcome.reference.pixels, referenceBefore);
        EXPECT_EQ(outcome.current.width, 224);
        EXPECT_EQ(outcome.current.originX, 112);
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The stacking path's field (BlockSettings::refine) on a noisy frame of a
// smoothly displaced picture whose right part is flat: the blocks with
// structure come within a fraction of a pixel of the displacement, far
// closer than whole pixels can, and the flat blocks take the frame's mean
// shift instead of fitting the noise.
TEST(BlockStage, RefinedFieldFollowsTheDisplacementAndHoldsOnFlatParts) {
    Image picture = test::loadFixture("moon-photo-256x192.bmp");
    const int flatFrom = 16 + 150;  // picture columns from here on are flat
    for (int y = 0; y < picture.height; ++y)
        for (int x = flatFrom; x < picture.width; ++x) std::fill_n(picture.pixel(x, y), 3, std::uint8_t{90});
    Image reference = test::cropImage(picture, 16, 16, 224, 160);
    reference.originX = 112;
    reference.originY = 80;
    auto displacement = [](double x, double y, double& ex, double& ey) {
        ex = 0.8 + 0.9 * std::sin(x / 40.0);
        ey = -0.5 + 0.7 * std::cos(y / 33.0);
    };
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 4.0);
    Image current = makeImage(224, 160, 112, 80);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 224; ++x) {
            double ex = 0, ey = 0;
            displacement(x, y, ex, ey);
            const Image pixel = test::renderFrame(picture, 16 + x, 16 + y, 1, 1, ex, ey, 0.0);
            for (int ch = 0; ch < 3; ++ch)
                current.pixel(x, y)[ch] =
                    static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(pixel.pixels[ch] + noise(random), 0.0), 255.0)));
            current.pixel(x, y)[3] = 255;
        }
    const Image referenceGradient = referenceGradientPlanes(reference.view());
    std::ostringstream text;
    std::istringstream noInput;
    Console console(text, noInput);
    BlockSettings settings = blockSettings(16, 8, 3, 1.0f);
    const BlockGrid grid = layoutBlockGrid(settings, 224, 160);
    // The rms distance of a field's blocks to the displacement they answer (a
    // shift s shows the reference at p + s, the frame's content at p - e).
    auto measure = [&](bool refine, double& structuredRms, std::vector<double>& flatX, std::vector<double>& flatY) {
        settings.refine = refine;
        BlockBuffers buffers;
        EXPECT_TRUE(warpByBlocks(console, settings, current.view(), referenceGradient.view(), buffers));
        double squares = 0;
        int count = 0;
        for (int r = 0; r < buffers.field.rows; ++r)
            for (int c = 0; c < buffers.field.columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * buffers.field.columns + c;
                if (buffers.field.skipped(i)) continue;
                const int x = static_cast<int>(grid.firstX) + 16 * c, y = static_cast<int>(grid.firstY) + 16 * r;
                double ex = 0, ey = 0;
                displacement(x, y, ex, ey);
                if (16 + x + 8 + 3 < flatFrom) {
                    squares += std::pow(buffers.field.shiftX[i] + ex, 2) + std::pow(buffers.field.shiftY[i] + ey, 2);
                    ++count;
                } else if (16 + x - 8 - 3 > flatFrom) {
                    flatX.push_back(buffers.field.shiftX[i]);
                    flatY.push_back(buffers.field.shiftY[i]);
                }
            }
        ASSERT_GT(count, 40);
        structuredRms = std::sqrt(squares / count);
    };
    double whole = 0, refined = 0;
    std::vector<double> wholeFlatX, wholeFlatY, flatX, flatY;
    measure(false, whole, wholeFlatX, wholeFlatY);
    measure(true, refined, flatX, flatY);
    EXPECT_LT(refined, 0.25) << "whole pixels " << whole;
    EXPECT_LT(refined, 0.6 * whole);
    // The frame's mean shift is about (-0.8, 0.5): flat blocks stay near it.
    ASSERT_GE(flatX.size(), 10u);
    for (std::size_t k = 0; k < flatX.size(); ++k) {
        EXPECT_NEAR(flatX[k], -0.8, 0.4) << k;
        EXPECT_NEAR(flatY[k], 0.5, 0.4) << k;
    }
}

}  // namespace
}  // namespace qv
