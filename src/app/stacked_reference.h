#pragma once
#include "app/run_settings.h"
#include "console/console.h"
#include "image/image.h"
#include "quality/selection.h"

namespace qv {

// ReferenceComposee: the `stackedReferenceCount` sharpest readable frames
// (fewer when fewer were readable) are registered on `reference` by the
// global search alone and averaged, each pixel by the coverage that reached
// it, rounded to the nearest; a pixel no frame reached keeps the reference's.
// The mean replaces `reference` (same size and reference point): one frame's
// noise and its own seeing distortion are averaged out of what every frame is
// then registered on. Prints one line saying how many frames made it.
void stackReference(Console& console, const RunSettings& settings, const FrameSelection& selection,
                    Image& reference);

}  // namespace qv
