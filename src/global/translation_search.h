#pragma once
#include "console/console.h"
#include "global/global_result.h"
#include "global/global_settings.h"
#include "global/shift_list.h"
#include "image/image.h"
#include "match/shift_scan.h"

namespace qv {

// The reduction of the coarse translation phase.
constexpr float kCoarseReduction = 0.125f;

// The search of searchTranslation without its effects. `reducedReference`
// is the reference reduced to one eighth (scaleImage), made once per run.
GlobalResult findTranslation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                             ImageView reducedReference, ImageView current,
                             const SubpixelReference* subpixelReference = nullptr,
                             SubpixelBuffers* subpixelBuffers = nullptr);

// Registration without a range of angles: a coarse shift search on copies
// reduced to one eighth over the settings' whole range, then searchRotation
// at full size over a range narrowed around the coarse result.
void searchTranslation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                       ImageView reference, Image& current);

// Phase 1 of searchTranslation: the settings' range in reduced pixels, from
// the lower bounds scaled by 1/8 and truncated toward zero, by 1, while not
// above the upper bounds scaled by 1/8.
ShiftRange coarseShiftRange(const GlobalSearchSettings& settings);

// Phase 2: the settings with their shift range replaced by one reduced pixel
// and two full pixels around the coarse result (8 cx - 10 .. 8 cx + 10).
GlobalSearchSettings narrowedSettings(const GlobalSearchSettings& settings, int coarseX, int coarseY);

}  // namespace qv
