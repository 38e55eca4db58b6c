#pragma once
#include <cstddef>

// The inner loops of the subpixel refinement with four neighbouring columns
// in the lanes of AVX2 vectors of doubles. Each lane does the operations of
// the single-column loops of global/subpixel.cpp in their order, so the
// results are the same bits. Only for a processor with AVX2.

namespace qv::subpixel_lanes {

// The six sums of one Gauss-Newton step and the samples they hold.
struct Sums {
    double hxx = 0, hxy = 0, hyy = 0, bx = 0, by = 0, squares = 0;
    long samples = 0;
};

// One column at a time, for columns begin .. end - 1: the definitions.
//
// line[i] = w[0][i] * v[c - 1] + w[1][i] * v[c] + w[2][i] * v[c + 1] +
// w[3][i] * v[c + 2] with c = column[i], where column[i] >= 0.
void cubicLinePlain(const float* values, const int* column, const double* const w[4], int begin, int end,
                    double* line);
// out[i] = float(((0 + k[0] * l0[i]) + k[1] * l1[i]) + k[2] * l2[i]) +
// k[3] * l3[i]) with ln = first + n * stride, where column[i] >= 0.
void cubicColumnPlain(const double* first, std::size_t stride, const double k[4], const int* column, int begin,
                      int end, float* out);
// Adds row j of the step's sums at columns i = begin .. end - 1 to
// partial[(i - 1) % 4], leaving out samples whose residual or gradient is
// not finite.
void measureRowPlain(const float* reference, const float* warped, int width, int j, int begin, int end,
                     Sums partial[4]);

// The same over columns 0 .. count - 1 (1 .. width - 2 for measureRow),
// four columns in the lanes of AVX2 vectors. Only for a processor with AVX2.
void cubicLineAvx2(const float* values, const int* column, const double* const w[4], int count, double* line);
void cubicColumnAvx2(const double* first, std::size_t stride, const double k[4], const int* column, int count,
                     float* out);
void measureRowAvx2(const float* reference, const float* warped, int width, int j, Sums partial[4]);

}  // namespace qv::subpixel_lanes
