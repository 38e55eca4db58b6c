/*
 * Checks that layOnCanvas copies a picture onto a frame-sized canvas, aligning the two by their
 * reference points, for picture sizes smaller and larger than the frame and offsets that put it
 * partly or wholly outside. Each canvas pixel must equal the picture pixel that alignment puts
 * there, or zero where none does. Stacking the canvas must also add the same composite sums as
 * stacking the picture directly.
 */
#include <gtest/gtest.h>

#include <random>

#include "image/canvas.h"
#include "stack/composite.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Every placement of a picture against the frame, borders and beyond: the
// canvas holds what the composite reads, pixel for pixel, and zeros elsewhere.
TEST(Canvas, LaysThePictureByTheReferencePoints) {
    std::mt19937 random(3);
    // The frame is 9x6 with reference point (4,2); the canvas takes its size and origin.
    const Image frame = makeImage(9, 6, 4, 2);
    for (int width : {1, 5, 9, 14})
        for (int height : {1, 6, 8})
            for (int dx = -16; dx <= 16; dx += 3)
                for (int dy = -9; dy <= 9; dy += 2) {
                    Image picture = test::randomImage(width, height, random, true);
                    picture.originX = 4 + dx;
                    picture.originY = 2 + dy;
                    const Image canvas = layOnCanvas(picture.view(), frame.view());
                    ASSERT_EQ(canvas.width, 9);
                    ASSERT_EQ(canvas.height, 6);
                    ASSERT_EQ(canvas.originX, 4);
                    ASSERT_EQ(canvas.originY, 2);
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < 9; ++x) {
                            // A picture origin 4 + dx against the frame's 4 maps canvas x to
                            // picture x + dx; with dx -16, canvas x 0 is picture x -16, outside,
                            // so zero.
                            const int sx = x + dx, sy = y + dy;
                            const bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
                            for (int c = 0; c < 4; ++c)
                                ASSERT_EQ(canvas.pixel(x, y)[c], inside ? picture.pixel(sx, sy)[c] : 0)
                                    << width << "x" << height << " " << dx << "," << dy << " at " << x << "," << y;
                        }
                    // Stacking the canvas or the picture gives the same sums.
                    CompositeAccumulator fromPicture = makeCompositeAccumulator(9, 6);
                    CompositeAccumulator fromCanvas = makeCompositeAccumulator(9, 6);
                    accumulateComposite(fromPicture, frame.view(), picture.view());
                    accumulateComposite(fromCanvas, frame.view(), canvas.view());
                    // Equal sums show that the canvas's zero pixels add nothing the picture's
                    // absence would not.
                    ASSERT_EQ(fromPicture.sums, fromCanvas.sums);
                }
}

}  // namespace
}  // namespace qv
