#pragma once
#include "image/image.h"

namespace qv {

// Angle and shift refined together for a frame turned by about `angle`
// (radians) from the reference: Gauss-Newton on three parameters over the
// window of refineSubpixel (refinementWindow below), the same grey plane, cubic samples and symmetric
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

// The window both refinements compare, as offsets from the reference's
// reference point, low[axis] to high[axis]: the whole reference less a
// one-pixel border for the gradients, so that an object whose detail lies
// along one axis in one part (the globe's bands, say) and along the other
// elsewhere (the limb, the rings' ends) is matched by all of it; clipped so
// that the frame, turned by the angle of cosine c and sine s and moved by
// (centreX, centreY) and a pixel more, still holds every sample and its
// taps: the set of samples then does not change as the shift moves, and
// with it the mean squared difference that every step must lower. False
// when less than 4 pixels a side are left.
bool refinementWindow(ImageView current, ImageView reference, double c, double s, int centreX, int centreY,
                      int low[2], int high[2]);

}  // namespace qv
