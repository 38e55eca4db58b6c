#pragma once
#include <cstdint>
#include <string>

namespace qv {

// Width of the numbers of a numbered sequence, taken from how its first
// number is written: "0001" asks for four digits (frame_0001 ... frame_0300),
// while a number without leading zeros ("1", "0", "-3") asks for none.
int sequenceNumberWidth(const char* firstNumberText);

// stem + n written with at least `width` digits (zeros in front) + suffix.
// Width 0 writes n as it is: sequenceFileName("img", 7, 0, ".bmp") is "img7.bmp".
std::string sequenceFileName(const std::string& stem, std::int64_t n, int width, const std::string& suffix);

}  // namespace qv
