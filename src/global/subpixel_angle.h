#pragma once
#include "image/image.h"

namespace qv {

// Angle and shift refined together for a frame turned by about `angle`
// (radians) from the reference: Gauss-Newton on three parameters over the
// window of refineSubpixel (half the reference's width and height around its
// reference point), the same grey plane, cubic samples and symmetric
// gradients, the angle's column of the Jacobian being the gradient turned a
// quarter and weighted by the position, -gx (v + dy) + gy (u + dx).
//
// The scan the start comes from may be a degree or two off, which moves the
// window's edges by more than the gradients can see at full size: the
// refinement starts on copies reduced by four and by two (means of 2 x 2
// pixels, where those moves are under a pixel), and each size starts from
// the one before. At full size the shift is bounded like the shift alone
// (one pixel on each axis from a whole-pixel centre that moves to the bound
// when a step reaches it, at most kMaxRecentring times), every step must
// lower the mean squared difference, and the fallbacks are the same: fewer
// than 64 valid samples, a singular or ill-conditioned normal matrix, or a
// step that is not finite leave the start (`measured` false when not even
// the start could be measured).
//
// Plain double-precision code, one thread, a fixed order: one form for every
// processor.
struct TurnedFit {
    double deltaX = 0.0;  // in the axes of the frame turned back, like DeltaX
    double deltaY = 0.0;
    double angle = 0.0;   // radians
    double residual = 0.0;  // mean squared difference at the result, at full size
    bool measured = false;
    bool reachedBound = false;  // a step reached the one-pixel bound
    int recentred = 0;          // times the bound's centre moved
};
TurnedFit refineAngleAndShift(ImageView current, ImageView reference, float angle, double startX, double startY,
                              int centreX, int centreY);

constexpr int kMaxRecentring = 12;

}  // namespace qv
