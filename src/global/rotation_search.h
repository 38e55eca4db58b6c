#pragma once
#include "console/console.h"
#include "global/global_result.h"
#include "global/global_settings.h"
#include "global/shift_list.h"
#include "image/image.h"

namespace qv {

// The search of searchRotation without its effects: prints the progress and
// result lines (and the edge warning) on `console` and returns what it found;
// `current` is only read. Under Souspixel, `subpixelReference` (made once
// per reference, for `reference`) and `subpixelBuffers` (kept from frame to
// frame) spare the stage their making when given.
GlobalResult findRotation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                          ImageView current, const SubpixelReference* subpixelReference = nullptr,
                          SubpixelBuffers* subpixelBuffers = nullptr);

// Registers `current` on `reference` over the settings' angles and shifts:
// an angle scan in one-degree steps with a shift scan on a central window,
// trisection of the best angle when a range of angles is given, the result
// lines, one shift list line when the shift range is more than one point, and
// `current` replaced by its registered picture.
void searchRotation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                    ImageView reference, Image& current);

}  // namespace qv
