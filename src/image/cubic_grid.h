#pragma once
// The row-wise cubic sampling shared by the forms of sampleCubicGrid: the
// positions' taps and weights, the chunks of output rows and their ring of
// source rows. A form gives the two row functions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace qv::cubic_grid {

// Per column (or row) of the grid: the first of the four taps less one
// (floor of the position), -1 outside the cubic case's range, and the four
// weights, one array a tap so that neighbouring columns load together.
struct Axis {
    std::vector<int> first;
    std::vector<double> weight[4];
};

struct Grid {
    ImageView source;
    const std::vector<float>& xs;
    const std::vector<float>& ys;
    Image& out;
    Axis across;
    Axis down;
    // Per block of four columns: their taps are four neighbouring pixels
    // (one load per tap serves them); used by the vector form.
    std::vector<unsigned char> neighbours;
    std::size_t columns() const { return xs.size(); }
};

// Source row r through the four taps of columns begin .. end - 1: `line`
// holds three channels of columns() values each, `cover` whether all four
// taps are fully covered.
void formColumns(const Grid& grid, int r, int begin, int end, double* line, unsigned char* cover);

// Output row j at columns begin .. end - 1 from the four source rows its
// taps fall on, as sampleCubicAt gives them.
void finishColumns(const Grid& grid, int j, const double* const line[4], const unsigned char* const cover[4],
                   int begin, int end);

using FormRow = void (*)(const Grid& grid, int r, double* line, unsigned char* cover);
using FinishRow = void (*)(const Grid& grid, int j, const double* const line[4], const unsigned char* const cover[4]);

// Fills grid.out: output rows in chunks spread over the workers, each chunk
// forming the source rows it needs once, in a ring of four rows.
void sampleGrid(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out,
                FormRow form, FinishRow finish);

// The vector form's row functions (AVX2; only for a processor with it).
void formRowAvx2(const Grid& grid, int r, double* line, unsigned char* cover);
void finishRowAvx2(const Grid& grid, int j, const double* const line[4], const unsigned char* const cover[4]);

}  // namespace qv::cubic_grid
