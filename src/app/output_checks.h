#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// Refuses, before any picture is loaded, outputs that would destroy data or
// could not be written at all: a result, composite, shift-list, table or
// report file that is the same file as the script, the reference, a source or
// another output (same path once normalised and links followed, or same file
// on disk), and a result, composite or report file whose folder does not
// exist. Prints a message naming both files (or the folder) and calls
// fatalStop. Devices such as /dev/null are not files that can be overwritten
// and are let through.
void checkRunOutputs(Console& console, const RunSettings& settings);

// Every file the run writes (shift list, quality list, results, composites,
// table, report), as the script names them: the run locks their folders.
std::vector<std::string> runOutputPaths(const RunSettings& settings);

}  // namespace qv
