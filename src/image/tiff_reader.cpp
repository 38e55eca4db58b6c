/*
 * Reads the first image of a TIFF file into an Image and, on request, a full-depth DeepImage.
 * decodeTiff checks the header and byte order, walks the first directory through Reader and locate
 * while keeping only the fields it needs as Field records, then checks sample kind, compression
 * and strip layout before allocating. Each strip is then bounds-checked, used in place or
 * LZW-decoded by decodeTiffLzw or inflated to its exact size, and its rows are turned into
 * host-order samples, undifferenced and passed to FrameSamples pixel by pixel. The picture reaches
 * `image` and `deep` only through the final handOver, so every failing status leaves both
 * untouched.
 */
#include "image/tiff_reader.h"

#include <new>
#include <vector>

#include "image/frame_samples.h"
#include "image/zlib_stream.h"

namespace qv {
namespace {

// Reads 16- and 32-bit values at an offset in the file's byte order, fixed once from the header.
// It checks no bounds: each caller checks offsets against size first.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    unsigned u16(std::size_t at) const {
        // Little-endian: low byte first.
        return bigEndian ? readBigEndian16(data + at) : static_cast<unsigned>(data[at]) | data[at + 1] << 8;
    }
    std::uint32_t u32(std::size_t at) const {
        // Little-endian 32 bits as two 16-bit halves, the low half first.
        return bigEndian ? readBigEndian32(data + at)
                         : static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
};

// One directory entry: its type and count, and where its values lie.
struct Field {
    // Stays false when the directory lacks the tag; decodeTiff then falls back to a default.
    bool present = false;
    unsigned type = 0;
    std::uint32_t count = 0;
    std::size_t valuesAt = 0;
};

// TIFF field types SHORT and LONG, the only ones locate accepts.
constexpr unsigned kShort = 3, kLong = 4;

// Finds where the values of the entry at `entry` lie; false when they do
// not fit in the file or are not whole numbers of 16 or 32 bits.
bool locate(const Reader& file, std::size_t entry, Field& field) {
    // Values of up to four bytes lie in the entry's last four bytes, as one LONG or two SHORTs do;
    // more lie at the offset stored there. Three SHORT bit depths take 6 bytes, so they are at an
    // offset. A count of 0 passes here and is refused by decodeTiff.
    field.type = file.u16(entry + 2);
    field.count = file.u32(entry + 4);
    if (field.type != kShort && field.type != kLong) return false;
    // In 64 bits, so a count near 2^32 times 4 cannot wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(field.count) * (field.type == kShort ? 2 : 4);
    if (bytes <= 4) {
        field.valuesAt = entry + 8;
    } else {
        const std::uint64_t offset = file.u32(entry + 8);
        // The offset is checked first, so size − offset cannot wrap.
        if (offset > file.size || bytes > file.size - offset) return false;
        field.valuesAt = static_cast<std::size_t>(offset);
    }
    field.present = true;
    return true;
}

// `i` must be below field.count: locate checked only that range against the file.
std::uint32_t valueOf(const Reader& file, const Field& field, std::uint32_t i) {
    return field.type == kShort ? file.u16(field.valuesAt + 2 * static_cast<std::size_t>(i))
                                : file.u32(field.valuesAt + 4 * static_cast<std::size_t>(i));
}

// Undoes horizontal differencing on one row of `width` pixels of
// `samples` samples each (values already in host order).
void undoDifferencing(std::uint16_t* row, int width, int samples, unsigned mask) {
    // Each sample becomes itself plus the same sample of the pixel to its left; going left to
    // right, that neighbour is already restored. The mask wraps the sum to the sample size: in 8
    // bits, 200 plus 100 gives 44.
    for (int x = 1; x < width; ++x)
        for (int s = 0; s < samples; ++s) {
            const std::size_t i = static_cast<std::size_t>(x) * samples + s;
            row[i] = static_cast<std::uint16_t>((row[i] + row[i - samples]) & mask);
        }
}

}  // namespace

// Each table entry is a prefix code, a last byte, a first byte and a length, so a string can be
// written backwards from its end with no stack. Codes 0 to 255 are single bytes; 256 and 257 are
// never entries, so new codes start at 258.
bool decodeTiffLzw(const std::uint8_t* data, std::size_t size, std::size_t capacity, std::vector<std::uint8_t>& out) {
    constexpr int kClear = 256, kEnd = 257, kTableSize = 4096;
    std::vector<std::int16_t> prefix(kTableSize, -1);
    std::vector<std::uint8_t> suffix(kTableSize, 0), first(kTableSize, 0);
    std::vector<std::uint16_t> length(kTableSize, 1);
    for (int c = 0; c < 256; ++c) {
        suffix[c] = static_cast<std::uint8_t>(c);
        first[c] = static_cast<std::uint8_t>(c);
    }
    out.clear();
    // `previous` −1 means no code since the start or the last clear; the next code must then be a
    // single byte.
    int next = 258, width = 9, previous = -1;
    std::uint64_t bitAt = 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // Stops when `out` reaches capacity or fewer than `width` bits remain; a missing end code is
    // not an error.
    while (out.size() < capacity && bitAt + width <= bits) {
        int code = 0;
        for (int k = 0; k < width; ++k, ++bitAt)
            code = code << 1 | (data[bitAt >> 3] >> (7 - (bitAt & 7)) & 1);
        if (code == kEnd) break;
        if (code == kClear) {
            // A clear resets the table size and code width; old entries are overwritten as `next`
            // climbs again.
            next = 258;
            width = 9;
            previous = -1;
            continue;
        }
        int emitted = code;
        if (previous < 0) {
            if (code > 255) return false;
        } else if (code > next || (code == next && next >= kTableSize)) {
            return false;
        } else if (next < kTableSize) {
            // The new entry is the previous string and the first byte of
            // this one (of the previous one when this code is the new entry).
            prefix[next] = static_cast<std::int16_t>(previous);
            first[next] = first[previous];
            suffix[next] = code == next ? first[previous] : first[code];
            length[next] = static_cast<std::uint16_t>(length[previous] + 1);
            ++next;
        }
        // The string of `emitted`, written from its end.
        const std::size_t start = out.size();
        const std::size_t count = length[emitted];
        out.resize(start + count);
        // Follows prefix links from the last byte back to the first, exactly length[emitted]
        // bytes.
        for (int c = emitted, i = static_cast<int>(count) - 1; i >= 0; c = prefix[c], --i)
            out[start + static_cast<std::size_t>(i)] = suffix[c];
        // The width grows when next + 1 reaches 2^width, one code early: at width 9 it becomes 10
        // once `next` is 511. It never exceeds 12 bits.
        if (next + 1 >= (1 << width) && width < 12) ++width;
        previous = code;
    }
    // The last string may run past capacity; the surplus is dropped.
    if (out.size() > capacity) out.resize(capacity);
    return true;
}

TiffStatus decodeTiff(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep) {
    if (size < 8) return TiffStatus::NotTiff;
    // Byte order comes from the first byte; the full mark is checked on the next line, before any
    // value read here is used.
    Reader file{data, size, data[0] == 'M'};
    const bool orderMark = (data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M');
    if (!orderMark || file.u16(2) != 42) return TiffStatus::NotTiff;
    const std::uint32_t directory = file.u32(4);
    // The directory must start after the 8-byte header and leave room for its 2-byte entry count.
    if (directory < 8 || directory > size - 2) return TiffStatus::BadDirectory;
    const unsigned entries = file.u16(directory);
    // Each entry takes 12 bytes; the sum is taken in 64 bits so it cannot wrap.
    if (static_cast<std::uint64_t>(directory) + 2 + 12ull * entries > size) return TiffStatus::BadDirectory;
    Field width, height, bitsPerSample, compression, photometric, stripOffsets, samplesPerPixel, rowsPerStrip,
        stripByteCounts, planar, predictor, sampleFormat;
    bool tiled = false;
    // Tags not listed are skipped without checking their type or values.
    for (unsigned e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(e);
        Field* field = nullptr;
        switch (file.u16(entry)) {
        case 256: field = &width; break;
        case 257: field = &height; break;
        case 258: field = &bitsPerSample; break;
        case 259: field = &compression; break;
        case 262: field = &photometric; break;
        case 273: field = &stripOffsets; break;
        case 277: field = &samplesPerPixel; break;
        case 278: field = &rowsPerStrip; break;
        case 279: field = &stripByteCounts; break;
        case 284: field = &planar; break;
        case 317: field = &predictor; break;
        case 339: field = &sampleFormat; break;
        // Tile fields are only noted, since tiled files are refused.
        case 322: case 323: case 324: case 325: tiled = true; break;
        default: break;
        }
        if (field && !locate(file, entry, *field)) return TiffStatus::BadDirectory;
        // A count of 0 would leave no value for valueOf to read.
        if (field && field->count == 0) return TiffStatus::BadDirectory;
    }
    if (!width.present || !height.present || !stripOffsets.present || !stripByteCounts.present)
        return tiled ? TiffStatus::Tiled : TiffStatus::MissingField;
    const std::uint32_t w = valueOf(file, width, 0), h = valueOf(file, height, 0);
    if (w == 0 || h == 0 || w > kFrameMaxSide || h > kFrameMaxSide) return TiffStatus::BadSize;
    if (tiled) return TiffStatus::Tiled;
    const std::uint32_t samples = samplesPerPixel.present ? valueOf(file, samplesPerPixel, 0) : 1;
    // Without BitsPerSample, 1 bit is assumed, which is refused below.
    const std::uint32_t bits = bitsPerSample.present ? valueOf(file, bitsPerSample, 0) : 1;
    const std::uint32_t kind =
        photometric.present ? valueOf(file, photometric, 0) : (samples >= 3 ? 2u : 1u);
    if (samples < 1 || samples > 4 || (bits != 8 && bits != 16)) return TiffStatus::UnsupportedKind;
    // Only as many per-sample depths as the field holds are compared, so a single value stands for
    // every sample.
    for (std::uint32_t s = 1; s < samples && s < bitsPerSample.count; ++s)
        if (valueOf(file, bitsPerSample, s) != bits) return TiffStatus::UnsupportedKind;
    if (sampleFormat.present)
        for (std::uint32_t s = 0; s < sampleFormat.count && s < samples; ++s)
            if (valueOf(file, sampleFormat, s) != 1) return TiffStatus::UnsupportedKind;
    const bool grey = kind == 0 || kind == 1;
    // Grey takes 1 or 2 samples and RGB 3 or 4; the extra sample is never read.
    if (!(grey && samples <= 2) && !(kind == 2 && samples >= 3)) return TiffStatus::UnsupportedKind;
    // The planar setting matters only when a pixel has more than one sample.
    if (planar.present && valueOf(file, planar, 0) != 1 && samples > 1) return TiffStatus::Planar;
    const std::uint32_t method = compression.present ? valueOf(file, compression, 0) : 1;
    // 1 is no compression, 5 is LZW, and 8 and 32946 both mean deflate.
    if (method != 1 && method != 5 && method != 8 && method != 32946) return TiffStatus::UnsupportedCompression;
    const std::uint32_t differencing = predictor.present ? valueOf(file, predictor, 0) : 1;
    if (differencing != 1 && differencing != 2) return TiffStatus::UnsupportedCompression;
    std::uint32_t stripRows = rowsPerStrip.present ? valueOf(file, rowsPerStrip, 0) : h;
    // 0 or more than the height means the whole picture in one strip.
    if (stripRows == 0 || stripRows > h) stripRows = h;
    // Ceiling division: height 100 with 30 rows a strip gives 4 strips, the last of 10 rows.
    const std::uint32_t strips = (h + stripRows - 1) / stripRows;
    if (stripOffsets.count != strips || stripByteCounts.count != strips) return TiffStatus::BadStrips;

    const std::size_t sampleBytes = bits / 8;
    // A 1000-pixel RGB row of 16-bit samples takes 1000 × 3 × 2 = 6000 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * samples * sampleBytes;
    // The largest sample value: it wraps undone differences and inverts white-is-zero grey.
    const unsigned mask = bits == 8 ? 0xFFu : 0xFFFFu;
    const unsigned white = mask;
    try {
        FrameSamples frame;
        if (!frame.start(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits), deep != nullptr))
            return TiffStatus::OutOfMemory;
        std::vector<std::uint8_t> unpacked;
        std::vector<std::uint16_t> row(static_cast<std::size_t>(w) * samples);
        for (std::uint32_t s = 0; s < strips; ++s) {
            // Kept in 64 bits so the bounds check below cannot wrap.
            const std::uint64_t offset = valueOf(file, stripOffsets, s), count = valueOf(file, stripByteCounts, s);
            const std::uint32_t firstRow = s * stripRows;
            // The last strip may hold fewer rows than the others.
            const std::uint32_t rows = std::min(stripRows, h - firstRow);
            const std::size_t expected = rows * rowBytes;
            if (offset > size || count > size - offset) return TiffStatus::CutShort;
            const std::uint8_t* packed = data + offset;
            const std::uint8_t* strip = packed;
            if (method == 1) {
                // An uncompressed strip must hold all its rows; bytes beyond them are ignored.
                if (count < expected) return TiffStatus::CutShort;
            } else {
                // Neither method packs more than about 4100 bytes into one:
                // a short strip cannot claim a large picture's memory.
                if (expected / 4096 > count + 64) return TiffStatus::BadData;
                const std::size_t length = static_cast<std::size_t>(count);
                if (method == 5) {
                    // The LZW output must be exactly the strip's bytes; a short one is BadData.
                    if (!decodeTiffLzw(packed, length, expected, unpacked) || unpacked.size() != expected)
                        return TiffStatus::BadData;
                } else if (!inflateZlibExactly(packed, length, unpacked, expected)) {
                    return TiffStatus::BadData;
                }
                // `unpacked` is reused, and overwritten, for every strip.
                strip = unpacked.data();
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* bytes = strip + r * rowBytes;
                // 16-bit samples are read in the file's byte order, giving host values.
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = static_cast<std::uint16_t>(bits == 8 ? bytes[i] : file.bigEndian
                                                                                    ? readBigEndian16(bytes + 2 * i)
                                                                                    : bytes[2 * i] | bytes[2 * i + 1] << 8);
                // Differencing is undone on the stored values, before grey is inverted.
                if (differencing == 2) undoDifferencing(row.data(), static_cast<int>(w), static_cast<int>(samples), mask);
                const int y = static_cast<int>(firstRow + r);
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint16_t* p = row.data() + static_cast<std::size_t>(x) * samples;
                    if (grey) {
                        // Photometric 0 means white is zero, so the value is inverted (8-bit 0
                        // becomes 255); grey is repeated in all three channels.
                        const unsigned v = kind == 0 ? white - p[0] : p[0];
                        frame.put(static_cast<int>(x), y, v, v, v);
                    } else {
                        frame.put(static_cast<int>(x), y, p[0], p[1], p[2]);
                    }
                }
            }
        }
        // The only place `image` and `deep` are written, after every strip has been read.
        frame.handOver(image, deep);
    } catch (const std::bad_alloc&) {
        return TiffStatus::OutOfMemory;
    }
    return TiffStatus::Loaded;
}

// Every status but Loaded and OutOfMemory gives its reason after the file type and the path;
// OutOfMemory has a sentence of its own.
std::string tiffFailureMessage(TiffStatus status, const std::string& path) {
    const char* reason = nullptr;
    switch (status) {
    case TiffStatus::Loaded: return {};
    case TiffStatus::NotTiff: reason = "n'est pas une image TIFF (signature absente)"; break;
    case TiffStatus::BadDirectory: reason = "a un r\x8E" "pertoire de champs hors du fichier ou invalide"; break;
    case TiffStatus::MissingField:
        reason = "n'indique pas sa largeur, sa hauteur ou l'emplacement de ses bandes";
        break;
    case TiffStatus::BadSize: reason = "a une largeur ou une hauteur nulle ou sup\x8Erieure \x88 32767"; break;
    case TiffStatus::UnsupportedKind:
        reason = "n'est pas lu : seules les images en entiers de 8 ou 16 bits, en gris ou RVB, le sont";
        break;
    // The literal is split after the escape so the "c" that follows is not read as another hex
    // digit of it.
    case TiffStatus::Tiled: reason = "est d\x8E" "coup\x8E en tuiles, ce qui n'est pas lu"; break;
    case TiffStatus::Planar: reason = "range ses couleurs plan par plan, ce qui n'est pas lu"; break;
    case TiffStatus::UnsupportedCompression:
        reason = "utilise une compression autre que LZW ou deflate, qui n'est pas lue";
        break;
    case TiffStatus::BadStrips: reason = "n'a pas autant de positions et de tailles que de bandes"; break;
    case TiffStatus::CutShort: reason = "est tronqu\x8E (une bande d\x8E" "passe la fin du fichier)"; break;
    case TiffStatus::BadData: reason = "a une bande compress\x8E" "e illisible ou qui ne fait pas ses lignes"; break;
    case TiffStatus::OutOfMemory: return "Erreur : pas assez de memoire pour l'image " + path + "\n";
    }
    return "Erreur : le fichier TIFF " + path + " " + reason + "\n";
}

}  // namespace qv
