#pragma once
#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// Refuses, before any picture is loaded, the settings with which a search
// would never end: a negative shift step, an angle or resolution that is
// negative, infinite or too fine for single-precision steps, a block step
// that is not positive, a negative block half-width. Prints a message naming
// the setting and calls fatalStop.
void checkRunSettings(Console& console, const RunSettings& settings);

// True when a single-precision loop from `from` by `step` reaches past `to`:
// the accumulated value never stops growing before it gets there.
bool floatLoopEnds(float from, float to, float step);

}  // namespace qv
