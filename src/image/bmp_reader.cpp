#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/bmp.h"
#include "match/simd_target.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANEL_BMP_LANES 1
#endif
#include "image/file_output.h"

namespace qv {
namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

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
    layout.red = maskByte(readU32(head + kMasksAt));
    layout.green = maskByte(readU32(head + kMasksAt + 4));
    layout.blue = maskByte(readU32(head + kMasksAt + 8));
    return layout.red >= 0 && layout.green >= 0 && layout.blue >= 0 && layout.red != layout.green &&
           layout.red != layout.blue && layout.green != layout.blue;
}

// The bytes of the header fields read: the file header, the usual
// information header and the bit-field masks.
constexpr std::size_t kHeadBytes = kMasksAt + 12;

// The bytes of a file of `size` bytes, where the decoder takes them:
// `bytes(offset, count)` gives the `count` bytes at `offset` (offset + count
// <= size), or null when they could not be read. The decoder asks for the
// header, the colour table and then the pixel rows in file order.
//   InMemory: the whole file held by the caller.
struct InMemory {
    const std::uint8_t* data;
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t) const { return data + offset; }
};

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
template <typename Source>
bool readColourTable(const std::uint8_t* head, std::uint64_t size, std::uint32_t dataOffset, Source& source,
                     std::vector<std::uint8_t>& table) {
    table.assign(256 * 4, 0);
    const std::uint64_t tableStart = kInfoHeaderSizeAt + static_cast<std::uint64_t>(readU32(head + kInfoHeaderSizeAt));
    const std::uint64_t tableEnd = std::min<std::uint64_t>(dataOffset, size);
    std::uint64_t entries = tableEnd > tableStart ? (tableEnd - tableStart) / 4 : 0;
    if (size >= kColoursUsedAt + 4) {
        const std::uint32_t used = readU32(head + kColoursUsedAt);
        if (used > 0 && used < entries) entries = used;
    }
    entries = std::min<std::uint64_t>(entries, 256);
    if (entries == 0) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) table[static_cast<std::size_t>(i) * 4 + c] = static_cast<std::uint8_t>(i);
    } else {
        const std::uint8_t* colours = source.bytes(tableStart, static_cast<std::size_t>(entries * 4));
        if (!colours) return false;
        for (std::uint64_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c) table[i * 4 + c] = colours[i * 4 + c];
    }
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i) * 4 + 3] = 255;
    return true;
}

// The decoder on the bytes `source` gives. `readFailed` is set when a piece
// could not be read (the picture is then partly written); the status is
// that of the bytes read so far.
template <typename Source>
BmpStatus decodeBmpFields(std::uint64_t size, Source& source, Image& image, bool& readFailed) {
    if (size < kHeaderEnd) return BmpStatus::HeaderTooShort;
    const std::uint8_t* const read = source.bytes(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    if (!read) {
        readFailed = true;
        return BmpStatus::HeaderTooShort;
    }
    std::uint8_t head[kHeadBytes] = {};
    std::memcpy(head, read, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    const std::uint32_t dataOffset = readU32(head + 10);
    const auto width = static_cast<std::int32_t>(readU32(head + 18));
    const auto height = static_cast<std::int32_t>(readU32(head + 22));
    const unsigned bitsPerPixel = static_cast<unsigned>(head[28]) | static_cast<unsigned>(head[29]) << 8;
    const std::uint32_t compression = readU32(head + 30);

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
        const std::uint8_t* row = source.bytes(dataOffset + static_cast<std::uint64_t>(j) * rowLength, rowBytes);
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

// decodeBmp on the bytes `source` gives.
template <typename Source>
BmpStatus decodeBmpFrom(std::uint64_t size, Source& source, Image& image, bool& readFailed) {
    const BmpStatus status = decodeBmpFields(size, source, image, readFailed);
    if (readFailed) return status;
    // The signature is not needed to read a picture, but when the fields make
    // no sense it tells the user the file is of another kind (a PNG, say).
    const bool failedOnFields = status != BmpStatus::Loaded && status != BmpStatus::OutOfMemory &&
                                status != BmpStatus::HeaderTooShort;
    if (failedOnFields) {
        const std::uint8_t* signature = source.bytes(0, 2);
        if (!signature) {
            readFailed = true;
            return status;
        }
        if (!(signature[0] == 'B' && signature[1] == 'M')) return BmpStatus::NotBmp;
    }
    return status;
}

}  // namespace

BmpStatus decodeBmp(const std::uint8_t* data, std::size_t size, Image& image) {
    InMemory source{data};
    bool readFailed = false;
    return decodeBmpFrom(size, source, image, readFailed);
}

namespace {

// Bytes of a BMP file that its header asks for: the header, then up to the
// end of the last pixel row. A file shorter than that is read whole (the
// decoder reports it); nothing past it is ever read.
std::uint64_t bytesNeeded(InputFile& file) {
    constexpr std::uint64_t kHeaders = 54;  // file header and the usual information header
    if (file.size() <= kHeaders) return file.size();
    std::vector<std::uint8_t> header;
    if (file.readPrefix(kHeaders, header) != FileRead::Ok) return file.size();
    const std::uint64_t dataOffset = readU32(header.data() + 10);
    const auto width = static_cast<std::int32_t>(readU32(header.data() + 18));
    const auto height = static_cast<std::int32_t>(readU32(header.data() + 22));
    const std::uint64_t bitsPerPixel = static_cast<unsigned>(header[28]) | static_cast<unsigned>(header[29]) << 8;
    if (width <= 0 || height <= 0 || bitsPerPixel == 0) return kHeaders;
    const std::uint64_t rowLength =
        static_cast<std::uint64_t>(paddedRowLength((static_cast<std::int64_t>(width) * bitsPerPixel + 7) / 8));
    // Each term is below 2^32 * 2^36, so the sum cannot wrap.
    const std::uint64_t end = std::max(kHeaders, dataOffset + static_cast<std::uint64_t>(height) * rowLength);
    return std::min(end, file.size());
}

// The pieces of a file as the decoder asks for them, read one at a time
// into one buffer: a picture is decoded row by row, never held twice.
struct FromFile {
    InputFile& file;
    std::vector<std::uint8_t> piece;
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t count) {
        piece.resize(count);
        return file.readAt(offset, count, piece.data()) == FileRead::Ok ? piece.data() : nullptr;
    }
};

// Prints the message of a file that could not be opened or read; 0 when it was.
int reportRead(Console& console, FileRead read, const std::string& path) {
    if (read == FileRead::CannotOpen) {
        console.print("Erreur : impossible d'ouvrir l'image %s\n", path.c_str());
        return 1;
    }
    if (read == FileRead::NotRegular) {
        console.print("Erreur : %s n'est pas un fichier ordinaire (dossier, peripherique ou tube)\n", path.c_str());
        return 1;
    }
    if (read == FileRead::ReadError) {
        console.print("Erreur : lecture impossible du fichier %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// Prints what the decoder found in a file of `size` bytes read: " FIN" and 0
// when loaded, else its message and 1. Only a picture too large for memory
// ends the run here.
int reportDecoded(Console& console, BmpStatus status, std::uint64_t size) {
    // A file that is there but holds no picture we can read is reported like
    // a missing one: the caller decides whether the run can go on without it.
    switch (status) {
    case BmpStatus::Loaded:
        break;
    case BmpStatus::HeaderTooShort:
        console.print("Erreur : fichier BMP trop court, en-tete incomplet (%zu octets)\n",
                      static_cast<std::size_t>(size));
        return 1;
    case BmpStatus::NotBmp:
        console.print("Erreur : ce fichier n'est pas une image BMP\n");
        return 1;
    case BmpStatus::Compressed:
        console.print("Fichier BMP compresse: chargement impossible\n");
        return 1;
    case BmpStatus::UnsupportedBitFields:
        console.print("Erreur : BMP 32 bits dont les masques de couleur ne sont pas des octets entiers\n");
        return 1;
    case BmpStatus::UnsupportedDepth:
        console.print("Erreur : mode d'image non supporte (seuls les BMP de 8, 24 et 32 bits sont lus)\n");
        return 1;
    case BmpStatus::BadSize:
        console.print("Erreur : dimensions d'image non supportees (largeur et hauteur doivent etre positives)\n");
        return 1;
    case BmpStatus::RowsPastEnd:
        console.print("Erreur : fichier BMP tronque, les lignes de l'image depassent la fin du fichier\n");
        return 1;
    case BmpStatus::OutOfMemory:
        console.print("Erreur : pas assez de memoire \n");
        fatalStop(console);
    }
    console.print(" FIN\n");
    return 0;
}

}  // namespace

int loadBmp(Console& console, Image& image, const std::string& path) {
    console.print("Chargement du fichier %s", path.c_str());
    InputFile file;
    FileRead read = file.open(path);
    if (reportRead(console, read, path) != 0) return 1;
    // The same bytes as the whole-file reader takes, read piece by piece.
    const std::uint64_t size = bytesNeeded(file);
    FromFile source{file, {}};
    Image picture;
    bool readFailed = false;
    const BmpStatus status = decodeBmpFrom(size, source, picture, readFailed);
    if (readFailed) return reportRead(console, FileRead::ReadError, path);
    if (reportDecoded(console, status, size) != 0) return 1;
    image = std::move(picture);
    return 0;
}

int loadBmp(Console& console, Image& image, const std::string& path, std::vector<std::uint8_t>& bytes) {
    console.print("Chargement du fichier %s", path.c_str());
    InputFile file;
    FileRead read = file.open(path);
    if (read == FileRead::Ok) read = file.readPrefix(bytesNeeded(file), bytes);
    if (reportRead(console, read, path) != 0) return 1;
    return reportDecoded(console, decodeBmp(bytes.data(), bytes.size(), image), bytes.size());
}

}  // namespace qv
