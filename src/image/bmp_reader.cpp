#include <algorithm>
#include <cstring>
#include <new>

#include "image/bmp.h"
#include "image/file_output.h"

namespace qv {
namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t kHeaderEnd = 34;  // end of the compression field

}  // namespace

BmpStatus decodeBmp(const std::uint8_t* data, std::size_t size, Image& image) {
    if (size < kHeaderEnd) return BmpStatus::HeaderTooShort;
    const std::uint32_t dataOffset = readU32(data + 10);
    const auto width = static_cast<std::int32_t>(readU32(data + 18));
    const auto height = static_cast<std::int32_t>(readU32(data + 22));
    const unsigned bitsPerPixel = static_cast<unsigned>(data[28]) | static_cast<unsigned>(data[29]) << 8;
    const std::uint32_t compression = readU32(data + 30);

    if (compression != 0) return BmpStatus::Compressed;
    if (bitsPerPixel != 8 && bitsPerPixel != 24) return BmpStatus::UnsupportedDepth;
    if (width <= 0 || height <= 0) return BmpStatus::BadSize;

    const std::int64_t bytesPerPixel = bitsPerPixel == 24 ? 3 : 1;
    const std::int64_t rowLength = paddedRowLength(width * bytesPerPixel);
    const std::int64_t available = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(dataOffset);
    // Division keeps the test free of overflow for any header values.
    if (available < 0 || height > available / rowLength) return BmpStatus::RowsPastEnd;

    // The picture's buffer is reused: every byte is written below.
    try {
        reshapeImage(image, width, height, 0, 0);
    } catch (const std::bad_alloc&) {
        return BmpStatus::OutOfMemory;
    }
    if (bitsPerPixel == 8) {
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
        return BmpStatus::EightBit;
    }
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = data + dataOffset + j * rowLength;
        std::uint8_t* out = image.pixel(0, height - 1 - j);
        std::int32_t x = 0;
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

int loadBmp(Console& console, Image& image, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    return loadBmp(console, image, path, bytes);
}

int loadBmp(Console& console, Image& image, const std::string& path, std::vector<std::uint8_t>& bytes) {
    console.print("Chargement du fichier %s", path.c_str());
    const FileRead read = readWholeFile(path, bytes);
    if (read == FileRead::CannotOpen) {
        console.print("Erreur : impossible d'ouvrir l'image %s\n", path.c_str());
        return 1;
    }
    if (read == FileRead::ReadError) {
        console.print("Erreur : lecture impossible du fichier %s\n", path.c_str());
        fatalStop(console);
    }
    switch (decodeBmp(bytes.data(), bytes.size(), image)) {
    case BmpStatus::Loaded:
        break;
    case BmpStatus::EightBit:
        for (int i = 0; i < 100; ++i) console.print("La sauvegarde en N&B n'est pas encore possible\n");
        break;
    case BmpStatus::HeaderTooShort:
        console.print("Erreur : fichier BMP trop court, en-tete incomplet (%zu octets)\n", bytes.size());
        fatalStop(console);
    case BmpStatus::Compressed:
        console.print("Fichier BMP compresse: chargement impossible\n");
        fatalStop(console);
    case BmpStatus::UnsupportedDepth:
        console.print("Erreur fatale: mode d'image non supporte\n");
        fatalStop(console);
    case BmpStatus::BadSize:
        console.print("Erreur : dimensions d'image non supportees (largeur et hauteur doivent etre positives)\n");
        fatalStop(console);
    case BmpStatus::RowsPastEnd:
        console.print("Erreur : fichier BMP tronque, les lignes de l'image depassent la fin du fichier\n");
        fatalStop(console);
    case BmpStatus::OutOfMemory:
        console.print("Erreur : pas assez de memoire \n");
        fatalStop(console);
    }
    console.print(" FIN\n");
    return 0;
}

}  // namespace qv
