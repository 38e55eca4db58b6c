#pragma once
#include <cstddef>
#include <cstdint>

// A frame or reference saved as one file: BMP, PNG, TIFF or FITS, told
// apart by the first bytes of the file whatever its name. Their loaders
// (video/frame_loader.h) read them.

namespace qv {

enum class PictureKind { Bmp, Png, Tiff, Fits };

// The kind the signature at the start of `data` names; Bmp for anything
// else (the BMP reader then says what is wrong with it).
PictureKind pictureKindOf(const std::uint8_t* data, std::size_t size);

}  // namespace qv
