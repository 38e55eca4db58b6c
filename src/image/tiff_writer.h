#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// A baseline TIFF of 16-bit RGB samples, uncompressed, little-endian, in one
// strip: `rgb` holds red, green, blue per pixel, rows from the top. The
// Software and DateTime tags carry `software` and `dateTime` ("YYYY:MM:DD
// HH:MM:SS"). Returns no bytes when the picture is empty or would not fit
// the format's 32-bit offsets.
std::vector<std::uint8_t> encodeTiffRgb16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          const std::string& software, const std::string& dateTime);

}  // namespace qv
