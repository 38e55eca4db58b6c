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

namespace {

// The header block, then the rows from the bottom up, two bytes a value
// (high first), then zeros to the end of the last block; row by row, so
// that a large plane is never held whole.
bool putFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount, const PieceWriter& put) {
    const long scale = jobCount < 127 ? jobCount : 127;
    std::vector<std::uint8_t> bytes;
    putCard(bytes, "SIMPLE", "T");
    putCard(bytes, "BITPIX", 16);
    putCard(bytes, "NAXIS", 2);
    putCard(bytes, "NAXIS1", accumulator.width);
    putCard(bytes, "NAXIS2", accumulator.height);
    putCard(bytes, "MIPS-HI", scale * 256);
    putCard(bytes, "MIPS-LO", 0L);
    bytes.insert(bytes.end(), {'E', 'N', 'D'});
    bytes.resize(kFitsBlock, ' ');
    if (!put(bytes.data(), bytes.size())) return false;

    bytes.resize(static_cast<std::size_t>(accumulator.width > 0 ? accumulator.width : 0) * 2);
    for (int y = accumulator.height - 1; y >= 0; --y) {
        std::uint8_t* out = bytes.data();
        for (int x = 0; x < accumulator.width; ++x, out += 2) {
            const long value = jobCount > 0 ? accumulator.sum(x, y, plane) * scale / jobCount : 0;
            out[0] = static_cast<std::uint8_t>(value / 256);
            out[1] = static_cast<std::uint8_t>(value % 256);
        }
        if (!put(bytes.data(), bytes.size())) return false;
    }
    const std::size_t data = static_cast<std::size_t>(accumulator.width > 0 ? accumulator.width : 0) *
                             static_cast<std::size_t>(accumulator.height > 0 ? accumulator.height : 0) * 2;
    bytes.assign((kFitsBlock - data % kFitsBlock) % kFitsBlock, 0);
    return put(bytes.data(), bytes.size());
}

}  // namespace

std::vector<std::uint8_t> encodeFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount) {
    std::vector<std::uint8_t> file;
    putFitsPlane(accumulator, plane, jobCount, [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    });
    return file;
}

bool writeFitsPlane(Console& console, const std::string& path, const CompositeAccumulator& accumulator, int plane,
                    int jobCount) {
    if (writeFileInPieces(path, [&](const PieceWriter& put) { return putFitsPlane(accumulator, plane, jobCount, put); }))
        return true;
    console.print("Erreur : impossible d'ecrire le fichier %s\n", path.c_str());
    return false;
}

}  // namespace qv
