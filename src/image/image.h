#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A picture in memory: interleaved pixels of four bytes (blue, green, red,
// coverage), rows from the top down, and a reference point (originX, originY)
// in the picture's own pixel coordinates. Two pictures are always compared,
// searched against and stacked with their reference points laid on each other.
//
// coverage is 255 where a pixel holds picture data, 0 where a resampling found
// no source, and interpolated like a colour in between.

namespace qv {

constexpr int kCoverage = 3;

// Non-owning view of the same five fields. A trial shift is a view with a
// moved reference point: the pixels are shared, never copied.
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;

    const std::uint8_t* pixel(int x, int y) const {
        return pixels + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
    ImageView movedBy(int dx, int dy) const {
        ImageView moved = *this;
        moved.originX += dx;
        moved.originY += dy;
        return moved;
    }
};

// Owning picture. New buffers are always cleared, so a pixel nobody wrote
// reads as four zero bytes (coverage 0).
struct Image {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;

    ImageView view() const { return {pixels.data(), width, height, originX, originY}; }
    std::uint8_t* pixel(int x, int y) {
        return pixels.data() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
    }
};

// A cleared width x height picture. Sizes of 0 or less give an empty buffer.
Image makeImage(int width, int height, int originX, int originY);

// Deep copy: a new buffer with the same bytes, size and reference point.
Image copyImage(ImageView source);

// Gives `image` the size and reference point, keeping its buffer when it is
// large enough: the bytes are left as they were (new ones are 0), for a
// caller that writes every pixel. A frame's buffers are reused this way from
// job to job.
void reshapeImage(Image& image, int width, int height, int originX, int originY);

// The same for any picture record whose four values a pixel are `buffer`.
template <typename Picture, typename Buffer>
void reshapePicture(Picture& picture, Buffer& buffer, int width, int height, int originX, int originY) {
    const std::size_t values =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
    // First, so that a failed allocation leaves the picture as it was.
    buffer.resize(values);
    picture.width = width;
    picture.height = height;
    picture.originX = originX;
    picture.originY = originY;
}

// copyImage into a buffer that is reused.
void copyImageInto(ImageView source, Image& copy);

}  // namespace qv
