#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"

// A frame or reference saved as one file: BMP, PNG, TIFF or FITS, told
// apart by the first bytes of the file whatever its name.

namespace qv {

enum class PictureKind { Bmp, Png, Tiff, Fits };

// The kind the signature at the start of `data` names; Bmp for anything
// else (the BMP reader then says what is wrong with it).
PictureKind pictureKindOf(const std::uint8_t* data, std::size_t size);

// What decoding a PNG, TIFF or FITS file came to.
struct PictureDecoded {
    bool loaded = false;
    bool outOfMemory = false;
    std::string message;  // the reason it failed, naming `path`, ending with "\n"
};

// Decodes a PNG, TIFF or FITS file's bytes (image/png.h, tiff_reader.h,
// fits_reader.h). On success `image` is replaced, and `deep`, when given,
// holds a 16-bit frame's full-depth picture or is emptied.
PictureDecoded decodePictureFile(PictureKind kind, const std::uint8_t* data, std::size_t size,
                                 const std::string& path, Image& image, DeepImage* deep);

}  // namespace qv
