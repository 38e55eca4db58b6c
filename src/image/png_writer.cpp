#include <new>

#include "image/frame_samples.h"
#include "image/png.h"
#include "image/zlib_stream.h"

namespace qv {
namespace {

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* body, std::size_t length) {
    putBigEndian32(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), body, body + length);
    putBigEndian32(out, pngCrc(out.data() + typeAt, length + 4));
}

}  // namespace

std::vector<std::uint8_t> encodePng16(const std::uint16_t* rgb, int width, int height,
                                      const std::vector<PngText>& notes) {
    if (width < 1 || height < 1) return {};
    try {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 6;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * (rowBytes + 1));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = rows.data() + static_cast<std::size_t>(y) * (rowBytes + 1);
            *out++ = 0;  // no filter: the sums' noise leaves little for one to gain
            const std::uint16_t* in = rgb + static_cast<std::size_t>(y) * width * 3;
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i) {
                *out++ = static_cast<std::uint8_t>(in[i] >> 8);
                *out++ = static_cast<std::uint8_t>(in[i]);
            }
        }
        const std::vector<std::uint8_t> packed = deflateZlib(rows.data(), rows.size());
        if (packed.empty()) return {};
        std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
        std::uint8_t header[13] = {};
        for (int k = 0; k < 4; ++k) {
            header[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * k));
            header[4 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * k));
        }
        header[8] = 16;  // bits per sample
        header[9] = 2;   // RGB
        putChunk(file, "IHDR", header, sizeof header);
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

}  // namespace qv
