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

Composite16Accumulator makeComposite16Accumulator(int width, int height) {
    Composite16Accumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    if (width > 0 && height > 0) {
        accumulator.sums.assign(static_cast<std::size_t>(width) * height * 3, 0);
        accumulator.weights.assign(static_cast<std::size_t>(width) * height, 0);
    }
    return accumulator;
}

namespace {

// Adds `registered` pixel by pixel where it lies on the sums; `add` adds one
// pixel to its three sums and its weight.
template <typename View, typename Add>
void accumulateRows(Composite16Accumulator& accumulator, ImageView reference, View registered, Add add) {
    const std::int64_t offsetX = static_cast<std::int64_t>(registered.originX) - reference.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(registered.originY) - reference.originY;
    const std::int64_t firstX = std::max<std::int64_t>(0, -offsetX);
    const std::int64_t endX = std::min<std::int64_t>(accumulator.width, registered.width - offsetX);
    if (firstX < endX) {
        for (int y = 0; y < accumulator.height; ++y) {
            const std::int64_t sy = y + offsetY;
            if (sy < 0 || sy >= registered.height) continue;
            const std::size_t at = static_cast<std::size_t>(y) * accumulator.width + static_cast<std::size_t>(firstX);
            std::uint64_t* sum = &accumulator.sums[at * 3];
            std::uint64_t* weight = &accumulator.weights[at];
            const auto* p = registered.pixel(static_cast<int>(firstX + offsetX), static_cast<int>(sy));
            for (std::int64_t x = firstX; x < endX; ++x, sum += 3, ++weight, p += 4) add(p, sum, *weight);
        }
    }
    ++accumulator.picturesAdded;
}

}  // namespace

void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, ImageView registered) {
    accumulateRows(accumulator, reference, registered,
                   [](const std::uint8_t* p, std::uint64_t* sum, std::uint64_t& weight) {
                       const std::uint32_t c = p[3];
                       for (int k = 0; k < 3; ++k) sum[k] += 257u * (c == 255 ? p[k] : c * p[k] / 255);
                       weight += 257u * c;
                   });
}

void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, DeepView registered) {
    accumulateRows(accumulator, reference, registered,
                   [](const std::uint16_t* p, std::uint64_t* sum, std::uint64_t& weight) {
                       const std::uint64_t c = p[3];
                       for (int k = 0; k < 3; ++k) sum[k] += c == kDeepFull ? p[k] : c * p[k] / kDeepFull;
                       weight += c;
                   });
}

std::vector<std::uint16_t> normalisedComposite16(const Composite16Accumulator& accumulator) {
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(accumulator.width) * accumulator.height * 3, 0);
    if (accumulator.weights.empty()) return rgb;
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

Composite16Files composite16Files(const std::string& base) { return {base + ".fit", base + ".tif"}; }

int writeComposite16(Console& console, const Composite16Accumulator& accumulator, const std::string& base,
                     std::time_t when) {
    const std::vector<std::uint16_t> rgb = normalisedComposite16(accumulator);
    const Composite16Files files = composite16Files(base);
    int failures = 0;
    if (!writeReported(console, files.fits,
                       encodeRgbFits16(rgb, accumulator.width, accumulator.height, accumulator.picturesAdded,
                                       formatTime(when, "%Y-%m-%dT%H:%M:%S"))))
        ++failures;
    if (!writeReported(console, files.tiff,
                       encodeTiffRgb16(rgb, accumulator.width, accumulator.height, softwareName(),
                                       formatTime(when, "%Y:%m:%d %H:%M:%S"))))
        ++failures;
    return failures;
}

}  // namespace qv
