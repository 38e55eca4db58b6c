#pragma once
#include <string>

#include "console/console.h"

// The files a run writes under fixed names, and the one way an output that
// could not be written is told and counted.

namespace qv {

extern const char* const kShiftListPath;    // the shift list, every run
extern const char* const kQualityListPath;  // the quality list, with Selection

// Tells whether `path` was written: nothing when `written`, else the error
// line, after a line end when `breakLine` (a "Sauvegarde ..." line left
// open), and one more failure in `failures` when given. Returns `written`.
bool reportWrite(Console& console, const std::string& path, bool written, bool breakLine, int* failures = nullptr);

// The same for a file written line by line during the run (the shift list),
// told once when a line or its closing failed.
void reportLinesFailed(Console& console, const std::string& path, int& failures);

}  // namespace qv
