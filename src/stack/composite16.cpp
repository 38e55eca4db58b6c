#include "stack/composite16.h"

#include <algorithm>

#include "console/version.h"
#include "image/file_output.h"
#include "image/tiff_writer.h"

namespace qv {

std::string softwareName() { return std::string("Quorvanel ") + kVersion; }

namespace {

constexpr std::size_t kFitsBlock = 2880;

// A fixed-format card: the keyword in columns 1-8, "= " in 9-10, then the
// value (numbers and T right-justified to column 30, texts quoted from column
// 11), an optional comment after " / ", blanks to column 80.
void putCard(std::vector<std::uint8_t>& out, const std::string& keyword, const std::string& value,
             const std::string& comment) {
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= " + value;
    if (!comment.empty()) card += " / " + comment;
    card.resize(80, ' ');
    out.insert(out.end(), card.begin(), card.end());
}

std::string rightJustified(const std::string& text) {
    return text.size() >= 20 ? text : std::string(20 - text.size(), ' ') + text;
}

void putCard(std::vector<std::uint8_t>& out, const char* keyword, long value, const char* comment) {
    putCard(out, keyword, rightJustified(std::to_string(value)), comment);
}

void putTextCard(std::vector<std::uint8_t>& out, const char* keyword, const std::string& text, const char* comment) {
    // At least eight characters between the quotes, the closing quote in column 30 or beyond.
    std::string quoted = text;
    quoted.resize(std::max<std::size_t>(text.size(), 8), ' ');
    quoted = "'" + quoted + "'";
    quoted.resize(std::max<std::size_t>(quoted.size(), 20), ' ');
    putCard(out, keyword, quoted, comment);
}

std::string formatTime(std::time_t when, const char* format) {
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&when)) std::strftime(text, sizeof text, format, utc);
    return text;
}

bool writeReported(Console& console, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    console.print("Sauvegarde du compositage 16 bits %s", path.c_str());
    if (!bytes.empty() && writeWholeFile(path, bytes)) {
        console.print(" FIN\n");
        return true;
    }
    console.print("\nErreur : impossible d'ecrire le fichier %s\n", path.c_str());
    return false;
}

}  // namespace

std::vector<std::uint16_t> normalisedComposite16(const CompositeAccumulator& accumulator) {
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(accumulator.width) * accumulator.height * 3, 0);
    if (!accumulator.hasWeights()) return rgb;
    std::uint16_t* out = rgb.data();
    for (int y = 0; y < accumulator.height; ++y) {
        for (int x = 0; x < accumulator.width; ++x, out += 3) {
            const std::uint64_t weight = accumulator.weight(x, y);
            if (weight == 0) continue;
            // Each frame adds at most its coverage to a sum, so sum <= weight
            // and the value stays within 65535.
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t sum = accumulator.sum(x, y, 2 - k);
                out[k] = static_cast<std::uint16_t>((sum * 65535 + weight / 2) / weight);
            }
        }
    }
    return rgb;
}

std::vector<std::uint8_t> encodeRgbFits16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          int picturesCombined, const std::string& date) {
    std::vector<std::uint8_t> file;
    putCard(file, "SIMPLE", rightJustified("T"), "");
    putCard(file, "BITPIX", 16L, "16-bit integers");
    putCard(file, "NAXIS", 3L, "a cube of three colour planes");
    putCard(file, "NAXIS1", width, "width");
    putCard(file, "NAXIS2", height, "height");
    putCard(file, "NAXIS3", 3L, "red, green, blue");
    putCard(file, "BZERO", 32768L, "stored value + 32768 = 0..65535");
    putCard(file, "BSCALE", 1L, "");
    putTextCard(file, "DATE", date, "UTC date the file was written");
    putTextCard(file, "CREATOR", softwareName(), "software that wrote the file");
    putCard(file, "NCOMBINE", picturesCombined, "number of frames stacked");
    putTextCard(file, "CTYPE3", "RGB", "colour planes");
    file.insert(file.end(), {'E', 'N', 'D'});
    file.resize((file.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, ' ');

    for (int plane = 0; plane < 3; ++plane) {
        for (int y = height - 1; y >= 0; --y) {
            const std::uint16_t* in = &rgb[static_cast<std::size_t>(y) * width * 3 + plane];
            for (int x = 0; x < width; ++x, in += 3) {
                // value - 32768 as a 16-bit two's complement number: the top bit flipped.
                const std::uint16_t stored = static_cast<std::uint16_t>(*in ^ 0x8000u);
                file.push_back(static_cast<std::uint8_t>(stored >> 8));
                file.push_back(static_cast<std::uint8_t>(stored & 0xFF));
            }
        }
    }
    file.resize((file.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, 0);
    return file;
}

int writeComposite16(Console& console, const CompositeAccumulator& accumulator, const std::string& base,
                     std::time_t when) {
    const std::vector<std::uint16_t> rgb = normalisedComposite16(accumulator);
    int failures = 0;
    if (!writeReported(console, base + ".fit",
                       encodeRgbFits16(rgb, accumulator.width, accumulator.height, accumulator.picturesAdded,
                                       formatTime(when, "%Y-%m-%dT%H:%M:%S"))))
        ++failures;
    if (!writeReported(console, base + ".tif",
                       encodeTiffRgb16(rgb, accumulator.width, accumulator.height, softwareName(),
                                       formatTime(when, "%Y:%m:%d %H:%M:%S"))))
        ++failures;
    return failures;
}

}  // namespace qv
