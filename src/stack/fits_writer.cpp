/*
 * Writes one colour plane of an 8-bit composite accumulator as a 16-bit FITS image, into memory
 * (encodeFitsPlane) or to a file (writeFitsPlane). Both hand a piece sink to putFitsPlane, which
 * emits the header, the rows and the padding in that order and stops at the first piece the sink
 * refuses. Each value is the sum scaled by min(jobCount, 127) / jobCount, and MIPS-HI records that
 * scale times 256.
 */
#include "stack/fits_writer.h"

#include "console/output_files.h"
#include "image/file_output.h"
#include "stack/fits_cards.h"

namespace qv {
namespace {

// The header block, then the rows from the bottom up, two bytes a value
// (high first), then zeros to the end of the last block; row by row, so
// that a large plane is never held whole.
bool putFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount, const PieceWriter& put) {
    // With 200 frames the scale is 127, so a sum of 25500 is written as 25500 x 127 / 200 = 16192;
    // with 127 or fewer frames the sum is written unchanged.
    const long scale = jobCount < 127 ? jobCount : 127;
    std::vector<std::uint8_t> bytes;
    putFitsValueCard(bytes, "SIMPLE", "T");
    putFitsNumberCard(bytes, "BITPIX", 16);
    putFitsNumberCard(bytes, "NAXIS", 2);
    putFitsNumberCard(bytes, "NAXIS1", accumulator.width);
    putFitsNumberCard(bytes, "NAXIS2", accumulator.height);
    putFitsNumberCard(bytes, "MIPS-HI", scale * 256);
    putFitsNumberCard(bytes, "MIPS-LO", 0L);
    endFitsHeader(bytes);
    if (!put(bytes.data(), bytes.size())) return false;

    // One row buffer of width x 2 bytes is reused for every row.
    bytes.resize(static_cast<std::size_t>(accumulator.width > 0 ? accumulator.width : 0) * 2);
    for (int y = accumulator.height - 1; y >= 0; --y) {
        std::uint8_t* out = bytes.data();
        for (int x = 0; x < accumulator.width; ++x, out += 2) {
            // No frames gives zeros. 16192 is stored as 63 then 64 (63 x 256 + 64).
            const long value = jobCount > 0 ? accumulator.sum(x, y, plane) * scale / jobCount : 0;
            out[0] = static_cast<std::uint8_t>(value / 256);
            out[1] = static_cast<std::uint8_t>(value % 256);
        }
        if (!put(bytes.data(), bytes.size())) return false;
    }
    const std::size_t data = static_cast<std::size_t>(accumulator.width > 0 ? accumulator.width : 0) *
                             static_cast<std::size_t>(accumulator.height > 0 ? accumulator.height : 0) * 2;
    // The outer % gives no padding when the data ends on a block: 1440 data bytes get 1440 zeros,
    // 2880 get none.
    bytes.assign((kFitsBlock - data % kFitsBlock) % kFitsBlock, 0);
    return put(bytes.data(), bytes.size());
}

}  // namespace

std::vector<std::uint8_t> encodeFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount) {
    std::vector<std::uint8_t> file;
    // This sink always accepts, so the whole file is gathered in memory and putFitsPlane's result
    // can be ignored.
    putFitsPlane(accumulator, plane, jobCount, [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    });
    return file;
}

bool writeFitsPlane(Console& console, const std::string& path, const CompositeAccumulator& accumulator, int plane,
                    int jobCount) {
    return reportWrite(
        console, path,
        writeFileInPieces(path, [&](const PieceWriter& put) { return putFitsPlane(accumulator, plane, jobCount, put); }),
        false);
}

}  // namespace qv
