/*
 * Checks deformImage, which resamples a picture through a grid of per-cell shifts, against values
 * worked out by hand. An output pixel at x with shift s takes the source at x - s, blended
 * linearly between neighbours. The shift is interpolated between cell centres and held beyond the
 * outer ones. The cases cover a zero field, whole and half-pixel shifts, extrapolation past column
 * zero, interpolation between nodes, and byte-for-byte agreement of every SIMD target with the
 * plain loop; that last test switches the process-wide target and restores it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "blocks/deform.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Builds a columns x rows field in which every cell has the same shift and a zero error; the size
// product is taken in size_t.
BlockShiftField uniformField(int columns, int rows, float sx, float sy) {
    BlockShiftField field;
    field.columns = columns;
    field.rows = rows;
    field.shiftX.assign(static_cast<std::size_t>(columns) * rows, sx);
    field.shiftY.assign(static_cast<std::size_t>(columns) * rows, sy);
    field.error.assign(static_cast<std::size_t>(columns) * rows, 0.0f);
    return field;
}

TEST(Deform, AZeroFieldCopiesTheSource) {
    std::mt19937 random(12);
    Image source = test::randomImage(13, 9, random, true);
    source.originX = -3;
    source.originY = 20;
    // Two cell sizes, each with a single node and with a 3x2 grid: with no shift the pixels come
    // back unchanged and the origin is carried over.
    for (int cell : {4, 5})
        for (const auto& [nx, ny] : {std::pair{1, 1}, std::pair{3, 2}}) {
            const Image out = deformImage(source.view(), uniformField(nx, ny, 0.0f, 0.0f), cell, cell);
            EXPECT_EQ(out.pixels, source.pixels);
            EXPECT_EQ(out.originX, -3);
            EXPECT_EQ(out.originY, 20);
        }
}

TEST(Deform, WholeAndHalfPixelShifts) {
    std::mt19937 random(13);
    const Image source = test::randomImage(10, 6, random);
    const Image one = deformImage(source.view(), uniformField(2, 2, 1.0f, 0.0f), 4, 4);
    const Image half = deformImage(source.view(), uniformField(2, 2, 0.5f, 0.0f), 4, 4);
    for (int y = 0; y < 6; ++y) {
        // A shift of +1 leaves column 0 with no source pixel, so all four of its bytes, alpha
        // included, are zero.
        EXPECT_EQ(std::memcmp(one.pixel(0, y), "\0\0\0\0", 4), 0);
        for (int x = 1; x < 10; ++x) {
            EXPECT_EQ(std::memcmp(one.pixel(x, y), source.pixel(x - 1, y), 4), 0) << x << "," << y;
            for (int c = 0; c < 4; ++c) {
                // Off the last row a half shift averages source x-1 and x and truncates, e.g. 100
                // and 51 give 75; on row 5 the test expects the x-1 value alone.
                const int expected = y == 5 ? source.pixel(x - 1, y)[c]
                                            : static_cast<int>(source.pixel(x - 1, y)[c] * 0.5 + source.pixel(x, y)[c] * 0.5);
                EXPECT_EQ(half.pixel(x, y)[c], expected) << x << "," << y;
            }
        }
    }
}

TEST(Deform, AQuarterShiftExtrapolatesAtColumnZero) {
    Image source = makeImage(4, 3, 0, 0);
    for (int y = 0; y < 3; ++y) {
        std::memcpy(source.pixel(0, y), "\xFA\x00\x00\xFF", 4);  // blue 250
        std::memcpy(source.pixel(1, y), "\xC8\x00\x00\xFF", 4);  // blue 200
    }
    const Image out = deformImage(source.view(), uniformField(1, 1, 0.25f, 0.0f), 4, 4);
    // Column 0 samples x = -0.25, extrapolated from columns 0 and 1: 250 + 0.25 * (250 - 200).
    EXPECT_EQ(out.pixel(0, 0)[0], 255);  // 262.5, clamped
    EXPECT_EQ(out.pixel(0, 0)[3], 255);
}

TEST(Deform, NodeCentresOfTheGrid) {
    // A ramp of 10 per column shows the shift each output column takes.
    Image source = makeImage(16, 2, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) {
            source.pixel(x, y)[0] = static_cast<std::uint8_t>(10 * x);
            source.pixel(x, y)[3] = 255;
        }
    BlockShiftField field = uniformField(3, 1, 0.0f, 0.0f);
    field.shiftX = {0.0f, 2.0f, 4.0f};  // nodes at x = 2, 6, 10
    const Image out = deformImage(source.view(), field, 4, 4);
    // Outside the first and last nodes their shifts are held; between them, e.g. x = 4 is halfway
    // from 2 to 6, so shift 1, source 3, value 30, and x = 11 keeps shift 4, source 7, value 70.
    const int expected[16] = {0, 10, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80, 90, 100, 110};
    for (int x = 0; x < 16; ++x) EXPECT_EQ(out.pixel(x, 0)[0], expected[x]) << x;
    // One block column: every output column takes its shift.
    BlockShiftField single = uniformField(1, 1, 2.0f, 0.0f);
    const Image held = deformImage(source.view(), single, 4, 4);
    // Columns 0 and 1 would sample left of the picture, so only x >= 2 is checked.
    for (int x = 2; x < 16; ++x) EXPECT_EQ(held.pixel(x, 0)[0], 10 * (x - 2)) << x;
}

// Every target forms the same positions as the plain loop, so writes the same
// bytes: random fields of fractional shifts (some far outside the picture)
// over random pictures and cell sizes.
TEST(Deform, EveryTargetWritesThePlainBytes) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> size(1, 70), cell(1, 19), coin(0, 9);
    std::uniform_real_distribution<float> shift(-6.0f, 6.0f), far(-5000.0f, 5000.0f);
    // The SIMD target is global state, so it is restored after the trials.
    const SimdTarget saved = activeSimdTarget();
    for (int trial = 0; trial < 60; ++trial) {
        const Image source = test::randomImage(size(random), size(random), random, trial % 3 == 0);
        const int cellWidth = cell(random), cellHeight = cell(random);
        // max(1, ...) keeps at least one node when a cell is larger than the picture.
        BlockShiftField field = uniformField(std::max(1, source.width / cellWidth),
                                             std::max(1, source.height / cellHeight), 0.0f, 0.0f);
        for (std::size_t i = 0; i < field.shiftX.size(); ++i) {
            field.shiftX[i] = coin(random) == 0 ? far(random) : shift(random);
            field.shiftY[i] = coin(random) == 0 ? far(random) : shift(random);
        }
        forceSimdTarget(SimdTarget::Plain);
        const Image plain = deformImage(source.view(), field, cellWidth, cellHeight);
        for (const SimdTarget target : supportedSimdTargets()) {
            forceSimdTarget(target);
            const Image out = deformImage(source.view(), field, cellWidth, cellHeight);
            EXPECT_TRUE(out.pixels == plain.pixels) << simdTargetName(target) << " trial " << trial;
        }
    }
    forceSimdTarget(saved);
}

}  // namespace
}  // namespace qv
