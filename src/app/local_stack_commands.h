#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// The script commands of the local stack: SelectionLocale (a percentage of
// the frames kept in each cell of the block grid) and ReferenceComposee (how
// many of the sharpest frames make the reference); `word` is the command as
// the command table spells it. Echoes and stores its value; a bad value is
// refused by the run plan (app/run_plan.h), before anything is loaded.
void interpretLocalStackCommand(Console& console, RunSettings& settings, const std::string& word,
                                const std::vector<std::string>& arguments, int line);

// Both commands rank the frames by sharpness: without a Selection line they
// bring the ranking pass in keeping every frame (Selection 100 %), which
// also lets the sharpest frame stand for a missing reference.
void applyLocalStackSettings(RunSettings& settings);

}  // namespace qv
