#include "blocks/block_shifts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "blocks/block_grid.h"
#include "blocks/block_search.h"
#include "blocks/deform.h"
#include "blocks/gradient.h"
#include "global/progress_bar.h"
#include "cpu/parallel_for.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

// Number of grid positions first, first + grid, ... below limit.
std::int64_t gridCount(std::int64_t first, std::int64_t limit, std::int64_t grid) {
    const std::int64_t span = limit - first;
    return span > 0 ? (span + grid - 1) / grid : 0;
}

// How much structure the reference shows under a block: the mean of the
// horizontal and vertical gradients' magnitudes over its window (gradient
// planes, see gradientImage), where the block at (x, y) of `current` faces it.
double blockStructure(const BlockSettings& settings, ImageView current, ImageView reference, std::int64_t x,
                      std::int64_t y) {
    const std::int64_t r = settings.blockSearchHalfWidth;
    const std::int64_t cx = x + reference.originX - current.originX, cy = y + reference.originY - current.originY;
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int64_t j = std::max<std::int64_t>(cy - r, 0); j <= std::min<std::int64_t>(cy + r, reference.height - 1); ++j)
        for (std::int64_t i = std::max<std::int64_t>(cx - r, 0); i <= std::min<std::int64_t>(cx + r, reference.width - 1);
             ++i) {
            const std::uint8_t* p = reference.pixel(static_cast<int>(i), static_cast<int>(j));
            sum += std::abs(p[1] - 128) + std::abs(p[2] - 128);
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// A block shows too little structure to be measured when its reference
// window's gradients are below this share of those of the blocks with the
// most (the tenth of the blocks with the most structure).
constexpr double kFlatShare = 0.2;

// Blocks without structure take the mean of their measured neighbours' shifts
// (the eight around them), ring after ring inwards from the measured ones, each
// ring from the previous ones only, so the order of the blocks does not matter.
void fillFlatBlocks(BlockShiftField& field, const std::vector<double>& structure) {
    std::vector<double> ranked;
    for (std::size_t i = 0; i < structure.size(); ++i)
        if (!field.skipped(i)) ranked.push_back(structure[i]);
    if (ranked.empty()) return;
    std::sort(ranked.begin(), ranked.end());
    const double strong = ranked[ranked.size() - 1 - ranked.size() / 10];
    field.filled.assign(structure.size(), 0);
    std::vector<char> known(structure.size(), 0);
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < structure.size(); ++i) {
        known[i] = field.skipped(i) || structure[i] >= kFlatShare * strong;
        unknown += !known[i];
    }
    while (unknown > 0) {
        std::vector<char> next = known;
        bool grew = false;
        for (int r = 0; r < field.rows; ++r)
            for (int c = 0; c < field.columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * field.columns + c;
                if (known[i]) continue;
                double sx = 0.0, sy = 0.0;
                int n = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        if (rr < 0 || rr >= field.rows || cc < 0 || cc >= field.columns) continue;
                        const std::size_t k = static_cast<std::size_t>(rr) * field.columns + cc;
                        if (!known[k] || field.skipped(k)) continue;
                        sx += field.shiftX[k];
                        sy += field.shiftY[k];
                        ++n;
                    }
                if (n == 0) continue;
                field.shiftX[i] = static_cast<float>(sx / n);
                field.shiftY[i] = static_cast<float>(sy / n);
                next[i] = 1;
                field.filled[i] = 1;
                --unknown;
                grew = true;
            }
        known.swap(next);
        if (!grew) break;  // no measured block at all: the rest keep their own
    }
}

}  // namespace

void countBlockGrid(const BlockSettings& settings, std::int64_t width, std::int64_t height, std::int64_t& columns,
                    std::int64_t& rows) {
    const std::int64_t g = settings.blockGridWidth;
    const std::int64_t r = settings.blockSearchHalfWidth;
    columns = gridCount(r + 1 - settings.blockShiftMinX, width - r - 1 - settings.blockShiftMaxX, g);
    rows = gridCount(r + 1 - settings.blockShiftMinY, height - r - 1 - settings.blockShiftMaxY, g);
}

BlockGrid layoutBlockGrid(const BlockSettings& settings, int width, int height) {
    const std::int64_t r = settings.blockSearchHalfWidth;
    BlockGrid grid;
    grid.firstX = r + 1 - settings.blockShiftMinX;
    grid.firstY = r + 1 - settings.blockShiftMinY;
    std::int64_t columns = 0, rows = 0;
    countBlockGrid(settings, width, height, columns, rows);
    grid.columns = static_cast<int>(columns);
    grid.rows = static_cast<int>(rows);
    return grid;
}

bool blockLeavesReference(const BlockSettings& settings, std::int64_t x, std::int64_t y, ImageView current,
                          ImageView reference) {
    const std::int64_t r = settings.blockSearchHalfWidth;
    const std::int64_t toReferenceX = static_cast<std::int64_t>(reference.originX) - current.originX;
    const std::int64_t toReferenceY = static_cast<std::int64_t>(reference.originY) - current.originY;
    const std::int64_t xa = x - r + settings.blockShiftMinX + toReferenceX;
    const std::int64_t xb = x + r + settings.blockShiftMaxX + toReferenceX;
    const std::int64_t ya = y - r + settings.blockShiftMinY + toReferenceY;
    const std::int64_t yb = y + r + settings.blockShiftMaxY + toReferenceY;
    return xa < 0 || xb > reference.width || ya < 0 || yb > reference.height;
}

Image referenceGradientPlanes(ImageView reference) {
    Image gradient = copyImage(reference);
    gradientImage(gradient);
    return gradient;
}

bool warpByBlocks(Console& console, const BlockSettings& settings, ImageView current, ImageView referenceGradient,
                  BlockBuffers& buffers) {
    copyImageInto(current, buffers.gradient);
    gradientImage(buffers.gradient);
    console.print("Ajustage par blocs\n");
    console.print("Calcul du meilleur ajustage");

    const BlockGrid grid = layoutBlockGrid(settings, current.width, current.height);
    BlockShiftField& field = buffers.field;
    field.columns = grid.columns;
    field.rows = grid.rows;
    const std::size_t blocks = static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows);
    field.shiftX.assign(blocks, 0.0f);
    field.shiftY.assign(blocks, 0.0f);
    field.error.assign(blocks, 0.0f);
    field.filled.clear();

    console.print(" (%i blocs en largeur %i blocs en hauteur)\n", field.columns, field.rows);
    ProgressBar bar(console);
    bar.printRuler();

    const bool wholeStep = settings.blockShiftStep == std::trunc(settings.blockShiftStep);
    const bool refine = settings.refine && wholeStep;
    std::vector<double> structure(refine ? blocks : 0, 0.0);
    const ImageView cur = buffers.gradient.view();
    const ImageView ref = referenceGradient;
    for (int c = 0; c < field.columns; ++c) {
        bar.advanceTo(static_cast<int>(c * std::int64_t{50} / field.columns));
        const std::int64_t x = grid.firstX + c * std::int64_t{settings.blockGridWidth};
        // The blocks of a column are independent: search them side by side.
        parallelFor(field.rows, searchThreads(), [&](int row) {
            const std::int64_t y = grid.firstY + row * std::int64_t{settings.blockGridWidth};
            const std::size_t entry = static_cast<std::size_t>(row) * field.columns + c;
            if (blockLeavesReference(settings, x, y, cur, ref)) {
                field.error[entry] = BlockShiftField::kSkippedBlock;
                return;
            }
            const int bx = static_cast<int>(x);
            const int by = static_cast<int>(y);
            field.error[entry] =
                wholeStep ? searchBlockInteger(settings, cur, ref, bx, by, field.shiftX[entry], field.shiftY[entry])
                          : searchBlockSubpixel(settings, cur, ref, bx, by, field.shiftX[entry], field.shiftY[entry]);
            if (refine) {
                refineBlockShift(settings, cur, ref, bx, by, field.error[entry], field.shiftX[entry],
                                 field.shiftY[entry]);
                structure[entry] = blockStructure(settings, cur, ref, x, y);
            }
        });
    }
    if (refine) fillFlatBlocks(field, structure);
    console.print("\n");
    console.print("Deformation de l'image\n");

    // With no block in one direction there is no field to warp by.
    if (field.columns <= 0 || field.rows <= 0) return false;
    if (settings.warp) deformImageInto(current, field, settings.blockGridWidth, settings.blockGridWidth, buffers.warped);
    return true;
}

void computeBlockShifts(Console& console, const BlockSettings& settings, Image& current, const Image& reference) {
    const Image referenceGradient = referenceGradientPlanes(reference.view());
    BlockBuffers buffers;
    if (warpByBlocks(console, settings, current.view(), referenceGradient.view(), buffers))
        current = std::move(buffers.warped);
}

}  // namespace qv
