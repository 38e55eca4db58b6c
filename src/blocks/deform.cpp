#include "blocks/deform.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "image/bilinear.h"
#include "image/bilinear_rows.h"
#include "image/deep_image.h"
#include "image/parallel_for.h"
#include "match/simd_target.h"

namespace qv {
namespace {

// Node index, its neighbour and the fraction between them for one output
// coordinate along one axis.
struct Cell {
    int index;
    int next;
    float t;
};

Cell cellOf(int position, int cellSize, int count) {
    const int half = cellSize / 2;
    Cell cell{0, 0, 0.0f};
    if (position > half) {
        cell.index = (position - half) / cellSize;
        cell.t = static_cast<float>((position - (cell.index * static_cast<double>(cellSize) + 0.5 * cellSize)) /
                                    cellSize);
        if (cell.index >= count) {
            cell.index = count - 1;
            cell.t = 0.0f;
        }
    }
    cell.next = cell.index + 1 < count ? cell.index + 1 : cell.index;
    return cell;
}

float interpolate(const std::vector<float>& s, int columns, const Cell& cx, const Cell& cy, double wx, double wy) {
    auto at = [&](int row, int column) { return static_cast<double>(s[static_cast<std::size_t>(row) * columns + column]); };
    return static_cast<float>(at(cy.index, cx.next) * (1.0 - wx) * wy + at(cy.index, cx.index) * wx * wy +
                              at(cy.next, cx.index) * wx * (1.0 - wy) + at(cy.next, cx.next) * (1.0 - wx) * (1.0 - wy));
}

}  // namespace

Image deformImage(ImageView source, const BlockShiftField& field, int cellWidth, int cellHeight) {
    Image out;
    deformImageInto(source, field, cellWidth, cellHeight, out);
    return out;
}

namespace {

// Output pixel (x, y) of either kind of picture is the source sampled at
// (x, y) less the field's shift there.
// With `rows` the positions of a piece of row are formed first (the same
// expressions) and sampled together by sampleRow with rounded weights, which
// is `sample` = sampleAtRoundedWeights.
template <typename View, typename Out, typename Sample>
void deformEachPixel(View source, const BlockShiftField& field, int cellWidth, int cellHeight, Out& out,
                     Sample sample, bool rows = false) {
    // The horizontal cell and weight of a column are the same on every row.
    std::vector<Cell> columnCells(static_cast<std::size_t>(std::max(out.width, 0)));
    std::vector<double> columnWeights(columnCells.size());
    for (int x = 0; x < out.width; ++x) {
        columnCells[static_cast<std::size_t>(x)] = cellOf(x, cellWidth, field.columns);
        columnWeights[static_cast<std::size_t>(x)] =
            static_cast<float>(1.0 - static_cast<double>(columnCells[static_cast<std::size_t>(x)].t));
    }
    // Each output row depends only on the source and the field.
    parallelFor(out.height, searchThreads(), [&](int y) {
        const Cell cy = cellOf(y, cellHeight, field.rows);
        const double wy = static_cast<float>(1.0 - static_cast<double>(cy.t));
        auto* o = out.pixel(0, y);
        if constexpr (std::is_same<View, ImageView>::value) {
          if (rows) {
            const SimdTarget target = activeSimdTarget();
            float xs[kSampleRowChunk];
            float ys[kSampleRowChunk];
            for (int first = 0; first < out.width; first += kSampleRowChunk) {
                const int count = std::min(kSampleRowChunk, out.width - first);
                for (int k = 0; k < count; ++k) {
                    const int x = first + k;
                    const Cell& cx = columnCells[static_cast<std::size_t>(x)];
                    const double wx = columnWeights[static_cast<std::size_t>(x)];
                    const float shiftX = interpolate(field.shiftX, field.columns, cx, cy, wx, wy);
                    const float shiftY = interpolate(field.shiftY, field.columns, cx, cy, wx, wy);
                    xs[k] = static_cast<float>(x - static_cast<double>(shiftX));
                    ys[k] = static_cast<float>(y - static_cast<double>(shiftY));
                }
                sampleRow(target, source, xs, ys, count, o + 4 * first, true);
            }
            return;
          }
        }
        for (int x = 0; x < out.width; ++x, o += 4) {
            const Cell& cx = columnCells[static_cast<std::size_t>(x)];
            const double wx = columnWeights[static_cast<std::size_t>(x)];
            const float shiftX = interpolate(field.shiftX, field.columns, cx, cy, wx, wy);
            const float shiftY = interpolate(field.shiftY, field.columns, cx, cy, wx, wy);
            const float xs = static_cast<float>(x - static_cast<double>(shiftX));
            const float ys = static_cast<float>(y - static_cast<double>(shiftY));
            sample(source, xs, ys, o);
        }
    });
}

}  // namespace

void deformImageInto(ImageView source, const BlockShiftField& field, int cellWidth, int cellHeight, Image& out) {
    reshapeImage(out, source.width, source.height, source.originX, source.originY);
    deformEachPixel(source, field, cellWidth, cellHeight, out, sampleAtRoundedWeights, fastKernels());
}

void deformDeepImageInto(DeepView source, const BlockShiftField& field, int cellWidth, int cellHeight,
                         DeepImage& out) {
    reshapeDeepImage(out, source.width, source.height, source.originX, source.originY);
    deformEachPixel(source, field, cellWidth, cellHeight, out, sampleDeepAtRoundedWeights);
}

}  // namespace qv
