/*
 * Builds whole PNG files in memory: encodePng16 writes 16-bit grey or RGB samples with no row
 * filter, and encodePng writes an 8-bit grey or RGB copy of a picture with a filter chosen per
 * row. Both build all rows in one buffer, deflate it with deflateZlib, and append the result as a
 * single IDAT chunk after the signature and IHDR from startPng, then IEND. putChunk frames every
 * chunk with its length and a CRC from pngCrc, the function the reader checks with. A failure to
 * deflate or to allocate gives an empty vector, never a partial file.
 */
#include <cstdlib>
#include <new>

#include "image/frame_samples.h"
#include "image/png_reader.h"
#include "image/png_writer.h"
#include "image/zlib_stream.h"

namespace qv {
namespace {

// Most significant byte first, as PNG stores every length and size: 258 becomes the bytes 0, 0, 1,
// 2.
void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends length, four-letter type, body and CRC. The CRC covers type and body but not the length,
// so it starts at typeAt and spans length + 4 bytes. `type` must point at four characters; `body`
// is read only when length is nonzero, so IEND passes null.
void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* body, std::size_t length) {
    putBigEndian32(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), body, body + length);
    putBigEndian32(out, pngCrc(out.data() + typeAt, length + 4));
}

// The signature and the header chunk of a picture without interlace:
// `bits` per sample, grey or RGB.
std::vector<std::uint8_t> startPng(int width, int height, int bits, bool grey) {
    // The eight-byte PNG signature that every file begins with.
    std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
    // Bytes 10 to 12 (compression, filter and interlace methods) stay zero: deflate, the standard
    // filter set and no interlace.
    std::uint8_t header[13] = {};
    for (int k = 0; k < 4; ++k) {
        // Width in bytes 0 to 3 and height in bytes 4 to 7, each big-endian.
        header[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * k));
        header[4 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * k));
    }
    header[8] = static_cast<std::uint8_t>(bits);
    header[9] = grey ? 0 : 2;  // colour type: grey or RGB
    putChunk(file, "IHDR", header, sizeof header);
    return file;
}

}  // namespace

// Each row becomes a zero filter byte, then each sample as its high byte and low byte: a 3-pixel
// RGB row takes 1 + 18 bytes. `rgb` must hold width × height × channels values; the count is not
// checked here.
std::vector<std::uint8_t> encodePng16(const std::uint16_t* rgb, int width, int height,
                                      const std::vector<PngText>& notes, int channels) {
    // Only grey (1) or RGB (3); any other channel count gives an empty file.
    if (width < 1 || height < 1 || (channels != 1 && channels != 3)) return {};
    try {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 2 * channels;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * (rowBytes + 1));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = rows.data() + static_cast<std::size_t>(y) * (rowBytes + 1);
            *out++ = 0;  // no filter: the sums' noise leaves little for one to gain
            const std::uint16_t* in = rgb + static_cast<std::size_t>(y) * width * channels;
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * channels; ++i) {
                *out++ = static_cast<std::uint8_t>(in[i] >> 8);
                *out++ = static_cast<std::uint8_t>(in[i]);
            }
        }
        const std::vector<std::uint8_t> packed = deflateZlib(rows.data(), rows.size());
        // An empty deflate result is taken as failure.
        if (packed.empty()) return {};
        std::vector<std::uint8_t> file = startPng(width, height, 16, channels == 1);
        // Notes sit between IHDR and IDAT; each body is the keyword, one zero byte, then the text
        // with no terminator.
        for (const PngText& note : notes) {
            std::vector<std::uint8_t> body(note.keyword.begin(), note.keyword.end());
            body.push_back(0);
            body.insert(body.end(), note.text.begin(), note.text.end());
            putChunk(file, "tEXt", body.data(), body.size());
        }
        putChunk(file, "IDAT", packed.data(), packed.size());
        putChunk(file, "IEND", nullptr, 0);
        return file;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

namespace {

// Paeth predictor: of left a, above b and upper-left c, the one closest to a + b − c, ties going
// to a, then b. For a 10, b 20, c 15: p is 15, the distances are 5, 5 and 0, so c is chosen.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

std::vector<std::uint8_t> encodePng(ImageView picture) {
    const int width = picture.width, height = picture.height;
    if (width < 1 || height < 1) return {};
    bool grey = true;
    // The scan stops at the first pixel whose three colour bytes differ.
    for (int y = 0; y < height && grey; ++y) {
        const std::uint8_t* p = picture.pixel(0, y);
        // Pixels are four bytes apart; only the first three are compared, and the fourth is never
        // written.
        for (int x = 0; x < width && grey; ++x, p += 4) grey = p[0] == p[1] && p[1] == p[2];
    }
    const int channels = grey ? 1 : 3;
    try {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
        std::vector<std::uint8_t> raw;
        raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
        // `above` starts as zeros, the row PNG assumes before the first one. Rows trade places by
        // swap rather than copy.
        std::vector<std::uint8_t> row(rowBytes), above(rowBytes, 0), filtered(rowBytes), best(rowBytes);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* p = picture.pixel(0, y);
            for (int x = 0; x < width; ++x, p += 4) {
                if (grey)
                    row[static_cast<std::size_t>(x)] = p[1];
                else
                    for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] = p[2 - c];
            }
            // The filter whose bytes, read as signed, sum smallest in size:
            // smooth pictures of the Moon and the planets then deflate to a
            // third of their BMP or less.
            long bestSum = -1;
            int bestFilter = 0;
            for (int filter = 0; filter < 5; ++filter) {
                long sum = 0;
                for (std::size_t k = 0; k < rowBytes; ++k) {
                    // `a` is the same channel one pixel left, `b` the same byte in the row above,
                    // `c` the one above-left; bytes left of the first pixel count as 0.
                    const int a = k >= static_cast<std::size_t>(channels) ? row[k - channels] : 0;
                    const int b = above[k];
                    const int c = k >= static_cast<std::size_t>(channels) ? above[k - channels] : 0;
                    int predicted = 0;
                    if (filter == 1) predicted = a;
                    else if (filter == 2) predicted = b;
                    else if (filter == 3) predicted = (a + b) / 2;
                    else if (filter == 4) predicted = paeth(a, b, c);
                    // The difference wraps modulo 256, as PNG filters do.
                    filtered[k] = static_cast<std::uint8_t>(row[k] - predicted);
                    // Read as signed, the byte 250 counts as −6, adding 6 to the sum.
                    sum += std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[k])));
                }
                // The first filter tried (none) always sets bestSum; a strict < keeps the
                // lower-numbered filter on a tie.
                if (bestSum < 0 || sum < bestSum) {
                    bestSum = sum;
                    bestFilter = filter;
                    // Swap instead of copy; `filtered` is wholly rewritten by the next filter
                    // tried.
                    best.swap(filtered);
                }
            }
            raw.push_back(static_cast<std::uint8_t>(bestFilter));
            raw.insert(raw.end(), best.begin(), best.end());
            // This row, unfiltered, becomes the row above the next one; the old contents of `row`
            // are overwritten next pass.
            above.swap(row);
        }
        const std::vector<std::uint8_t> packed = deflateZlib(raw.data(), raw.size());
        if (packed.empty()) return {};
        // 8 bits per sample, grey or RGB as found above.
        std::vector<std::uint8_t> file = startPng(width, height, 8, grey);
        putChunk(file, "IDAT", packed.data(), packed.size());
        putChunk(file, "IEND", nullptr, 0);
        return file;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace qv
