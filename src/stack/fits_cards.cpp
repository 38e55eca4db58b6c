/*
 * Builds FITS header cards into a byte vector. Every card goes through putFitsCard, which pads it
 * to 80 characters, and endFitsHeader closes the header by padding to a whole 2880-byte block.
 */
#include "stack/fits_cards.h"

#include <algorithm>

namespace qv {

// The keyword is cut or padded to 8 characters, and the card to 80, so a value or comment running
// past column 80 is cut off.
void putFitsCard(std::vector<std::uint8_t>& out, const std::string& keyword, const std::string& value,
                 const std::string& comment) {
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= " + value;
    if (!comment.empty()) card += " / " + comment;
    card.resize(80, ' ');
    out.insert(out.end(), card.begin(), card.end());
}

void putFitsValueCard(std::vector<std::uint8_t>& out, const char* keyword, const std::string& value,
                      const std::string& comment) {
    // A value shorter than 20 characters is padded on the left to end in column 30: 16 becomes 18
    // blanks and "16".
    putFitsCard(out, keyword, value.size() >= 20 ? value : std::string(20 - value.size(), ' ') + value, comment);
}

void putFitsNumberCard(std::vector<std::uint8_t>& out, const char* keyword, long value, const std::string& comment) {
    putFitsValueCard(out, keyword, std::to_string(value), comment);
}

void putFitsTextCard(std::vector<std::uint8_t>& out, const char* keyword, const std::string& text,
                     const std::string& comment) {
    // At least eight characters between the quotes, the closing quote in column 30 or beyond.
    std::string quoted = text;
    quoted.resize(std::max<std::size_t>(text.size(), 8), ' ');
    quoted = "'" + quoted + "'";
    // The quoted text is padded with blanks after the closing quote to at least 20 characters.
    quoted.resize(std::max<std::size_t>(quoted.size(), 20), ' ');
    putFitsCard(out, keyword, quoted, comment);
}

// END must be the last card; e.g. eight cards (640 bytes) plus END make 643 bytes, padded with
// blanks to 2880.
void endFitsHeader(std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {'E', 'N', 'D'});
    out.resize((out.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, ' ');
}

}  // namespace qv
