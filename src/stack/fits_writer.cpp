#include <cstdio>

#include "image/file_output.h"
#include "stack/composite.h"

namespace qv {
namespace {

constexpr std::size_t kFitsBlock = 2880;

// Keyword in columns 1-8, '=' in column 9, the value right-justified in
// columns 10-30, blanks to column 80.
void putCard(std::vector<std::uint8_t>& out, const char* keyword, const char* value) {
    char card[81];
    std::snprintf(card, sizeof card, "%-8s=%21s%50s", keyword, value, "");
    out.insert(out.end(), card, card + 80);
}

void putCard(std::vector<std::uint8_t>& out, const char* keyword, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    putCard(out, keyword, text);
}

}  // namespace

std::vector<std::uint8_t> encodeFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount) {
    const long scale = jobCount < 127 ? jobCount : 127;
    std::vector<std::uint8_t> file;
    putCard(file, "SIMPLE", "T");
    putCard(file, "BITPIX", 16);
    putCard(file, "NAXIS", 2);
    putCard(file, "NAXIS1", accumulator.width);
    putCard(file, "NAXIS2", accumulator.height);
    putCard(file, "MIPS-HI", scale * 256);
    putCard(file, "MIPS-LO", 0L);
    file.insert(file.end(), {'E', 'N', 'D'});
    file.resize(kFitsBlock, ' ');

    for (int y = accumulator.height - 1; y >= 0; --y) {
        for (int x = 0; x < accumulator.width; ++x) {
            const long value = jobCount > 0 ? accumulator.sum(x, y, plane) * scale / jobCount : 0;
            file.push_back(static_cast<std::uint8_t>(value / 256));
            file.push_back(static_cast<std::uint8_t>(value % 256));
        }
    }
    file.resize((file.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, 0);
    return file;
}

bool writeFitsPlane(Console& console, const std::string& path, const CompositeAccumulator& accumulator, int plane,
                    int jobCount) {
    if (writeWholeFile(path, encodeFitsPlane(accumulator, plane, jobCount))) return true;
    console.print("Erreur : impossible d'ecrire le fichier %s\n", path.c_str());
    return false;
}

}  // namespace qv
