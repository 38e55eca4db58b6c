#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The header cards of every FITS file the program writes: 80 characters
// each, in blocks of 2880 bytes.

namespace qv {

constexpr std::size_t kFitsBlock = 2880;

// A fixed-format card: the keyword in columns 1-8, "= " in 9-10, then the
// value (numbers and T right-justified to column 30, texts quoted from column
// 11), an optional comment after " / ", blanks to column 80.
void putFitsCard(std::vector<std::uint8_t>& out, const std::string& keyword, const std::string& value,
                 const std::string& comment = "");
// The same for a logical value written as is ("T") and for a number.
void putFitsValueCard(std::vector<std::uint8_t>& out, const char* keyword, const std::string& value,
                      const std::string& comment = "");
void putFitsNumberCard(std::vector<std::uint8_t>& out, const char* keyword, long value,
                       const std::string& comment = "");
// A text value, quoted, at least eight characters between the quotes.
void putFitsTextCard(std::vector<std::uint8_t>& out, const char* keyword, const std::string& text,
                     const std::string& comment = "");
// The END card and blanks to the end of the header's last block.
void endFitsHeader(std::vector<std::uint8_t>& out);

}  // namespace qv
