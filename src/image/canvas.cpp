/*
 * Copies a picture onto a new canvas that has the frame's size and reference point, shifted by the
 * difference of the two reference points. The overlapping column span is the same for every row,
 * so it is found once and each overlapping row is copied as one block.
 */
#include "image/canvas.h"

#include <algorithm>
#include <cstdint>

namespace qv {

Image layOnCanvas(ImageView picture, ImageView frame) {
    Image canvas = makeImage(frame.width, frame.height, frame.originX, frame.originY);
    // Example: picture origin 10 and frame origin 4 give offset 6, so with picture width 20 a
    // canvas at least 14 wide gets columns 0..13.
    const std::int64_t offsetX = static_cast<std::int64_t>(picture.originX) - frame.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(picture.originY) - frame.originY;
    // Columns x with 0 <= x + offsetX < picture.width, within the canvas.
    const std::int64_t first = std::max<std::int64_t>(0, -offsetX);
    const std::int64_t last = std::min<std::int64_t>(canvas.width, picture.width - offsetX);
    if (first >= last) return canvas;
    for (int y = 0; y < canvas.height; ++y) {
        const std::int64_t sy = y + offsetY;
        if (sy < 0 || sy >= picture.height) continue;
        const std::uint8_t* from = picture.pixel(static_cast<int>(first + offsetX), static_cast<int>(sy));
        std::copy(from, from + (last - first) * 4, canvas.pixel(static_cast<int>(first), y));
    }
    return canvas;
}

}  // namespace qv
