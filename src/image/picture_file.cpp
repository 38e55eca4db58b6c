#include "image/picture_file.h"

#include <cstring>

#include "image/fits_reader.h"
#include "image/png.h"
#include "image/tiff_reader.h"

namespace qv {

PictureKind pictureKindOf(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return PictureKind::Png;
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
        return PictureKind::Tiff;
    if (size >= 9 && std::memcmp(data, "SIMPLE  =", 9) == 0) return PictureKind::Fits;
    return PictureKind::Bmp;
}

PictureDecoded decodePictureFile(PictureKind kind, const std::uint8_t* data, std::size_t size,
                                 const std::string& path, Image& image, DeepImage* deep) {
    PictureDecoded decoded;
    switch (kind) {
    case PictureKind::Png: {
        const PngStatus status = decodePng(data, size, image, deep);
        decoded.loaded = status == PngStatus::Loaded;
        decoded.outOfMemory = status == PngStatus::OutOfMemory;
        decoded.message = pngFailureMessage(status, path);
        break;
    }
    case PictureKind::Tiff: {
        const TiffStatus status = decodeTiff(data, size, image, deep);
        decoded.loaded = status == TiffStatus::Loaded;
        decoded.outOfMemory = status == TiffStatus::OutOfMemory;
        decoded.message = tiffFailureMessage(status, path);
        break;
    }
    case PictureKind::Fits: {
        const FitsStatus status = decodeFits(data, size, image, deep);
        decoded.loaded = status == FitsStatus::Loaded;
        decoded.outOfMemory = status == FitsStatus::OutOfMemory;
        decoded.message = fitsFailureMessage(status, path);
        break;
    }
    case PictureKind::Bmp:
        decoded.message = "Erreur : " + path + " n'est ni PNG, ni TIFF, ni FITS\n";
        break;
    }
    return decoded;
}

}  // namespace qv
