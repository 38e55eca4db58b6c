#pragma once
#include "image/image.h"

namespace qv {

// A second estimate of a frame's shift that sees the whole of both pictures:
// phase correlation of their grey planes (blue + 2 green + 2 red, 0 where not
// fully covered), for checking a shift the window-based searches may have
// taken from a part of the object that holds little to match.
//
// `current` turned by `angle` (radians) about its reference point is laid
// on `reference` by the reference points; the result (deltaX, deltaY) is
// where the frame's content lies relative to the reference's, in the sense
// of DeltaX and DeltaY (the frame at origin + R(angle) (u + delta) shows the
// reference at origin + u). Both planes take a Hann window and are padded
// with zeros to powers of two; the peak of the normalised cross-power
// spectrum is refined by a parabola through its neighbours on each axis.
// `found` is false when either picture is flat. Plain double-precision code,
// one thread, a fixed order.
struct PhaseShift {
    double deltaX = 0.0;
    double deltaY = 0.0;
    bool found = false;
};
PhaseShift phaseCorrelate(ImageView current, ImageView reference, float angle);

}  // namespace qv
