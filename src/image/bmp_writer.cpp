/*
 * Writes an image as an uncompressed 24-bit BMP. encodeBmpInto puts the 54-byte header from
 * putHeader first, then the rows from the bottom image row up, keeping the first three bytes of
 * each 4-byte source pixel and zero-padding each row to paddedRowLength. On x86 builds with AVX2
 * or AVX-512 active, encodeRowAvx2 does most of each row and the scalar loops finish it.
 * saveEncodedBmp publishes encoded bytes through a StagedFile and reports to the console, while
 * saveBmpByRows streams the header and one row at a time through writeFileInPieces, so the whole
 * file is never held.
 */
#include <cstring>

#include "image/bmp.h"
#include "console/output_files.h"
#include "cpu/simd_target.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANEL_BMP_LANES 1
#endif
#include "image/file_output.h"

namespace qv {
namespace {

std::uint8_t* putU16(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    return out + 2;
}
// Little-endian, low half first: 54 becomes the bytes 36 00 00 00 in hex.
std::uint8_t* putU32(std::uint8_t* out, std::uint32_t v) { return putU16(putU16(out, v & 0xFFFF), v >> 16); }

// The 54 bytes before the rows.
std::uint8_t* putHeader(std::uint8_t* out, int width, int height, std::int64_t fileSize) {
    *out++ = 'B';
    *out++ = 'M';
    out = putU32(out, static_cast<std::uint32_t>(fileSize));
    out = putU16(out, 0);
    out = putU16(out, 0);
    // Pixel data starts right after the 14-byte file header and the 40-byte information header.
    out = putU32(out, 54);
    out = putU32(out, 40);
    out = putU32(out, static_cast<std::uint32_t>(width));
    out = putU32(out, static_cast<std::uint32_t>(height));
    // One plane, 24 bits per pixel, so no colour table follows.
    out = putU16(out, 1);
    out = putU16(out, 24);
    // Compression 0 (none), and an image-size field of 0, which uncompressed files may leave
    // empty.
    out = putU32(out, 0);
    out = putU32(out, 0);
    // The horizontal and vertical resolution fields.
    out = putU32(out, 2840);
    out = putU32(out, 2840);
    // Colours used and important are both 0.
    out = putU32(out, 0);
    out = putU32(out, 0);
    return out;
}

}  // namespace

// An empty image gives an empty vector.
std::vector<std::uint8_t> encodeBmp(ImageView image) {
    std::vector<std::uint8_t> file;
    encodeBmpInto(image, file);
    return file;
}

#ifdef QUORVANEL_BMP_LANES
namespace {

// Four pixels narrowed to 12 bytes by one shuffle, the same bytes as the
// loop in encodeBmpInto. Each store writes 4 bytes past them, where the
// next pixel goes, so it runs only while two more pixels follow in the row.
// Returns the pixels done.
__attribute__((target("avx2"))) int encodeRowAvx2(const std::uint8_t* in, int width, std::uint8_t* out) {
    // Keeps bytes 0 to 2 of each of the four 4-byte pixels. Width 10 runs at x = 0 and x = 4,
    // since 9 < 10, and returns 8 for the scalar loops.
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 5 < width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(pixels, narrow));
    }
    return x;
}

}  // namespace
#endif

void encodeBmpInto(ImageView image, std::vector<std::uint8_t>& file) {
    if (image.width <= 0 || image.height <= 0) {
        file.clear();
        return;
    }
    const std::int64_t n = static_cast<std::int64_t>(image.width) * 3;
    const std::int64_t rowLength = paddedRowLength(n);
    const std::int64_t fileSize = 54 + image.height * rowLength;
    // Every byte is then written (header, pixels, padding), so resize's leftover contents in a
    // reused vector never reach the file.
    file.resize(static_cast<std::size_t>(fileSize));
    std::uint8_t* out = putHeader(file.data(), image.width, image.height, fileSize);
#ifdef QUORVANEL_BMP_LANES
    const SimdTarget target = activeSimdTarget();
    const bool lanes = target == SimdTarget::Avx2 || target == SimdTarget::Avx512;
#endif
    for (int j = 0; j < image.height; ++j) {
        // File rows run bottom-up: j = 0 takes image row height - 1.
        const std::uint8_t* in = image.pixel(0, image.height - 1 - j);
        int x = 0;
#ifdef QUORVANEL_BMP_LANES
        if (lanes) {
            // Both pointers skip the pixels done so the scalar loops resume at x.
            x = encodeRowAvx2(in, image.width, out);
            in += 4 * x;
            out += 3 * x;
        }
#endif
        // Four bytes at a time; the fourth lands where the next pixel's
        // blue goes and is written over. The row's last pixel goes below.
        for (; x + 1 < image.width; ++x, in += 4, out += 3) std::memcpy(out, in, 4);
        for (; x < image.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        // Zero padding from n up to rowLength.
        for (std::int64_t pad = n; pad < rowLength; ++pad) *out++ = 0;
    }
}

// An empty image goes through saveEncodedBmp with no bytes, which prints the error and returns
// false.
bool saveBmp(Console& console, ImageView image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return saveEncodedBmp(console, {}, path);
    return saveEncodedBmp(console, encodeBmp(image), path);
}

bool saveEncodedBmp(Console& console, const std::vector<std::uint8_t>& encoded, const std::string& path) {
    // A fresh StagedFile for each call.
    StagedFile none;
    return saveEncodedBmp(console, encoded, path, none);
}

bool saveEncodedBmp(Console& console, const std::vector<std::uint8_t>& encoded, const std::string& path,
                    StagedFile& staged, bool* folderLeft) {
    // Cleared first so it is false on every early return.
    if (folderLeft) *folderLeft = false;
    console.print("Sauvegarde d'une image %s", path.c_str());
    if (encoded.empty()) {
        // Nothing is published for an empty encoding.
        staged.discard();
        console.print("\nErreur : image vide, fichier %s non ecrit\n", path.c_str());
        return false;
    }
    // " FIN" is printed only when reportWrite accepts the publish result.
    if (!reportWrite(console, path, staged.publish(path, encoded, folderLeft), true)) return false;
    console.print(" FIN\n");
    return true;
}

}  // namespace qv

namespace qv {

bool saveBmpByRows(Console& console, int width, int height,
                   const std::function<void(int y, std::uint8_t* out)>& fillRow, const std::string& path) {
    // Same empty-image path as saveBmp, before any file is opened.
    if (width <= 0 || height <= 0) return saveEncodedBmp(console, {}, path);
    console.print("Sauvegarde d'une image %s", path.c_str());
    const std::int64_t n = static_cast<std::int64_t>(width) * 3;
    const std::int64_t rowLength = paddedRowLength(n);
    const std::int64_t fileSize = 54 + height * rowLength;
    const bool written = writeFileInPieces(path, [&](const PieceWriter& put) {
        std::uint8_t header[54];
        putHeader(header, width, height, fileSize);
        if (!put(header, sizeof header)) return false;
        // The buffer is reused for every row, so bytes fillRow leaves untouched keep the previous
        // row's values.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLength), 0);  // the padding stays zero
        for (int j = 0; j < height; ++j) {
            // fillRow is handed image rows from the bottom (height - 1) up to 0.
            fillRow(height - 1 - j, row.data());
            // The first failed put stops writing and makes writeFileInPieces report failure.
            if (!put(row.data(), row.size())) return false;
        }
        return true;
    });
    if (!reportWrite(console, path, written, true)) return false;
    console.print(" FIN\n");
    return true;
}

}  // namespace qv
