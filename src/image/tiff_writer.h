#pragma once
#include <cstddef>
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

// The same file made piece by piece, for a picture never held whole: the
// bytes before the samples (empty when encodeTiffRgb16 would give no file),
// then the samples row after row from the top, each put by putTiffSamples.
// With a `description`, an ImageDescription tag carries it. With `channels`
// 1 the file is grey: one sample a pixel (black is zero).
std::vector<std::uint8_t> tiffRgb16Header(int width, int height, const std::string& software,
                                          const std::string& dateTime, const std::string& description = "",
                                          int channels = 3);
// `count` samples as the file holds them, two bytes each (low first).
void putTiffSamples(const std::uint16_t* samples, std::size_t count, std::uint8_t* out);

}  // namespace qv
