#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "stack/composite.h"

namespace qv {

// The name and version written into the 16-bit composite files.
std::string softwareName();

// The coverage-normalised mean of an accumulator kept with its weights, in
// 16 bits per colour: red, green, blue per pixel, rows from the top. A value
// is sum x 65535 / weight rounded to the nearest integer (halves up), which
// maps the 0..255 mean of the frames that reached the pixel onto 0..65535 (a
// fully covered 255 gives 65535); 0 where no frame reached the pixel.
std::vector<std::uint16_t> normalisedComposite16(const CompositeAccumulator& accumulator);

// One FITS file holding the three colours as a cube: NAXIS3 = 3 planes, red,
// green and blue in that order, each with its bottom row first; 16-bit
// integers stored as value - 32768 with BZERO 32768, BSCALE 1. `date` is the
// DATE card's text, "YYYY-MM-DDThh:mm:ss" (UTC); NCOMBINE is
// `picturesCombined`.
std::vector<std::uint8_t> encodeRgbFits16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          int picturesCombined, const std::string& date);

// Writes base + ".fit" and base + ".tif" from the accumulator (which must
// hold weights), stamped with `when`. Returns the number of files that could
// not be written, each one reported on the console.
int writeComposite16(Console& console, const CompositeAccumulator& accumulator, const std::string& base,
                     std::time_t when);

}  // namespace qv
