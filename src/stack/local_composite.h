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
// the sums are exact and the order of the frames does not matter. Cells
// wider than kLocalTentSteps / 2 pixels take their tents in kLocalTentSteps
// steps (each weight times kLocalTentSteps / (2 cell), rounded to the
// nearest, the second one making up the total): a pixel then weighs at most
// kLocalTentSteps^2 whatever the grid, so no sum can wrap.
//
// It keeps the sums of the 8-bit composite, of the 16-bit one, or both, each
// term being the weight times the term the whole-frame accumulator adds. The
// sums are as narrow as the frames kept per cell allow (a pixel's weights add
// up to that many whole frames), in `sumBytes8` and `sumBytes16` bytes each,
// low byte first.
constexpr std::int64_t kLocalTentSteps = 256;

struct LocalAccumulator {
    int width = 0;
    int height = 0;
    int cell = 0;
    int columns = 0;
    int rows = 0;
    std::int64_t tentTotal = 0;  // the two weights of a pixel along an axis add up to it
    int sumBytes8 = 8;
    int sumBytes16 = 8;
    std::vector<std::uint8_t> sums8;      // 3 per pixel, as CompositeAccumulator's, times the weights
    std::vector<std::uint8_t> sums16;     // 3 per pixel, as Composite16Accumulator's, times the weights
    std::vector<std::uint8_t> weights16;  // 1 per pixel
    std::vector<int> addedPerCell;        // per cell: the frames added there
    int framesPerCell = 0;                // the frames each cell keeps (0: not known)
    int picturesAdded = 0;
};

// `framesPerCell`, when known, is the number of frames every cell keeps: the
// sums are then as narrow as it allows; 0 keeps them in 8 bytes.
LocalAccumulator makeLocalAccumulator(int width, int height, int cell, bool with8, bool with16,
                                      int framesPerCell = 0);

// Adds one registered picture, laid on the reference by the reference points,
// to the cells where keptCells (row-major, columns x rows) is 1. The 16-bit
// sums take `deep` when given (the frame at full depth), else the 8-bit
// picture as accumulateComposite16 does.
void accumulateLocally(LocalAccumulator& accumulator, ImageView reference, ImageView registered,
                       const DeepView* deep, const std::vector<std::uint8_t>& keptCells);

// The pixels of the reference's size that accumulateLocally reads of a
// picture kept in `keptCells`: 1 where a kept cell's weight reaches, 0
// elsewhere (row-major; all 0 when the accumulator has no cell).
std::vector<std::uint8_t> locallyReadPixels(const LocalAccumulator& accumulator,
                                            const std::vector<std::uint8_t>& keptCells);

// The weight accumulateLocally gives, at every pixel (rows from the top), a
// frame kept in `keptCells`: 0 where no cell near the pixel kept it, up to
// tentTotal^2 where all did.
void localFrameWeights(const LocalAccumulator& accumulator, const std::vector<std::uint8_t>& keptCells,
                       std::vector<double>& weights);

// The sums brought back to the scale of a whole frame: what the whole-frame
// accumulators would have summed if each pixel had been given the frames of
// its cells whole, in accumulators as narrow as `framesPerCell` frames allow.
// With `framesPerCell` known, the 8-bit sums are divided by the weight the
// pixel really received and multiplied by framesPerCell, rounded to the
// nearest, halves up: when every cell received the frames it kept, that is
// the sum divided by tentTotal^2 (4 cell^2), and where frames were lost at
// the second reading it is the mean of those received, so the 8-bit writers
// divide by framesPerCell everywhere (0 where nothing was received). Without
// it they are divided by tentTotal^2. The 16-bit sums and weights are each divided by
// tentTotal^2, and the writer divides them by each other. The taking
// functions let the local sums they read go.
CompositeAccumulator localCompositeSums(const LocalAccumulator& accumulator);
Composite16Accumulator localComposite16Sums(const LocalAccumulator& accumulator);
CompositeAccumulator takeLocalCompositeSums(LocalAccumulator& accumulator);
Composite16Accumulator takeLocalComposite16Sums(LocalAccumulator& accumulator);

}  // namespace qv
