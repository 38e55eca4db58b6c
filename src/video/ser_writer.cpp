/*
 * Builds SER files in memory, in the layout the reader expects. encodeSerHeader fills the fixed
 * 178-byte header. encodeSerFrame and encodeSerFrameDeep turn one picture into one frame's samples
 * through the shared putSamples walk. encodeSer joins a header, each frame's bytes in the given
 * order and, when asked, a trailer of zeros. The header's width and height come from the first
 * frame alone, so every frame passed to encodeSer has to share that size for the file to match its
 * header.
 */
#include "video/ser_writer.h"

#include <cstring>

namespace qv {
namespace {


// Writes the value's bits low byte first, which is the little-endian order of every header
// integer; for example 640 (0x280) becomes 0x80, 0x02, 0, 0, and a negative value goes in as its
// two's-complement bits.
void putI32(std::uint8_t* p, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

// The same ColorID table the reader checks, so each colour read back is the one written.
std::int32_t serColourId(SerColour colour) {
    switch (colour) {
    case SerColour::Mono: return 0;
    case SerColour::BayerRggb: return 8;
    case SerColour::BayerGrbg: return 9;
    case SerColour::BayerGbrg: return 10;
    case SerColour::BayerBggr: return 11;
    case SerColour::Rgb: return 100;
    case SerColour::Bgr: return 101;
    }
    // Reached only for a value outside the enumeration; it is written as mono.
    return 0;
}

std::vector<std::uint8_t> encodeSerHeader(SerColour colour, int depth, int width, int height, int frameCount) {
    // Starts from zeros, so LuID, LittleEndian, Observer, Telescope and both dates stay 0 and only
    // the fields set below carry values.
    std::vector<std::uint8_t> header(kSerHeaderSize, 0);
    // Exactly the 14 bytes of FileID, with no terminating zero.
    std::memcpy(header.data(), "LUCAM-RECORDER", 14);
    putI32(&header[18], serColourId(colour));
    putI32(&header[26], width);
    putI32(&header[30], height);
    putI32(&header[34], depth);
    putI32(&header[38], frameCount);
    // A 26-byte text in the 40-byte Instrument field at offset 82; its remaining 14 bytes stay
    // zero.
    std::memcpy(&header[82], "Quorvanel simulate_capture", 26);
    return header;
}

namespace {

// A frame's samples in the file's order, from a picture of either kind;
// `put` writes one sample taken from a pixel's blue, green, red (`mean` for
// mono: their mean).
template <typename View, typename Put, typename Mean>
void putSamples(SerColour colour, View picture, Put put, Mean mean) {
    // True for the four Bayer patterns, which write one sample per pixel: the colour its site
    // records.
    const bool mosaic = colour != SerColour::Mono && colour != SerColour::Rgb && colour != SerColour::Bgr;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // The pixel's planes in the order blue, green, red, as bayerSiteColour indexes them.
            const auto* p = picture.pixel(x, y);
            if (colour == SerColour::Mono)
                put(mean(p));
            else if (mosaic)
                put(p[bayerSiteColour(colour, x, y)]);
            else if (colour == SerColour::Rgb) {
                // RGB puts red first, which is index 2 of the picture's blue, green, red; BGR
                // below keeps the picture's order.
                put(p[2]);
                put(p[1]);
                put(p[0]);
            } else {
                put(p[0]);
                put(p[1]);
                put(p[2]);
            }
        }
}

}  // namespace

std::vector<std::uint8_t> encodeSerFrame(SerColour colour, int depth, ImageView picture) {
    const int planes = colour == SerColour::Rgb || colour == SerColour::Bgr ? 3 : 1;
    const int bytes = depth > 8 ? 2 : 1;
    std::vector<std::uint8_t> frame;
    // Reserves the exact frame size so the pushes never reallocate, for example 640 x 480 RGB at
    // 16 bits = 640 * 480 * 3 * 2 = 1843200 bytes.
    frame.reserve(static_cast<std::size_t>(picture.width) * picture.height * planes * bytes);
    putSamples(
        colour, picture,
        [&](unsigned value) {
            // At depth 12 a byte of 200 becomes 3200 (0x0C80), written 0x80 then 0x0C; the
            // reader's >> 4 gives 200 back. At depth 8 the shift is 0 and one byte is written.
            value <<= depth - 8;
            frame.push_back(static_cast<std::uint8_t>(value));
            if (bytes == 2) frame.push_back(static_cast<std::uint8_t>(value >> 8));
        },
        [](const std::uint8_t* p) { return (static_cast<unsigned>(p[0]) + p[1] + p[2] + 1) / 3; });
    return frame;
}

std::vector<std::uint8_t> encodeSerFrameDeep(SerColour colour, int depth, DeepView picture) {
    const int planes = colour == SerColour::Rgb || colour == SerColour::Bgr ? 3 : 1;
    // Largest sample of the depth, for example 4095 at depth 12; being 64-bit, it also carries the
    // product below.
    const std::uint64_t largest = (1u << depth) - 1u;
    std::vector<std::uint8_t> frame;
    frame.reserve(static_cast<std::size_t>(picture.width) * picture.height * planes * 2);
    putSamples(
        colour, picture,
        [&](unsigned sample) {
            // Scales 0..65535 onto 0..largest with rounding to nearest: at depth 12 a sample of
            // 32768 gives (32768 * 4095 + 32767) / 65535 = 2048, which is 2047.53 rounded, and
            // 65535 gives 4095.
            const auto value = static_cast<unsigned>((sample * largest + 32767u) / 65535u);
            frame.push_back(static_cast<std::uint8_t>(value));
            frame.push_back(static_cast<std::uint8_t>(value >> 8));
        },
        [](const std::uint16_t* p) { return (static_cast<unsigned>(p[0]) + p[1] + p[2] + 1) / 3; });
    return frame;
}

std::vector<std::uint8_t> encodeSer(SerColour colour, int depth, const std::vector<ImageView>& frames,
                                    bool withTrailer) {
    // An empty list still makes a valid header: 1 x 1 with a FrameCount of 0 and no frame bytes.
    const int width = frames.empty() ? 1 : frames.front().width;
    const int height = frames.empty() ? 1 : frames.front().height;
    std::vector<std::uint8_t> file = encodeSerHeader(colour, depth, width, height, static_cast<int>(frames.size()));
    for (const ImageView& frame : frames) {
        const std::vector<std::uint8_t> bytes = encodeSerFrame(colour, depth, frame);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    // Eight zero bytes per frame, the time-stamp trailer the reader accepts after FrameCount
    // frames.
    if (withTrailer) file.resize(file.size() + 8 * frames.size(), 0);
    return file;
}

}  // namespace qv
