/*
 * Writes uncompressed 16-bit TIFF files in little-endian order, with one directory and the whole
 * picture as one strip. tiffRgb16Header builds everything before the samples: the header, a
 * directory whose tags rise in order, then the values too long for their entries, padded so the
 * samples start on an even offset. putTiffSamples writes the samples as little-endian pairs into
 * space the caller has sized; encodeTiffRgb16 does both for an RGB buffer. Every offset is
 * computed before any byte is written, so the directory can point forward at values laid out after
 * it.
 */
#include "image/tiff_writer.h"

#include <algorithm>
#include <limits>

namespace qv {
namespace {

// The TIFF field types this writer uses.
enum FieldType : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Little-endian, matching the "II" mark written in the header.
void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

// One directory entry. A value of up to four bytes sits in the entry itself,
// left-justified; a longer one is at `value`, an offset.
void putEntry(std::vector<std::uint8_t>& out, std::uint16_t tag, FieldType type, std::uint32_t count,
              std::uint32_t value) {
    putU16(out, tag);
    putU16(out, type);
    putU32(out, count);
    // A single SHORT fills the first two value bytes, then two zero bytes; everything else is one
    // 32-bit value, the number itself for one LONG and an offset otherwise.
    if (type == kShort && count == 1) {
        putU16(out, value);
        putU16(out, 0);
    } else {
        putU32(out, value);
    }
}

}  // namespace

std::vector<std::uint8_t> tiffRgb16Header(int width, int height, const std::string& software,
                                          const std::string& dateTime, const std::string& description,
                                          int channels) {
    std::vector<std::uint8_t> file;
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return file;
    const bool grey = channels == 1;
    // In 64 bits so width × height × channels cannot overflow.
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * channels;

    const bool described = !description.empty();
    // A description adds one entry, tag 270.
    const std::uint16_t kEntries = described ? 16 : 15;
    std::string descriptionText = description;
    // Padded to at least four characters and ended with a zero byte, so it takes at least 5 bytes
    // and always lies at an offset.
    descriptionText.resize(std::max<std::size_t>(descriptionText.size(), 4), ' ');
    descriptionText += '\0';
    // Both texts are longer than the four bytes an entry can hold.
    std::string softwareText = software;
    softwareText.resize(std::max<std::size_t>(softwareText.size(), 4), ' ');
    softwareText += '\0';
    std::string dateText = dateTime;
    // Cut or padded to 19 characters, then ended with a zero byte: always 20 bytes.
    dateText.resize(19, ' ');
    dateText += '\0';
    // Layout: header, directory, then the values too long for their entries,
    // then the samples on an even offset.
    const std::uint32_t directory = 8;
    // With 15 entries this is 8 + 2 + 180 + 4 = 194; the resolutions follow at 200 and 208 and the
    // software text at 216. A 10-character software text takes 11 bytes, putting the date at 227
    // and its end at 247, so samples start at 248.
    const std::uint32_t bitsPerSample = directory + 2 + kEntries * 12 + 4;
    const std::uint32_t xResolution = bitsPerSample + 6;
    const std::uint32_t yResolution = xResolution + 8;
    const std::uint32_t softwareAt = yResolution + 8;
    const std::uint32_t dateAt = softwareAt + static_cast<std::uint32_t>(softwareText.size());
    const std::uint32_t descriptionAt = dateAt + static_cast<std::uint32_t>(dateText.size());
    std::uint32_t dataAt = descriptionAt + (described ? static_cast<std::uint32_t>(descriptionText.size()) : 0);
    dataAt += dataAt % 2;
    const std::uint64_t dataBytes = samples * 2;
    // TIFF offsets are 32-bit, so a file whose samples would end beyond that gives an empty
    // vector.
    if (dataAt + dataBytes > std::numeric_limits<std::uint32_t>::max()) return file;

    // Only the part before the samples is built here; the caller appends dataBytes of samples
    // after it.
    file.reserve(dataAt);
    file.insert(file.end(), {'I', 'I'});
    putU16(file, 42);
    putU32(file, directory);

    // Tags in increasing order, as the format requires.
    putU16(file, kEntries);
    putEntry(file, 256, kLong, 1, static_cast<std::uint32_t>(width));    // ImageWidth
    putEntry(file, 257, kLong, 1, static_cast<std::uint32_t>(height));   // ImageLength
    if (grey)
        putEntry(file, 258, kShort, 1, 16);                              // BitsPerSample 16
    else
        putEntry(file, 258, kShort, 3, bitsPerSample);                   // BitsPerSample 16, 16, 16
    putEntry(file, 259, kShort, 1, 1);                                   // Compression: none
    putEntry(file, 262, kShort, 1, grey ? 1 : 2);                        // PhotometricInterpretation: black is zero, RGB
    if (described)  // ImageDescription
        putEntry(file, 270, kAscii, static_cast<std::uint32_t>(descriptionText.size()), descriptionAt);
    putEntry(file, 273, kLong, 1, dataAt);                               // StripOffsets
    putEntry(file, 277, kShort, 1, static_cast<std::uint32_t>(channels));  // SamplesPerPixel
    putEntry(file, 278, kLong, 1, static_cast<std::uint32_t>(height));   // RowsPerStrip: one strip
    putEntry(file, 279, kLong, 1, static_cast<std::uint32_t>(dataBytes));  // StripByteCounts
    putEntry(file, 282, kRational, 1, xResolution);                      // XResolution
    putEntry(file, 283, kRational, 1, yResolution);                      // YResolution
    putEntry(file, 284, kShort, 1, 1);                                   // PlanarConfiguration: interleaved
    putEntry(file, 296, kShort, 1, 1);                                   // ResolutionUnit: none
    putEntry(file, 305, kAscii, static_cast<std::uint32_t>(softwareText.size()), softwareAt);  // Software
    putEntry(file, 306, kAscii, static_cast<std::uint32_t>(dateText.size()), dateAt);          // DateTime
    putU32(file, 0);  // no further directory

    // The three bit depths at `bitsPerSample`, then each resolution as numerator and denominator.
    for (int k = 0; k < 3; ++k) putU16(file, 16);
    putU32(file, 1);  // 1/1 pixel per unit
    putU32(file, 1);
    putU32(file, 1);
    putU32(file, 1);
    file.insert(file.end(), softwareText.begin(), softwareText.end());
    file.insert(file.end(), dateText.begin(), dateText.end());
    if (described) file.insert(file.end(), descriptionText.begin(), descriptionText.end());
    // Zero-fills up to dataAt, the pad byte that makes it even.
    file.resize(dataAt, 0);
    return file;
}

// `out` must have room for 2 × count bytes; each sample goes low byte first.
void putTiffSamples(const std::uint16_t* samples, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i, out += 2) {
        out[0] = static_cast<std::uint8_t>(samples[i]);
        out[1] = static_cast<std::uint8_t>(samples[i] >> 8);
    }
}

std::vector<std::uint8_t> encodeTiffRgb16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          const std::string& software, const std::string& dateTime) {
    // `rgb` must hold three values per pixel; the product is compared in 64 bits.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3)
        return {};
    std::vector<std::uint8_t> file = tiffRgb16Header(width, height, software, dateTime);
    if (file.empty()) return file;
    const std::size_t dataAt = file.size();
    // The samples go right after the header, at its even offset.
    file.resize(dataAt + rgb.size() * 2);
    putTiffSamples(rgb.data(), rgb.size(), file.data() + dataAt);
    return file;
}

}  // namespace qv
