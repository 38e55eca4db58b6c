#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "stack/composite.h"

// The composite's planes as 16-bit FITS files, one a colour.

namespace qv {

// One plane (0 blue, 1 green, 2 red) as a 16-bit FITS file, whole file bytes.
std::vector<std::uint8_t> encodeFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount);

// Writes one plane; false (with a message naming the file) when it could not.
bool writeFitsPlane(Console& console, const std::string& path, const CompositeAccumulator& accumulator, int plane,
                    int jobCount);

}  // namespace qv
