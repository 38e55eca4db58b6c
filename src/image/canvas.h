#pragma once
#include "image/image.h"

namespace qv {

// `picture` laid on a cleared canvas the size of `frame`, with the two
// reference points on each other: canvas pixel (x, y) is picture pixel
// (x + picture.originX - frame.originX, y + picture.originY - frame.originY),
// or four zero bytes where that lies outside the picture. The result has the
// frame's size and reference point. This is how the composite reads a
// registered picture, so a frame written this way stacks like the composite.
Image layOnCanvas(ImageView picture, ImageView frame);

}  // namespace qv
