#pragma once
#include "blocks/block_settings.h"
#include "image/image.h"

namespace qv {

// Both searches match the (2R + 1) x (2R + 1) window of `current` at block
// position (x, y) against `reference` over the settings' shift range, x
// shifts outside and y shifts inside, and keep the first strictly best.
// They write the best shift and return its difference (1e9 when no shift
// scored below that).

// Whole-pixel shifts: the window is cut once, centred on (x, y), and only its
// reference point moves.
float searchBlockInteger(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                         float& shiftX, float& shiftY);

// Fractional shifts accumulated in single precision: the window, whose top
// left pixel answers to (x, y), is resampled for every candidate.
float searchBlockSubpixel(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                          float& shiftX, float& shiftY);

}  // namespace qv
