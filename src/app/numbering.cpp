#include "app/numbering.h"

#include <cctype>

namespace qv {

int sequenceNumberWidth(const char* firstNumberText) {
    const char* p = firstNumberText;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+') ++p;
    // Only a zero followed by more digits is a leading zero; "0" alone is the number zero.
    if (p[0] != '0' || !std::isdigit(static_cast<unsigned char>(p[1]))) return 0;
    int width = 0;
    while (std::isdigit(static_cast<unsigned char>(p[width]))) ++width;
    return width;
}

std::string sequenceFileName(const std::string& stem, std::int64_t n, int width, const std::string& suffix) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return stem + (n < 0 ? "-" : "") + digits + suffix;
}

}  // namespace qv
