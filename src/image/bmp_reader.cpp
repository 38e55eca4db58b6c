#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/bmp.h"
#include "image/byte_reader.h"
#include "cpu/simd_target.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANEL_BMP_LANES 1
#endif

namespace qv {
namespace {

constexpr std::size_t kHeaderEnd = 34;        // end of the compression field
constexpr std::size_t kInfoHeaderSizeAt = 14;  // size of the information header
constexpr std::size_t kColoursUsedAt = 46;     // entries of the colour table, 0 meaning all
constexpr std::size_t kMasksAt = 54;           // red, green, blue masks of a bit-field file
constexpr std::uint32_t kBitFields = 3;

// Where each colour sits in a 32-bit pixel: the byte index of blue, green
// and red. Only masks that each cover one whole byte are taken.
struct PixelLayout {
    int blue = 0;
    int green = 1;
    int red = 2;
};

int maskByte(std::uint32_t mask) {
    for (int k = 0; k < 4; ++k)
        if (mask == 0xFFu << (8 * k)) return k;
    return -1;
}

bool readBitFields(const std::uint8_t* head, std::size_t size, PixelLayout& layout) {
    if (size < kMasksAt + 12) return false;
    layout.red = maskByte(readLe32(head + kMasksAt));
    layout.green = maskByte(readLe32(head + kMasksAt + 4));
    layout.blue = maskByte(readLe32(head + kMasksAt + 8));
    return layout.red >= 0 && layout.green >= 0 && layout.blue >= 0 && layout.red != layout.green &&
           layout.red != layout.blue && layout.green != layout.blue;
}

// The bytes of the header fields read: the file header, the usual
// information header and the bit-field masks.
constexpr std::size_t kHeadBytes = kMasksAt + 12;

#ifdef QUORVANEL_BMP_LANES
// Rows of 8-bit and 24-bit pictures with AVX2, the same bytes as the loops
// in decodeBmpFields: eight colour-table entries gathered at a time (the
// table always has 256), and four 3-byte pixels widened by one shuffle
// (only where 16 bytes can be read within the row's pixels). They return
// the pixels done; the loops finish the row.
__attribute__((target("avx2"))) std::int32_t decodeIndexedRowAvx2(const std::uint8_t* row, std::int32_t width,
                                                                 const std::uint8_t* colours, std::uint8_t* out) {
    const int* table = reinterpret_cast<const int*>(colours);
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        long long indices;
        std::memcpy(&indices, row + x, 8);
        const __m256i entries = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(indices));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_i32gather_epi32(table, entries, 4));
    }
    return x;
}

__attribute__((target("avx2"))) std::int32_t decodeColourRowAvx2(const std::uint8_t* row, std::int32_t width,
                                                                std::uint8_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i coverage = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, spread), coverage));
    }
    return x;
}
#endif

// The 256 colours of an 8-bit file, four bytes each (blue, green, red, 255).
// The table sits between the information header and the pixel data; a file
// without one is a gray-level picture. Entries the file does not hold are
// black. False when the table could not be read.
bool readColourTable(const std::uint8_t* head, std::uint64_t size, std::uint32_t dataOffset, ByteReader& source,
                     std::vector<std::uint8_t>& table) {
    table.assign(256 * 4, 0);
    const std::uint64_t tableStart = kInfoHeaderSizeAt + static_cast<std::uint64_t>(readLe32(head + kInfoHeaderSizeAt));
    const std::uint64_t tableEnd = std::min<std::uint64_t>(dataOffset, size);
    std::uint64_t entries = tableEnd > tableStart ? (tableEnd - tableStart) / 4 : 0;
    if (size >= kColoursUsedAt + 4) {
        const std::uint32_t used = readLe32(head + kColoursUsedAt);
        if (used > 0 && used < entries) entries = used;
    }
    entries = std::min<std::uint64_t>(entries, 256);
    if (entries == 0) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) table[static_cast<std::size_t>(i) * 4 + c] = static_cast<std::uint8_t>(i);
    } else {
        const std::uint8_t* colours = source.bytesAt(tableStart, static_cast<std::size_t>(entries * 4));
        if (!colours) return false;
        for (std::uint64_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c) table[i * 4 + c] = colours[i * 4 + c];
    }
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i) * 4 + 3] = 255;
    return true;
}

// The decoder on the first `size` bytes of `source`, asked for in file
// order: the header, the colour table, then the pixel rows. `readFailed` is
// set when a piece could not be read (the picture is then partly written);
// the status is that of the bytes read so far.
BmpStatus decodeBmpFields(std::uint64_t size, ByteReader& source, Image& image, bool& readFailed) {
    if (size < kHeaderEnd) return BmpStatus::HeaderTooShort;
    const std::uint8_t* const read = source.bytesAt(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    if (!read) {
        readFailed = true;
        return BmpStatus::HeaderTooShort;
    }
    std::uint8_t head[kHeadBytes] = {};
    std::memcpy(head, read, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    const std::uint32_t dataOffset = readLe32(head + 10);
    const auto width = static_cast<std::int32_t>(readLe32(head + 18));
    const auto height = static_cast<std::int32_t>(readLe32(head + 22));
    const unsigned bitsPerPixel = static_cast<unsigned>(head[28]) | static_cast<unsigned>(head[29]) << 8;
    const std::uint32_t compression = readLe32(head + 30);

    PixelLayout layout;
    if (compression == kBitFields && bitsPerPixel == 32) {
        if (!readBitFields(head, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)), layout))
            return BmpStatus::UnsupportedBitFields;
    } else if (compression != 0) {
        return BmpStatus::Compressed;
    }
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return BmpStatus::UnsupportedDepth;
    if (width <= 0 || height <= 0) return BmpStatus::BadSize;

    const std::int64_t bytesPerPixel = bitsPerPixel / 8;
    const std::int64_t rowLength = paddedRowLength(width * bytesPerPixel);
    const std::int64_t available = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(dataOffset);
    // Division keeps the test free of overflow for any header values.
    if (available < 0 || height > available / rowLength) return BmpStatus::RowsPastEnd;

    std::vector<std::uint8_t> colours;
    // The picture's buffer is reused: every byte is written below.
    try {
        if (bitsPerPixel == 8 && !readColourTable(head, size, dataOffset, source, colours)) {
            readFailed = true;
            return BmpStatus::RowsPastEnd;
        }
        reshapeImage(image, width, height, 0, 0);
    } catch (const std::bad_alloc&) {
        return BmpStatus::OutOfMemory;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width * bytesPerPixel);
#ifdef QUORVANEL_BMP_LANES
    const SimdTarget target = activeSimdTarget();
    const bool lanes = target == SimdTarget::Avx2 || target == SimdTarget::Avx512;
#endif
    // Every picture read holds data everywhere: coverage 255.
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = source.bytesAt(dataOffset + static_cast<std::uint64_t>(j) * rowLength, rowBytes);
        if (!row) {
            readFailed = true;
            return BmpStatus::RowsPastEnd;
        }
        std::uint8_t* out = image.pixel(0, height - 1 - j);
        std::int32_t x = 0;
#ifdef QUORVANEL_BMP_LANES
        if (lanes && (bitsPerPixel == 8 || bitsPerPixel == 24)) {
            x = bitsPerPixel == 8 ? decodeIndexedRowAvx2(row, width, colours.data(), out)
                                  : decodeColourRowAvx2(row, width, out);
            row += x * (bitsPerPixel / 8);
            out += 4 * x;
        }
#endif
        if (bitsPerPixel == 8) {
            for (; x < width; ++x, ++row, out += 4) std::memcpy(out, &colours[static_cast<std::size_t>(*row) * 4], 4);
            continue;
        }
        if (bitsPerPixel == 32) {
            for (; x < width; ++x, row += 4, out += 4) {
                out[0] = row[layout.blue];
                out[1] = row[layout.green];
                out[2] = row[layout.red];
                out[3] = 255;
            }
            continue;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Four bytes at a time: blue, green, red and the next pixel's blue,
        // whose place takes the coverage. The row's last pixel goes below.
        for (; x + 1 < width; ++x, row += 3, out += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row, 4);
            pixel |= 0xFF000000u;
            std::memcpy(out, &pixel, 4);
        }
#endif
        for (; x < width; ++x, row += 3, out += 4) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = 255;
        }
    }
    return BmpStatus::Loaded;
}

// decodeBmp on the first `size` bytes of `source`.
BmpStatus decodeBmpFrom(std::uint64_t size, ByteReader& source, Image& image, bool& readFailed) {
    const BmpStatus status = decodeBmpFields(size, source, image, readFailed);
    if (readFailed) return status;
    // The signature is not needed to read a picture, but when the fields make
    // no sense it tells the user the file is of another kind (a PNG, say).
    const bool failedOnFields = status != BmpStatus::Loaded && status != BmpStatus::OutOfMemory &&
                                status != BmpStatus::HeaderTooShort;
    if (failedOnFields) {
        const std::uint8_t* signature = source.bytesAt(0, 2);
        if (!signature) {
            readFailed = true;
            return status;
        }
        if (!isBmp(signature, 2)) return BmpStatus::NotBmp;
    }
    return status;
}

}  // namespace

BmpStatus decodeBmp(const std::uint8_t* data, std::size_t size, Image& image) {
    ByteReader source;
    source.openMemory(data, size);
    bool readFailed = false;
    return decodeBmpFrom(size, source, image, readFailed);
}

bool isBmp(const std::uint8_t* head, std::size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }

namespace {

// Bytes of a BMP file that its header asks for: the header, then up to the
// end of the last pixel row. A file shorter than that is read whole (the
// decoder reports it); nothing past it is ever read.
std::uint64_t bytesNeeded(ByteReader& file) {
    constexpr std::uint64_t kHeaders = 54;  // file header and the usual information header
    if (file.size() <= kHeaders) return file.size();
    const std::uint8_t* header = file.bytesAt(0, kHeaders);
    if (!header) return file.size();
    const std::uint64_t dataOffset = readLe32(header + 10);
    const auto width = static_cast<std::int32_t>(readLe32(header + 18));
    const auto height = static_cast<std::int32_t>(readLe32(header + 22));
    const std::uint64_t bitsPerPixel = readLe16(header + 28);
    if (width <= 0 || height <= 0 || bitsPerPixel == 0) return kHeaders;
    const std::uint64_t rowLength =
        static_cast<std::uint64_t>(paddedRowLength((static_cast<std::int64_t>(width) * bitsPerPixel + 7) / 8));
    // Each term is below 2^32 * 2^36, so the sum cannot wrap.
    const std::uint64_t end = std::max(kHeaders, dataOffset + static_cast<std::uint64_t>(height) * rowLength);
    return std::min(end, file.size());
}

}  // namespace

BmpStatus readBmp(ByteReader& file, std::vector<std::uint8_t>* bytes, Image& image, std::uint64_t& size) {
    // The same bytes as the whole-file reader takes.
    size = bytesNeeded(file);
    if (bytes) {
        if (file.readPrefix(size, *bytes) != FileRead::Ok) return BmpStatus::ReadError;
        return decodeBmp(bytes->data(), bytes->size(), image);
    }
    // Read piece by piece: a picture is decoded row by row, never held twice.
    Image picture;
    bool readFailed = false;
    const BmpStatus status = decodeBmpFrom(size, file, picture, readFailed);
    if (readFailed) return BmpStatus::ReadError;
    if (status == BmpStatus::Loaded) image = std::move(picture);
    return status;
}

std::string bmpFailureMessage(BmpStatus status, const std::string& path, std::uint64_t size) {
    switch (status) {
    case BmpStatus::Loaded:
        return "";
    case BmpStatus::CannotOpen:
        return "Erreur : impossible d'ouvrir l'image " + path + "\n";
    case BmpStatus::NotAFile:
        return "Erreur : " + path + " n'est pas un fichier ordinaire (dossier, peripherique ou tube)\n";
    case BmpStatus::ReadError:
        return "Erreur : lecture impossible du fichier " + path + "\n";
    case BmpStatus::HeaderTooShort:
        return "Erreur : fichier BMP trop court, en-tete incomplet (" + std::to_string(size) + " octets)\n";
    case BmpStatus::NotBmp:
        return "Erreur : ce fichier n'est pas une image BMP\n";
    case BmpStatus::Compressed:
        return "Fichier BMP compresse: chargement impossible\n";
    case BmpStatus::UnsupportedBitFields:
        return "Erreur : BMP 32 bits dont les masques de couleur ne sont pas des octets entiers\n";
    case BmpStatus::UnsupportedDepth:
        return "Erreur : mode d'image non supporte (seuls les BMP de 8, 24 et 32 bits sont lus)\n";
    case BmpStatus::BadSize:
        return "Erreur : dimensions d'image non supportees (largeur et hauteur doivent etre positives)\n";
    case BmpStatus::RowsPastEnd:
        return "Erreur : fichier BMP tronque, les lignes de l'image depassent la fin du fichier\n";
    case BmpStatus::OutOfMemory:
        return "Erreur : pas assez de memoire \n";
    }
    return "";
}

}  // namespace qv
