/*
 * Tells a picture file's kind from its leading bytes, checking PNG, TIFF and FITS signatures in
 * turn and leaving anything else to the BMP reader.
 */
#include "image/picture_file.h"

#include <cstring>

namespace qv {

PictureKind pictureKindOf(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return PictureKind::Png;
    // TIFF opens with II or MM, the two byte orders, and then 42 written in that order.
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
        return PictureKind::Tiff;
    if (size >= 9 && std::memcmp(data, "SIMPLE  =", 9) == 0) return PictureKind::Fits;
    return PictureKind::Bmp;
}

}  // namespace qv
