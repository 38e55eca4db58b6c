#pragma once
#include <cstdint>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"
#include "stack/composite.h"
#include "stack/composite16.h"

namespace qv {

// The stack of a local selection: each frame adds to the pixels of the cells
// that kept it, through weights that fall off smoothly between cell centres,
// so that neighbouring cells kept from different frames meet without a seam.
//
// The weight of cell column c at pixel column x is a tent over the cell
// centres: with a = 2x + 1 and the centres b_c = (2c + 1) cell, a pixel
// between b_c and b_c+1 gives column c the weight b_c+1 - a and column c + 1
// the weight a - b_c; left of the first centre and right of the last one the
// edge column has it all. The two weights of a pixel add up to 2 cell, and
// the four of a cell row and column to 4 cell^2 exactly: whole numbers, so
// the sums are exact and the order of the frames does not matter.
//
// It keeps the sums of the 8-bit composite, of the 16-bit one, or both, each
// term being the weight times the term the whole-frame accumulator adds.
struct LocalAccumulator {
    int width = 0;
    int height = 0;
    int cell = 0;
    int columns = 0;
    int rows = 0;
    std::vector<std::uint64_t> sums8;      // 3 per pixel, as CompositeAccumulator's, times the weights
    std::vector<std::uint64_t> sums16;     // 3 per pixel, as Composite16Accumulator's, times the weights
    std::vector<std::uint64_t> weights16;  // 1 per pixel
    int picturesAdded = 0;
};
LocalAccumulator makeLocalAccumulator(int width, int height, int cell, bool with8, bool with16);

// Adds one registered picture, laid on the reference by the reference points,
// to the cells where keptCells (row-major, columns x rows) is 1. The 16-bit
// sums take `deep` when given (the frame at full depth), else the 8-bit
// picture as accumulateComposite16 does.
void accumulateLocally(LocalAccumulator& accumulator, ImageView reference, ImageView registered,
                       const DeepView* deep, const std::vector<std::uint8_t>& keptCells);

// The sums brought back to the scale of a whole frame (divided by 4 cell^2,
// rounded to the nearest, halves up): what the whole-frame accumulators would
// have summed if each pixel had been given the frames of its cells whole.
// Every cell keeps the same number of frames, so the 8-bit writers divide by
// it.
CompositeAccumulator localCompositeSums(const LocalAccumulator& accumulator);
Composite16Accumulator localComposite16Sums(const LocalAccumulator& accumulator);

}  // namespace qv
