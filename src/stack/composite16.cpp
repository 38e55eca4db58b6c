/*
 * Accumulates registered frames into a 16-bit colour composite and writes it out. Each frame adds
 * coverage-weighted colour sums and a coverage weight per reference pixel, from 8-bit or deep
 * views, kept in 3, 4 or 8 bytes a value and widened in place as more frames come. A pixel's mean
 * is its sum over its weight, scaled to 0..65535 by normalisedRow16. The same division feeds the
 * FITS, TIFF and PNG files and the 8-bit preview. An accumulator is made, each frame is
 * accumulated into it, and only then is anything written from it.
 */
#include "stack/composite16.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "console/output_files.h"
#include "console/version.h"
#include "image/file_output.h"
#include "image/png.h"
#include "image/tiff_writer.h"
#include "stack/composite_guard.h"
#include "stack/fits_cards.h"
#include "stack/packed_sums.h"

namespace qv {

// The name put in the CREATOR card of the FITS file, the TIFF header and the PNG Software text.
std::string softwareName() { return std::string("Quorvanel ") + kVersion; }

namespace {

// Formats `when` as UTC through strftime; the text stays empty when gmtime fails, and a format
// must fit 31 characters (both used here give 19).
std::string formatTime(std::time_t when, const char* format) {
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&when)) std::strftime(text, sizeof text, format, utc);
    return text;
}

// "Sauvegarde ..." before the file is made, then " FIN" or the error.
// `produce` is not called when `canWrite` is false.
bool writeReported(Console& console, const std::string& path, bool canWrite,
                   const std::function<bool(const PieceWriter&)>& produce) {
    console.print("Sauvegarde du compositage 16 bits %s", path.c_str());
    // Any failure returns before " FIN" is printed; what is shown then is left to reportWrite.
    if (!reportWrite(console, path, canWrite && writeFileInPieces(path, produce), true)) return false;
    console.print(" FIN\n");
    return true;
}

}  // namespace

namespace {

// Frames a sum or weight can take at each width before overflowing: a frame adds at most 65535 to
// each, so 3 bytes hold 0xFFFFFF / 0xFFFF = 256 frames and 4 bytes 65537, while 8 bytes are taken
// as unbounded.
std::int64_t composite16Capacity(int sumBytes) {
    if (sumBytes == 3) return 0xFFFFFF / 0xFFFF;      // 256
    if (sumBytes == 4) return 0xFFFFFFFFu / 0xFFFF;  // 65537
    return std::numeric_limits<std::int64_t>::max();
}

}  // namespace

// Example: 256 frames give 3, 257 give 4, 65538 give 8.
int composite16SumBytes(std::int64_t frames) {
    if (frames <= composite16Capacity(3)) return 3;
    if (frames <= composite16Capacity(4)) return 4;
    return 8;
}

Composite16Accumulator makeComposite16AccumulatorOfWidth(int width, int height, int sumBytes) {
    Composite16Accumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    // Any width other than 3 or 4 is taken as 8, so the vectors allocated always match sumBytes.
    accumulator.sumBytes = sumBytes == 3 || sumBytes == 4 ? sumBytes : 8;
    if (width > 0 && height > 0) {
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        if (accumulator.sumBytes == 3) {
            // Packed: three sums of three bytes (9 bytes) and one three-byte weight per pixel;
            // only the vectors of the chosen width are filled, the others stay empty, and a zero
            // or negative size leaves all of them empty.
            accumulator.sums24.assign(pixels * 9, 0);
            accumulator.weights24.assign(pixels * 3, 0);
        } else if (accumulator.sumBytes == 4) {
            accumulator.sums32.assign(pixels * 3, 0);
            accumulator.weights32.assign(pixels, 0);
        } else {
            accumulator.sums.assign(pixels * 3, 0);
            accumulator.weights.assign(pixels, 0);
        }
    }
    return accumulator;
}

Composite16Accumulator makeComposite16Accumulator(int width, int height) {
    return makeComposite16AccumulatorOfWidth(width, height, 8);
}

Composite16Accumulator makeComposite16Accumulator(int width, int height, int frames) {
    return makeComposite16AccumulatorOfWidth(width, height, composite16SumBytes(frames));
}

namespace {

// Moves the sums and weights into `sumBytes` bytes each, the same values.
void widenSums(Composite16Accumulator& accumulator, int sumBytes) {
    Composite16Accumulator wider = makeComposite16AccumulatorOfWidth(accumulator.width, accumulator.height, sumBytes);
    const std::size_t pixels = static_cast<std::size_t>(std::max(accumulator.width, 0)) *
                               static_cast<std::size_t>(std::max(accumulator.height, 0));
    for (std::size_t i = 0; i < pixels * 3; ++i) {
        // The target is 4 or 8 here: accumulateRows widens only once the frame count passes 256,
        // so composite16SumBytes never gives 3, and the cast to 32 bits loses nothing since the
        // old values fit a narrower width.
        if (wider.sumBytes == 4)
            wider.sums32[i] = static_cast<std::uint32_t>(accumulator.sumAt(i));
        else
            wider.sums[i] = accumulator.sumAt(i);
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        if (wider.sumBytes == 4)
            wider.weights32[i] = static_cast<std::uint32_t>(accumulator.weightAt(i));
        else
            wider.weights[i] = accumulator.weightAt(i);
    }
    wider.picturesAdded = accumulator.picturesAdded;
    // The old vectors are replaced wholesale, so pointers into the old sums do not survive a
    // widening.
    accumulator = std::move(wider);
}

inline void addTo(std::uint64_t* to, std::uint64_t v) { *to += v; }
// The 32-bit overload truncates the addition; the capacity check keeps the true sum within 32
// bits.
inline void addTo(std::uint32_t* to, std::uint64_t v) { *to += static_cast<std::uint32_t>(v); }

// Adds `registered` pixel by pixel where it lies on the sums, kept as `T`
// (bytes for sums packed in three bytes); `share(p, add)` gives what one
// pixel adds to its three sums and its weight.
template <typename T, typename View, typename Share>
void addRows(T* sums, T* weights, int width, int height, ImageView reference, View registered, Share share) {
    // One sum is three bytes when packed and one element otherwise, so a pixel's sums start at at
    // * 3 * unit and its weight at at * unit.
    constexpr std::size_t unit = sizeof(T) == 1 ? 3 : 1;  // the units of one sum
    const std::int64_t offsetX = static_cast<std::int64_t>(registered.originX) - reference.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(registered.originY) - reference.originY;
    // Sum column x reads registered column x + offsetX; example: a registered origin 2 less than
    // the reference's (offsetX = -2), registered width 10, width 8 give firstX 2 and endX min(8,
    // 12) = 8, so sum columns 2..7 take registered columns 0..5.
    const std::int64_t firstX = std::max<std::int64_t>(0, -offsetX);
    const std::int64_t endX = std::min<std::int64_t>(width, registered.width - offsetX);
    if (firstX >= endX) return;
    for (int y = 0; y < height; ++y) {
        const std::int64_t sy = y + offsetY;
        // Sum rows whose registered row lies outside the picture get nothing.
        if (sy < 0 || sy >= registered.height) continue;
        const std::size_t at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(firstX);
        T* sum = sums + at * 3 * unit;
        T* weight = weights + at * unit;
        // p steps four elements a pixel, three colours then coverage, whether the view holds bytes
        // or 16-bit values.
        const auto* p = registered.pixel(static_cast<int>(firstX + offsetX), static_cast<int>(sy));
        for (std::int64_t x = firstX; x < endX; ++x, sum += 3 * unit, weight += unit, p += 4) {
            // share fills add[0..2] with what goes to the blue, green and red sums, and add[3]
            // with the weight.
            std::uint64_t add[4];
            share(p, add);
            if constexpr (unit == 3) {
                // Each value is at most 65535 and each sum stays within 24 bits.
                addPacked24x3(sum, static_cast<std::uint32_t>(add[0]), static_cast<std::uint32_t>(add[1]),
                              static_cast<std::uint32_t>(add[2]));
                addPacked24(weight, static_cast<std::uint32_t>(add[3]));
            } else {
                for (int k = 0; k < 3; ++k) addTo(sum + k, add[k]);
                addTo(weight, add[3]);
            }
        }
    }
}

template <typename View, typename Share>
void accumulateRows(Composite16Accumulator& accumulator, ImageView reference, View registered, Share share) {
    // Widening comes before the new frame is counted, so the sums already have room when it is
    // added; picturesAdded grows even for an empty accumulator.
    if (accumulator.picturesAdded + std::int64_t{1} > composite16Capacity(accumulator.sumBytes))
        widenSums(accumulator, composite16SumBytes(accumulator.picturesAdded + std::int64_t{1}));
    ++accumulator.picturesAdded;
    if (accumulator.width <= 0 || accumulator.height <= 0) return;
    const int width = accumulator.width;
    const int height = accumulator.height;
    if (accumulator.sumBytes == 3)
        addRows(accumulator.sums24.data(), accumulator.weights24.data(), width, height, reference, registered, share);
    else if (accumulator.sumBytes == 4)
        addRows(accumulator.sums32.data(), accumulator.weights32.data(), width, height, reference, registered, share);
    else
        addRows(accumulator.sums.data(), accumulator.weights.data(), width, height, reference, registered, share);
}

}  // namespace

void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, ImageView registered) {
    // The colour weighted by coverage, truncated, times 257 so that 255 becomes 65535, and weight
    // 257 times the coverage; example: coverage 128 and colour 200 give 257 × (25600 / 255 = 100)
    // = 25700 and weight 32896.
    accumulateRows(accumulator, reference, registered, [](const std::uint8_t* p, std::uint64_t* add) {
        const std::uint32_t c = p[3];
        for (int k = 0; k < 3; ++k) add[k] = 257u * (c == 255 ? p[k] : c * p[k] / 255);
        add[3] = 257u * c;
    });
}

void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, DeepView registered) {
    // Deep values are already 16-bit: weighted by coverage over kDeepFull, and the weight is the
    // coverage itself.
    accumulateRows(accumulator, reference, registered, [](const std::uint16_t* p, std::uint64_t* add) {
        const std::uint64_t c = p[3];
        for (int k = 0; k < 3; ++k) add[k] = c == kDeepFull ? p[k] : c * p[k] / kDeepFull;
        add[3] = c;
    });
}

// Sum over weight scaled to 65535 and rounded to nearest, so partly covered pixels come back to
// full level and uncovered ones are black; example: 25700 and 32896 give (25700 × 65535 + 16448) /
// 32896 = 51199, against 51400 for the same colour fully covered, the loss from the truncation at
// 255. `out` must hold width × 3 values.
void normalisedRow16(const Composite16Accumulator& accumulator, int y, std::uint16_t* out) {
    const std::size_t first = static_cast<std::size_t>(y) * accumulator.width;
    for (int x = 0; x < accumulator.width; ++x, out += 3) {
        const std::uint64_t weight = accumulator.weightAt(first + x);
        if (weight == 0) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        // Each frame adds at most its coverage to a sum, so sum <= weight
        // and the value stays within 65535.
        for (int k = 0; k < 3; ++k) {
            // The sums are kept blue, green, red, and the output is red first, hence plane 2 - k.
            const std::uint64_t sum = accumulator.sumAt((first + x) * 3 + (2 - k));
            out[k] = static_cast<std::uint16_t>((sum * 65535 + weight / 2) / weight);
        }
    }
}

// Interleaved red, green, blue, top row first; a zero or negative size gives an empty vector and
// no row is made.
std::vector<std::uint16_t> normalisedComposite16(const Composite16Accumulator& accumulator) {
    const int width = std::max(accumulator.width, 0);
    const int height = std::max(accumulator.height, 0);
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
    if (rgb.empty()) return rgb;
    for (int y = 0; y < height; ++y) normalisedRow16(accumulator, y, &rgb[static_cast<std::size_t>(y) * width * 3]);
    return rgb;
}

// An 8-bit copy in the blue, green, red, opaque layout of Image, made through one reused row of
// normalised values.
Image composite16Preview(const Composite16Accumulator& accumulator) {
    Image picture = makeImage(accumulator.width, accumulator.height, 0, 0);
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(std::max(accumulator.width, 0)) * 3);
    for (int y = 0; y < accumulator.height; ++y) {
        normalisedRow16(accumulator, y, rgb.data());
        for (int x = 0; x < accumulator.width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            for (int k = 0; k < 3; ++k)  // red, green, blue into blue, green, red
                p[2 - k] = static_cast<std::uint8_t>((rgb[static_cast<std::size_t>(x) * 3 + k] * 255u + 32767u) / 65535u);
            p[3] = 255;
        }
    }
    return picture;
}

namespace {

// The header, then the three planes (red, green, blue), each with its bottom
// row first, then zeros to the end of the last block. `planeRow(y, k, out)`
// puts the `width` values of plane k (0 red, 1 green, 2 blue) of row y.
bool putRgbFits16(int width, int height, int picturesCombined, const std::string& date,
                  const std::function<void(int y, int k, std::uint16_t* out)>& planeRow, const PieceWriter& put,
                  int planes = 3) {
    std::vector<std::uint8_t> bytes;
    putFitsValueCard(bytes, "SIMPLE", "T");
    putFitsNumberCard(bytes, "BITPIX", 16L, "16-bit integers");
    if (planes == 1) {
        putFitsNumberCard(bytes, "NAXIS", 2L, "one grey plane");
        putFitsNumberCard(bytes, "NAXIS1", width, "width");
        putFitsNumberCard(bytes, "NAXIS2", height, "height");
    } else {
        putFitsNumberCard(bytes, "NAXIS", 3L, "a cube of three colour planes");
        putFitsNumberCard(bytes, "NAXIS1", width, "width");
        putFitsNumberCard(bytes, "NAXIS2", height, "height");
        putFitsNumberCard(bytes, "NAXIS3", 3L, "red, green, blue");
    }
    // BZERO 32768 lets unsigned 0..65535 live in the signed 16-bit integers FITS stores.
    putFitsNumberCard(bytes, "BZERO", 32768L, "stored value + 32768 = 0..65535");
    putFitsNumberCard(bytes, "BSCALE", 1L, "");
    putFitsTextCard(bytes, "DATE", date, "UTC date the file was written");
    putFitsTextCard(bytes, "CREATOR", softwareName(), "software that wrote the file");
    putFitsNumberCard(bytes, "NCOMBINE", picturesCombined, "number of frames stacked");
    if (planes != 1) putFitsTextCard(bytes, "CTYPE3", "RGB", "colour planes");
    endFitsHeader(bytes);
    // Stops at the first failed put, leaving what was already written; the caller counts the
    // failure.
    if (!put(bytes.data(), bytes.size())) return false;

    const std::size_t rowValues = static_cast<std::size_t>(std::max(width, 0));
    std::vector<std::uint16_t> values(rowValues);
    bytes.resize(rowValues * 2);
    std::uint64_t written = 0;
    for (int plane = 0; plane < planes; ++plane) {
        // With planes == 1 only plane 0 (red) is written, which for a mono capture carries the
        // grey.
        for (int y = height - 1; y >= 0; --y) {
            planeRow(y, plane, values.data());
            std::uint8_t* out = bytes.data();
            for (std::size_t x = 0; x < rowValues; ++x, out += 2) {
                // value - 32768 as a 16-bit two's complement number: the top bit flipped.
                const std::uint16_t stored = static_cast<std::uint16_t>(values[x] ^ 0x8000u);
                // High byte first, as FITS stores integers; example: 0 is stored as 0x8000 and
                // 65535 as 0x7FFF.
                out[0] = static_cast<std::uint8_t>(stored >> 8);
                out[1] = static_cast<std::uint8_t>(stored & 0xFF);
            }
            if (!put(bytes.data(), bytes.size())) return false;
            written += bytes.size();
        }
    }
    // Pads to a whole number of kFitsBlock blocks with zeros, counting the data bytes alone; an
    // exact fit adds nothing.
    bytes.assign(static_cast<std::size_t>((kFitsBlock - written % kFitsBlock) % kFitsBlock), 0);
    return put(bytes.data(), bytes.size());
}

}  // namespace

std::vector<std::uint8_t> encodeRgbFits16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          int picturesCombined, const std::string& date) {
    std::vector<std::uint8_t> file;
    // The writer only appends and returns true, so the result of putRgbFits16 is not needed; rgb
    // must hold width × height × 3 interleaved values.
    putRgbFits16(
        width, height, picturesCombined, date,
        [&](int y, int k, std::uint16_t* out) {
            // Plane k of row y is every third value from offset k of that row.
            const std::uint16_t* in = &rgb[static_cast<std::size_t>(y) * width * 3 + k];
            for (int x = 0; x < width; ++x, in += 3) out[x] = *in;
        },
        [&](const std::uint8_t* data, std::size_t size) {
            file.insert(file.end(), data, data + size);
            return true;
        });
    return file;
}

// `base` is used as given, not cut at a dot as compositeBaseName does.
Composite16Files composite16Files(const std::string& base) { return {base + ".fit", base + ".tif", base + ".png"}; }

int writeComposite16(Console& console, const Composite16Accumulator& accumulator, const std::string& base,
                     std::time_t when, bool mono) {
    const Composite16Files files = composite16Files(base);
    const int width = accumulator.width;
    const int height = accumulator.height;
    const std::size_t rowValues = static_cast<std::size_t>(std::max(width, 0)) * 3;
    std::vector<std::uint16_t> row(rowValues);
    int failures = 0;
    // One plane of a row: the mean of plane k (0 red) of each pixel.
    const auto planeRow = [&](int y, int k, std::uint16_t* out) {
        const std::size_t first = static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // The same division and rounding as normalisedRow16, so the three files hold the same
            // values; made per plane so the FITS needs no whole-picture buffer.
            const std::uint64_t weight = accumulator.weightAt(first + x);
            const std::uint64_t sum = accumulator.sumAt((first + x) * 3 + (2 - k));
            out[x] = weight == 0 ? 0 : static_cast<std::uint16_t>((sum * 65535 + weight / 2) / weight);
        }
    };
    // The FITS DATE card and the PNG Creation Time share this form; the TIFF takes the colon form
    // below.
    const std::string date = formatTime(when, "%Y-%m-%dT%H:%M:%S");
    // A composite without a frame never replaces a file already there.
    const auto kept = [&](const std::string& path) {
        if (!compositeFileKept(accumulator.picturesAdded, path)) return false;
        console.print("Attention : aucune image compositee, le fichier %s deja present est garde tel quel\n",
                      path.c_str());
        return true;
    };
    if (!kept(files.fits) && !writeReported(console, files.fits, true, [&](const PieceWriter& put) {
            return putRgbFits16(width, height, accumulator.picturesAdded, date, planeRow, put, mono ? 1 : 3);
        }))
        ++failures;
    const std::vector<std::uint8_t> tiffHeader =
        tiffRgb16Header(width, height, softwareName(), formatTime(when, "%Y:%m:%d %H:%M:%S"),
                        std::to_string(accumulator.picturesAdded) + " images empilees", mono ? 1 : 3);
    // No TIFF for an empty picture or one past the format's 32-bit offsets.
    if (!kept(files.tiff) && !writeReported(console, files.tiff, !tiffHeader.empty(), [&](const PieceWriter& put) {
            if (!put(tiffHeader.data(), tiffHeader.size())) return false;
            std::vector<std::uint8_t> bytes(rowValues * 2);
            // TIFF rows go top first, unlike the FITS planes.
            for (int y = 0; y < height; ++y) {
                normalisedRow16(accumulator, y, row.data());
                // A mono capture's three colours are equal: its grey is the first.
                if (mono)
                    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(x) * 3];
                // Compacting in place reads index 3x before index x is written, since x is never
                // more than 3x; only the first `width` values are then sent.
                const std::size_t values = mono ? static_cast<std::size_t>(width) : rowValues;
                putTiffSamples(row.data(), values, bytes.data());
                // Only values × 2 bytes of the row buffer go out, a third of it for a mono row.
                if (!put(bytes.data(), values * 2)) return false;
            }
            return true;
        }))
        ++failures;
    // The PNG is deflated whole: its rows are made once more, from the sums.
    std::vector<std::uint16_t> rgb;
    // rgb stays empty for an empty picture; the PNG is encoded even when its file is then kept.
    if (width > 0 && height > 0) rgb = normalisedComposite16(accumulator);
    // A mono capture's PNG is grey: the first of its three equal colours.
    if (mono)
        for (std::size_t i = 0; i < rgb.size() / 3; ++i) rgb[i] = rgb[i * 3];
    const std::vector<std::uint8_t> png =
        encodePng16(rgb.data(), width, height,
                    {{"Software", softwareName()},
                     {"Creation Time", date},
                     {"Comment", std::to_string(accumulator.picturesAdded) + " images empilees"}},
                    mono ? 1 : 3);
    // An empty encoding is reported as a file that could not be written.
    if (!kept(files.png) && !writeReported(console, files.png, !png.empty(), [&](const PieceWriter& put) {
            return put(png.data(), png.size());
        }))
        ++failures;
    // Counts 0 to 3, one for each file not written; kept files do not count.
    return failures;
}

}  // namespace qv
