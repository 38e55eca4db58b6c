// The local stack's blend: weights that meet without a seam and add up to
// whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "stack/composite.h"
#include "stack/composite16.h"
#include "stack/local_composite.h"

namespace qv {
namespace {

Image randomPicture(int width, int height, std::mt19937& random, bool partlyCovered) {
    Image image = makeImage(width, height, width / 2, height / 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(random());
    if (!partlyCovered)
        for (std::size_t i = kCoverage; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// Keeping every frame in every cell gives exactly the sums of the whole-frame
// stack, whatever the cell size and the coverage: the weights of a pixel add
// up to one whole frame.
TEST(LocalComposite, EveryFrameKeptEverywhereIsTheWholeFrameStack) {
    for (const int cell : {1, 5, 8, 13}) {
        std::mt19937 random(static_cast<unsigned>(cell));
        const Image reference = makeImage(37, 23, 18, 11);
        CompositeAccumulator whole = makeCompositeAccumulator(37, 23);
        Composite16Accumulator whole16 = makeComposite16Accumulator(37, 23);
        LocalAccumulator local = makeLocalAccumulator(37, 23, cell, true, true);
        const std::vector<std::uint8_t> everywhere(static_cast<std::size_t>(local.columns * local.rows), 1);
        for (int frame = 0; frame < 4; ++frame) {
            Image picture = randomPicture(37, 23, random, frame % 2 == 1);
            picture.originX += frame - 1;  // partly off the reference frame
            accumulateComposite(whole, reference.view(), picture.view());
            accumulateComposite16(whole16, reference.view(), picture.view());
            accumulateLocally(local, reference.view(), picture.view(), nullptr, everywhere);
            // At full depth: a deep picture of its own, laid elsewhere.
            DeepImage deep;
            reshapeDeepImage(deep, 30, 20, 12 + frame, 9);
            deep.depth = 12;
            for (std::uint16_t& sample : deep.samples) sample = static_cast<std::uint16_t>(random());
            const DeepView deepView = deep.view();
            accumulateComposite16(whole16, reference.view(), deepView);
            accumulateLocally(local, reference.view(), picture.view(), &deepView, everywhere);
            accumulateComposite(whole, reference.view(), picture.view());
        }
        const CompositeAccumulator back = localCompositeSums(local);
        const Composite16Accumulator back16 = localComposite16Sums(local);
        EXPECT_EQ(back.sums, whole.sums) << "cell " << cell;
        EXPECT_EQ(back16.sums, whole16.sums) << "cell " << cell;
        EXPECT_EQ(back16.weights, whole16.weights) << "cell " << cell;
        EXPECT_EQ(back.picturesAdded, 8);
    }
}

// The pixels locallyReadPixels names are all a picture gives the sums: the
// same picture with every other pixel zeroed adds the same, and some pixels
// are left out when some cells are not kept.
TEST(LocalComposite, OnlyThePixelsLocallyReadReachTheSums) {
    std::mt19937 random(71);
    std::uniform_int_distribution<int> keep(0, 3);
    for (const int cell : {1, 5, 8, 13}) {
        const Image reference = makeImage(37, 23, 18, 11);
        LocalAccumulator whole = makeLocalAccumulator(37, 23, cell, true, true);
        LocalAccumulator masked = makeLocalAccumulator(37, 23, cell, true, true);
        std::vector<std::uint8_t> kept(static_cast<std::size_t>(whole.columns * whole.rows));
        for (std::uint8_t& k : kept) k = keep(random) == 0;
        kept[0] = 0;
        const std::vector<std::uint8_t> read = locallyReadPixels(whole, kept);
        ASSERT_EQ(read.size(), 37u * 23u);
        EXPECT_LT(std::count(read.begin(), read.end(), 1), 37 * 23) << "cell " << cell;
        Image picture = randomPicture(37, 23, random, true);
        picture.originX += 2;  // partly off the reference frame
        DeepImage deep;
        reshapeDeepImage(deep, 37, 23, picture.originX, picture.originY);
        deep.depth = 12;
        for (std::uint16_t& sample : deep.samples) sample = static_cast<std::uint16_t>(random());
        Image zeroed = picture;
        DeepImage deepZeroed = deep;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                // Picture pixel (x, y) lies on reference pixel (x - 2, y).
                const int rx = x - 2;
                if (rx >= 0 && read[static_cast<std::size_t>(y) * 37 + rx]) continue;
                std::fill(zeroed.pixel(x, y), zeroed.pixel(x, y) + 4, std::uint8_t{0});
                std::fill(deepZeroed.pixel(x, y), deepZeroed.pixel(x, y) + 4, std::uint16_t{0});
            }
        const DeepView deepView = deep.view(), zeroedView = deepZeroed.view();
        accumulateLocally(whole, reference.view(), picture.view(), &deepView, kept);
        accumulateLocally(masked, reference.view(), zeroed.view(), &zeroedView, kept);
        EXPECT_EQ(masked.sums8, whole.sums8) << "cell " << cell;
        EXPECT_EQ(masked.sums16, whole.sums16) << "cell " << cell;
        EXPECT_EQ(masked.weights16, whole.weights16) << "cell " << cell;
    }
}

// A flat scene stays flat however the cells chose their frames, and two
// flat frames kept on either side meet in a ramp with no step larger than
// the ramp's slope.
TEST(LocalComposite, CellsKeptFromDifferentFramesMeetWithoutASeam) {
    const int width = 64, height = 24, cell = 8;
    const Image reference = makeImage(width, height, 0, 0);
    auto flat = [&](std::uint8_t value) {
        Image image = makeImage(width, height, 0, 0);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : value;
        return image;
    };
    LocalAccumulator sameScene = makeLocalAccumulator(width, height, cell, true, true);
    LocalAccumulator twoFrames = makeLocalAccumulator(width, height, cell, true, false);
    const int columns = sameScene.columns, rows = sameScene.rows;
    std::vector<std::uint8_t> left(static_cast<std::size_t>(columns * rows), 0), right = left;
    std::mt19937 random(3);
    std::vector<std::uint8_t> someCells = left, otherCells = left;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * columns + c);
            (c < columns / 2 ? left : right)[i] = 1;
            (random() % 2 ? someCells : otherCells)[i] = 1;
        }
    accumulateLocally(sameScene, reference.view(), flat(90).view(), nullptr, someCells);
    accumulateLocally(sameScene, reference.view(), flat(90).view(), nullptr, otherCells);
    accumulateLocally(twoFrames, reference.view(), flat(100).view(), nullptr, left);
    accumulateLocally(twoFrames, reference.view(), flat(200).view(), nullptr, right);
    const CompositeAccumulator flatBack = localCompositeSums(sameScene);
    const Composite16Accumulator flatBack16 = localComposite16Sums(sameScene);
    const CompositeAccumulator rampBack = localCompositeSums(twoFrames);
    for (int y = 0; y < height; ++y) {
        int previous = -1;
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(flatBack.sum(x, y, 1), 90u) << x << "," << y;
            ASSERT_EQ(flatBack16.sum(x, y, 1), 90u * 257u);
            ASSERT_EQ(flatBack16.weight(x, y), 255u * 257u);
            const int value = static_cast<int>(rampBack.sum(x, y, 1));
            if (x < cell * (columns / 2 - 1) + cell / 2) { EXPECT_EQ(value, 100) << x; }
            if (x >= cell * (columns / 2) + cell / 2) { EXPECT_EQ(value, 200) << x; }
            // 100 grey levels over one cell of 8 pixels: 12.5 a pixel.
            if (previous >= 0) { EXPECT_LE(std::abs(value - previous), 13) << x; }
            previous = value;
        }
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The sums of `local` (as localCompositeSums gives them) and of the 16-bit
// ones, read value by value whatever their width.
std::vector<std::uint64_t> valuesOf(const CompositeAccumulator& sums) {
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < static_cast<std::size_t>(sums.width) * sums.height * 3; ++i)
        values.push_back(sums.sumAt(i));
    return values;
}
std::vector<std::uint64_t> valuesOf(const Composite16Accumulator& sums) {
    std::vector<std::uint64_t> values;
    const std::size_t pixels = static_cast<std::size_t>(sums.width) * sums.height;
    for (std::size_t i = 0; i < pixels * 3; ++i) values.push_back(sums.sumAt(i));
    for (std::size_t i = 0; i < pixels; ++i) values.push_back(sums.weightAt(i));
    return values;
}

// Any grid the script accepts, up to the widest cell an int holds, gives the
// whole-frame stack when every frame is kept everywhere: the weights of a
// pixel stay bounded, so no sum wraps; and the sums sized for the frames a
// cell keeps hold the same values as the widest ones.
TEST(LocalComposite, NoGridWrapsTheSumsAndNarrowSumsHoldTheSameValues) {
    constexpr int kFrames = 3;
    for (const int cell : {7, 128, 129, 1000, 16777216, 2147483647}) {
        std::mt19937 random(static_cast<unsigned>(cell));
        const Image reference = makeImage(40, 30, 20, 15);
        CompositeAccumulator whole = makeCompositeAccumulator(40, 30);
        Composite16Accumulator whole16 = makeComposite16Accumulator(40, 30);
        LocalAccumulator wide = makeLocalAccumulator(40, 30, cell, true, true);
        LocalAccumulator narrow = makeLocalAccumulator(40, 30, cell, true, true, kFrames);
        EXPECT_LE(narrow.sumBytes8, 4) << cell;
        EXPECT_LE(narrow.sumBytes16, 6) << cell;
        const std::vector<std::uint8_t> everywhere(static_cast<std::size_t>(wide.columns * wide.rows), 1);
        for (int frame = 0; frame < kFrames; ++frame) {
            Image picture = randomPicture(40, 30, random, frame == 1);
            picture.originX += frame;
            accumulateComposite(whole, reference.view(), picture.view());
            accumulateComposite16(whole16, reference.view(), picture.view());
            accumulateLocally(wide, reference.view(), picture.view(), nullptr, everywhere);
            accumulateLocally(narrow, reference.view(), picture.view(), nullptr, everywhere);
        }
        EXPECT_EQ(valuesOf(localCompositeSums(wide)), valuesOf(whole)) << "cell " << cell;
        EXPECT_EQ(valuesOf(localComposite16Sums(wide)), valuesOf(whole16)) << "cell " << cell;
        EXPECT_EQ(valuesOf(localCompositeSums(narrow)), valuesOf(whole)) << "cell " << cell;
        EXPECT_EQ(valuesOf(takeLocalComposite16Sums(narrow)), valuesOf(whole16)) << "cell " << cell;
        EXPECT_TRUE(narrow.sums16.empty());
    }
}

// A frame kept by some cells but never added (unreadable at the second
// reading): those cells are the mean of the frames they received, scaled to
// the frames each cell keeps, so the 8-bit writer's one divisor holds; the
// cells that received every frame keep their sums.
TEST(LocalComposite, CellsThatLostAFrameAreTheMeanOfTheFramesTheyReceived) {
    const int width = 48, height = 16, cell = 8;
    const Image reference = makeImage(width, height, 0, 0);
    auto flat = [&](std::uint8_t value) {
        Image image = makeImage(width, height, 0, 0);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : value;
        return image;
    };
    LocalAccumulator local = makeLocalAccumulator(width, height, cell, true, false, 2);
    const std::vector<std::uint8_t> everywhere(static_cast<std::size_t>(local.columns * local.rows), 1);
    std::vector<std::uint8_t> left(everywhere.size(), 0);
    for (int r = 0; r < local.rows; ++r)
        for (int c = 0; c < local.columns / 2; ++c) left[static_cast<std::size_t>(r * local.columns + c)] = 1;
    // Two frames kept everywhere; the 60 one reached only the left cells,
    // the 100 one every cell: the right half lost its second frame.
    accumulateLocally(local, reference.view(), flat(100).view(), nullptr, everywhere);
    accumulateLocally(local, reference.view(), flat(60).view(), nullptr, left);
    const CompositeAccumulator sums = localCompositeSums(local);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = sums.sum(x, y, 0);
            // Left of the last left centre both frames; right of the first
            // right centre only the 100 one, counted twice.
            if (x < cell * (local.columns / 2 - 1) + cell / 2) { ASSERT_EQ(value, 160u) << x; }
            if (x >= cell * (local.columns / 2) + cell / 2) { ASSERT_EQ(value, 200u) << x; }
            ASSERT_GE(value, 160u) << x;
            ASSERT_LE(value, 200u) << x;
        }
}

}  // namespace
}  // namespace qv
