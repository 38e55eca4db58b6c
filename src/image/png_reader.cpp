/*
 * Decodes a PNG held in memory into an 8-bit Image and, when `deep` is given, a DeepImage too.
 * decodePng walks the chunks in file order and checks each one's CRC with pngCrc. It reads the
 * header from the first chunk and joins every IDAT body into one stream. It then inflates that
 * stream into filtered rows, undoes the filters with unfilterRows and feeds each pixel to a
 * FrameSamples, which hands the picture over. Each failure returns a PngStatus, and
 * pngFailureMessage turns a status and the file's path into a message line.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/frame_samples.h"
#include "image/png_reader.h"
#include "image/zlib_stream.h"

namespace qv {
namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool isChunk(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The Paeth predictor: p estimates the byte from left, up and up-left, and the neighbour nearest p
// wins, ties going to left, then up. With a=10, b=20, c=5, p=25 and the distances are 15, 5 and
// 20, so b=20 is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters in place: `rows` holds each row's filter byte and
// then its `rowBytes` bytes; `step` is the bytes of one pixel (at least 1).
bool unfilterRows(std::uint8_t* rows, int height, std::size_t rowBytes, std::size_t step) {
    // Each row is predicted from the row above after that row has itself been unfiltered, so rows
    // must go top to bottom; the first row sees zeros above it.
    const std::uint8_t* previous = nullptr;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = rows + static_cast<std::size_t>(y) * (rowBytes + 1);
        const int filter = row[0];
        std::uint8_t* line = row + 1;
        // Only filter types 0 to 4 exist; type 0 adds nothing, through the default case below.
        if (filter > 4) return false;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // `step` bytes back is the same byte of the previous pixel, so a 16-bit high byte is
            // predicted from a high byte; the first pixel's bytes see zero on the left.
            const int left = i >= step ? line[i - step] : 0;
            const int up = previous ? previous[i] : 0;
            const int upLeft = previous && i >= step ? previous[i - step] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            // The average is the floor of a sum of two bytes, taken in int so it cannot wrap.
            case 3: predicted = (left + up) / 2; break;
            case 4: predicted = paeth(left, up, upLeft); break;
            default: break;
            }
            // The cast makes the addition wrap modulo 256, as the filters require.
            line[i] = static_cast<std::uint8_t>(line[i] + predicted);
        }
        previous = line;
    }
    return true;
}

}  // namespace

// Computes the CRC that PNG chunks carry over `size` bytes; the register starts at all ones and is
// inverted at the end.
std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size) {
    // The byte-at-a-time table, and three more that advance it by two,
    // three and four bytes, so that four bytes are taken in one step: the
    // image data of a frame pass through here whole.
    static const auto tables = [] {
        struct Tables {
            std::uint32_t entries[4][256];
        } t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.entries[0][n] = c;
        }
        // entries[k][n] is entries[0][n] carried through k further zero bytes, so one lookup per
        // byte accounts for that byte's distance from the end of a four-byte group.
        for (int k = 1; k < 4; ++k)
            for (std::uint32_t n = 0; n < 256; ++n) {
                const std::uint32_t previous = t.entries[k - 1][n];
                t.entries[k][n] = (previous >> 8) ^ t.entries[0][previous & 0xFF];
            }
        return t;
    }();
    const auto& t = tables.entries;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    // Four bytes are folded into the register little-endian; the first, lowest byte is then looked
    // up in entries[3] and the last, highest byte in entries[0].
    for (; i + 4 <= size; i += 4) {
        crc ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
               static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
    }
    // The remaining 0 to 3 bytes are taken one at a time.
    for (; i < size; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// image and deep are written only by the final handOver call, so any status but Loaded leaves them
// as they were.
PngStatus decodePng(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return PngStatus::NotPng;
    int width = 0, height = 0, bits = 0, colourType = 0;
    bool headerSeen = false, endSeen = false, dataSeen = false;
    const std::uint8_t* palette = nullptr;
    std::size_t paletteColours = 0;
    std::vector<std::uint8_t> packed;
    // `at` never passes `size`: each chunk first checks that 12 bytes remain and that its data
    // fit, so the unsigned subtractions below cannot wrap.
    std::size_t at = 8;
    try {
        while (!endSeen) {
            // Length, type, data, CRC: 12 bytes besides the data.
            if (size - at < 12) return PngStatus::CutShort;
            const std::uint32_t length = readBigEndian32(data + at);
            const std::uint8_t* type = data + at + 4;
            if (length > size - at - 12) return PngStatus::CutShort;
            const std::uint8_t* body = type + 4;
            // The CRC covers type and data but not the length; a bad CRC stops decoding whatever
            // the chunk's kind, ancillary ones included.
            if (readBigEndian32(body + length) != pngCrc(type, length + 4)) return PngStatus::BadChunkCrc;
            at += 12 + static_cast<std::size_t>(length);
            // The first chunk must be IHDR with 13 data bytes; a later IHDR has an upper-case
            // first letter, so it ends as an unknown critical chunk.
            if (!headerSeen) {
                if (!isChunk(type, "IHDR") || length != 13) return PngStatus::BadHeader;
                headerSeen = true;
                const std::uint32_t w = readBigEndian32(body), h = readBigEndian32(body + 4);
                bits = body[8];
                colourType = body[9];
                // The compression and filter methods must be 0 and the interlace flag 0 or 1.
                if (body[10] != 0 || body[11] != 0 || body[12] > 1) return PngStatus::BadHeader;
                if (w == 0 || h == 0 || w > kFrameMaxSide || h > kFrameMaxSide) return PngStatus::BadSize;
                width = static_cast<int>(w);
                height = static_cast<int>(h);
                // Grey, RGB, grey with alpha and RGBA are read at 8 or 16 bits, paletted pictures
                // only at 8. Because the kind is checked first, an interlaced file of an unread
                // kind reports UnsupportedKind.
                const bool known = (colourType == 0 || colourType == 2 || colourType == 4 || colourType == 6)
                                       ? (bits == 8 || bits == 16)
                                       : colourType == 3 && bits == 8;
                if (!known) return PngStatus::UnsupportedKind;
                if (body[12] == 1) return PngStatus::Interlaced;
            } else if (isChunk(type, "IDAT")) {
                // `palette` points into `data` itself, and it must arrive before the first IDAT.
                if (colourType == 3 && !palette) return PngStatus::MissingPalette;
                dataSeen = true;
                packed.insert(packed.end(), body, body + length);
            } else if (isChunk(type, "PLTE")) {
                // A palette holds 1 to 256 three-byte entries; a later PLTE replaces an earlier
                // one.
                if (length == 0 || length % 3 != 0 || length > 768) return PngStatus::BadHeader;
                palette = body;
                paletteColours = length / 3;
            } else if (isChunk(type, "IEND")) {
                endSeen = true;
            } else if (!(type[0] & 0x20)) {
                // A lower-case first letter marks a chunk that may be skipped.
                return PngStatus::UnknownCriticalChunk;
            }
        }
        if (!dataSeen) return PngStatus::NoData;
        // Colour types 0, 2, 3, 4 and 6 carry 1, 3, 1, 2 and 4 samples a pixel; alpha is counted
        // in the step but never read.
        const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4;
        const std::size_t sampleBytes = bits / 8;
        const std::size_t step = static_cast<std::size_t>(channels) * sampleBytes;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * step;
        // Each row is its filter byte plus rowBytes. A 1000 x 1000 RGB picture at 8 bits has
        // rowBytes 3000 and expected 3,001,000, so it needs at least 2,843 packed bytes to pass
        // the check below.
        const std::size_t expected = static_cast<std::size_t>(height) * (rowBytes + 1);
        // Deflate packs at most 1032 bytes into one: a short stream cannot
        // hold a large picture, and no memory is taken for one that claims to.
        if (expected / 1032 > packed.size() + 64) return PngStatus::BadData;
        std::vector<std::uint8_t> rows;
        // A stream that inflateZlibExactly rejects gives BadData before any row is unfiltered.
        if (!inflateZlibExactly(packed.data(), packed.size(), rows, expected)) return PngStatus::BadData;
        // Swapping with an empty vector frees the packed bytes before the frame's buffers are
        // taken.
        std::vector<std::uint8_t>().swap(packed);
        if (!unfilterRows(rows.data(), height, rowBytes, step)) return PngStatus::BadFilter;
        FrameSamples frame;
        const bool colour = colourType == 2 || colourType == 6;
        // Palette entries are 8-bit, so a paletted frame starts at depth 8; the deep buffer is
        // asked for only when `deep` is given.
        if (!frame.start(width, height, colourType == 3 ? 8 : bits, deep != nullptr)) return PngStatus::OutOfMemory;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* line = rows.data() + static_cast<std::size_t>(y) * (rowBytes + 1) + 1;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = line + static_cast<std::size_t>(x) * step;
                if (colourType == 3) {
                    // One index past the palette's last entry stops the whole decode.
                    if (p[0] >= paletteColours) return PngStatus::BadPaletteIndex;
                    const std::uint8_t* c = palette + 3 * p[0];
                    // PLTE entries store red, green and blue in that order.
                    frame.put(x, y, c[0], c[1], c[2]);
                    continue;
                }
                // 16-bit samples are big-endian, and k counts samples, so the alpha at index 1
                // (grey) or 3 (RGBA) is never read.
                auto sample = [&](int k) { return bits == 8 ? p[k] : readBigEndian16(p + 2 * k); };
                // A grey pixel gives its one sample to all three colours.
                if (colour)
                    frame.put(x, y, sample(0), sample(1), sample(2));
                else
                    frame.put(x, y, sample(0), sample(0), sample(0));
            }
        }
        frame.handOver(image, deep);
    } catch (const std::bad_alloc&) {
        return PngStatus::OutOfMemory;
    }
    return PngStatus::Loaded;
}

// Loaded gives an empty string; OutOfMemory has a message of its own, and every other status gets
// its reason placed after the path.
std::string pngFailureMessage(PngStatus status, const std::string& path) {
    const char* reason = nullptr;
    switch (status) {
    case PngStatus::Loaded: return {};
    case PngStatus::NotPng: reason = "n'est pas une image PNG (signature absente)"; break;
    case PngStatus::CutShort: reason = "est tronqu\x8E (un bloc d\x8E" "passe la fin du fichier ou IEND manque)"; break;
    case PngStatus::BadChunkCrc: reason = "est corrompu (la somme de controle d'un bloc est fausse)"; break;
    case PngStatus::BadHeader: reason = "a un en-t\x90te IHDR absent ou invalide"; break;
    case PngStatus::BadSize: reason = "a une largeur ou une hauteur nulle ou sup\x8Erieure \x88 32767"; break;
    case PngStatus::UnsupportedKind:
        reason = "n'est pas lu : seules les images de 8 ou 16 bits (gris, RVB, avec ou sans alpha, palette 8 bits) "
                 "le sont";
        break;
    case PngStatus::Interlaced: reason = "est entrelac\x8E (Adam7), ce qui n'est pas lu"; break;
    case PngStatus::UnknownCriticalChunk: reason = "contient un bloc indispensable inconnu"; break;
    case PngStatus::MissingPalette: reason = "n'a pas de palette (PLTE) avant ses donn\x8E" "es"; break;
    case PngStatus::NoData: reason = "ne contient aucune donn\x8E" "e d'image (IDAT)"; break;
    case PngStatus::BadData:
        reason = "a des donn\x8E" "es compress\x8E" "es illisibles ou qui ne font pas les lignes de l'image";
        break;
    case PngStatus::BadFilter: reason = "a une ligne au filtre inconnu"; break;
    case PngStatus::BadPaletteIndex: reason = "a un pixel dont la couleur n'est pas dans la palette"; break;
    case PngStatus::OutOfMemory: return "Erreur : pas assez de memoire pour l'image " + path + "\n";
    }
    return "Erreur : le fichier PNG " + path + " " + reason + "\n";
}

}  // namespace qv
