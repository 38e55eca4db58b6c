/*
 * Creates, copies and resizes owning pictures of four bytes per pixel; the resizing keeps an
 * existing buffer and the copying builds on it.
 */
#include "image/image.h"

#include <algorithm>

namespace qv {

Image makeImage(int width, int height, int originX, int originY) {
    Image image;
    image.width = width;
    image.height = height;
    image.originX = originX;
    image.originY = originY;
    // A size of zero or below leaves the buffer empty while keeping the given size fields.
    if (width > 0 && height > 0)
        image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return image;
}

Image copyImage(ImageView source) {
    Image copy = makeImage(source.width, source.height, source.originX, source.originY);
    // Copies as many bytes as the new buffer holds (width x height x 4), so the source must hold
    // at least that many.
    if (!copy.pixels.empty())
        std::copy(source.pixels, source.pixels + copy.pixels.size(), copy.pixels.begin());
    return copy;
}

void reshapeImage(Image& image, int width, int height, int originX, int originY) {
    reshapePicture(image, image.pixels, width, height, originX, originY);
}

void copyImageInto(ImageView source, Image& copy) {
    reshapeImage(copy, source.width, source.height, source.originX, source.originY);
    // The reshape reuses the buffer, so only the bytes are copied, with no new allocation when the
    // buffer is already large enough.
    if (!copy.pixels.empty()) std::copy(source.pixels, source.pixels + copy.pixels.size(), copy.pixels.begin());
}

}  // namespace qv
