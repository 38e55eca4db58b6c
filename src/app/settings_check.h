#pragma once
#include <cstdint>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// Refuses, before any picture is loaded, the settings with which a search
// would never end or would run for days: a negative shift step, an angle
// beyond a full turn, a resolution that is negative, infinite or too fine
// for single-precision steps, a block step that is not positive or so fine
// that one axis would take more than 4096 shifts, a negative block
// half-width. Prints a message naming the setting and calls fatalStop.
void checkRunSettings(Console& console, const RunSettings& settings);

// Number of values a single-precision loop from `from` by `step` takes while
// not above `to`; limit + 1 when it would take more, or would stall.
std::int64_t floatLoopCount(float from, float to, float step, std::int64_t limit);

}  // namespace qv
