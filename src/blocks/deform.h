#pragma once
#include "blocks/block_shifts.h"
#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// `source` warped by the block field: the shift of block column c belongs to
// output column (c + 0.5) * cellWidth (rows alike), is interpolated bilinearly
// between those nodes and held beyond the outer ones, and output pixel q is
// the source sampled at q - shift. Same size and reference point as the
// source. The field needs at least one block in each direction.
Image deformImage(ImageView source, const BlockShiftField& field, int cellWidth, int cellHeight);
// The same into a buffer that is reused (not the source's); every pixel is written.
void deformImageInto(ImageView source, const BlockShiftField& field, int cellWidth, int cellHeight, Image& out);
// The full-depth frame warped by the same field, pixel by pixel by the same rule.
// The field's shift at output pixel (x, y), interpolated as the warp does.
void fieldShiftAt(const BlockShiftField& field, int cellWidth, int cellHeight, int x, int y, float& shiftX,
                  float& shiftY);
// fieldShiftAt along whole rows: the cell and weight of every column
// 0 .. width - 1 found once (prepare), then row() gives fieldShiftAt's
// floats for every column of a row, widened to double.
struct FieldRowShifts {
    const BlockShiftField* field = nullptr;
    int cellHeight = 0;
    std::vector<int> index, next;  // each column's node and its neighbour
    std::vector<float> weight;     // float(1 - t) of each column
    void prepare(const BlockShiftField& shifts, int cellWidth, int cellHeight, int width);
    bool ready() const { return field != nullptr; }
    void row(int y, double* shiftX, double* shiftY) const;
};
void deformDeepImageInto(DeepView source, const BlockShiftField& field, int cellWidth, int cellHeight,
                         DeepImage& out);

}  // namespace qv
