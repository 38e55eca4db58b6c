#pragma once
#include <cstddef>
#include <cstdint>

#include "image/deep_image.h"
#include "image/image.h"

// What the PNG, TIFF and FITS frame decoders share: the largest side they
// accept, big-endian fields, and the one rule that turns a file's samples
// into the run's pictures, the same as for SER frames. An 8-bit sample is
// the picture's byte; a 16-bit sample v gives the byte v >> 8 every search
// sees and, for a run that keeps full depth, the full-depth sample v (a
// 16-bit capture of image/deep_image.h). Grey fills the three colours;
// coverage is full everywhere (an alpha plane is not read).

namespace qv {

constexpr int kFrameMaxSide = 32767;

inline std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline unsigned readBigEndian16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// A frame being decoded into pictures of its own, handed over whole once
// the file has been read to the end, so that a failed decode leaves the
// caller's pictures as they were.
class FrameSamples {
public:
    // Sizes checked by the caller (1..kFrameMaxSide); `bits` 8 or 16. The
    // full-depth picture is made when `keepDeep` and the samples have 16 bits.
    // False when memory runs out.
    bool start(int width, int height, int bits, bool keepDeep);
    // One pixel, each value below 2^bits.
    void put(int x, int y, unsigned red, unsigned green, unsigned blue) {
        std::uint8_t* out = image_.pixel(x, y);
        if (bits_ == 8) {
            out[0] = static_cast<std::uint8_t>(blue);
            out[1] = static_cast<std::uint8_t>(green);
            out[2] = static_cast<std::uint8_t>(red);
            out[3] = 255;
            return;
        }
        out[0] = static_cast<std::uint8_t>(blue >> 8);
        out[1] = static_cast<std::uint8_t>(green >> 8);
        out[2] = static_cast<std::uint8_t>(red >> 8);
        out[3] = 255;
        if (deep_.depth == 0) return;
        std::uint16_t* full = deep_.pixel(x, y);
        full[0] = static_cast<std::uint16_t>(blue);
        full[1] = static_cast<std::uint16_t>(green);
        full[2] = static_cast<std::uint16_t>(red);
        full[3] = kDeepFull;
    }
    int width() const { return image_.width; }
    int height() const { return image_.height; }
    // Moves the pictures out: `deep`, when given, is emptied (depth 0) for
    // an 8-bit frame or a frame decoded without its full depth.
    void handOver(Image& image, DeepImage* deep);

private:
    Image image_;
    DeepImage deep_;
    int bits_ = 8;
};

}  // namespace qv
