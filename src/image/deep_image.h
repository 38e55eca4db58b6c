#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

// A picture at the capture's full depth: the shape of Image (interleaved
// blue, green, red, coverage; rows from the top; a reference point) with
// 16-bit samples on the scale 0..65535 whatever the depth recorded, so that
// a sample of a d-bit capture is its value x 65535 / (2^d - 1). Coverage is
// 65535 where the pixel holds picture data and is interpolated like a colour,
// as in Image.
//
// The searches never see it: they run on the frame's 8-bit view. It is the
// frame that is resampled alongside the 8-bit one, by the same positions and
// rules, and stacked into the 16-bit composite.

namespace qv {

constexpr std::uint16_t kDeepFull = 65535;

struct DeepView {
    const std::uint16_t* samples = nullptr;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;

    const std::uint16_t* pixel(int x, int y) const {
        return samples + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
};

struct DeepImage {
    std::vector<std::uint16_t> samples;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    int depth = 0;  // the bits per sample of the capture it came from; 0 when it holds nothing

    bool empty() const { return depth == 0; }
    DeepView view() const { return {samples.data(), width, height, originX, originY}; }
    std::uint16_t* pixel(int x, int y) {
        return samples.data() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
    const std::uint16_t* pixel(int x, int y) const {
        return samples.data() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
};

// Gives `image` the size and reference point, keeping its buffer when large
// enough (the samples are left as they were, for a caller that writes every
// pixel). `depth` is kept.
inline void reshapeDeepImage(DeepImage& image, int width, int height, int originX, int originY) {
    reshapePicture(image, image.samples, width, height, originX, originY);
}

// A d-bit sample on the 0..65535 scale, rounded to nearest (halves up); a
// value above the depth's largest saturates.
inline std::uint16_t deepSample(unsigned value, int depth) {
    const std::uint32_t largest = (1u << depth) - 1u;
    if (value > largest) value = largest;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(value) * 65535u + largest / 2) / largest);
}

}  // namespace qv
