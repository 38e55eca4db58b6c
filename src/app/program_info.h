#pragma once
#include <string>
#include <vector>

#include "console/console.h"

namespace qv {

// "--help" (or "-h") and "--version" (or "-V") as the first argument: prints a short
// usage or the version and returns true; the caller then ends with status 0
// without reading a script or waiting for Enter.
bool printProgramInfo(Console& console, const std::vector<std::string>& arguments);

}  // namespace qv
