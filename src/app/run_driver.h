#pragma once
#include <string>
#include <vector>

#include "console/console.h"

namespace qv {

// A whole run of the program: `arguments` are the command-line arguments
// after the program's name. Returns the exit status: 0 after a normal end, 1
// after a fatal stop, 2 when the run ended but some output file could not be
// written.
int runQuorvanel(Console& console, const std::vector<std::string>& arguments);

}  // namespace qv
