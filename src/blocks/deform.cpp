#include "blocks/deform.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "image/bilinear.h"
#include "image/bilinear_rows.h"
#include "image/deep_image.h"
#include "cpu/parallel_for.h"
#include "cpu/simd_target.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define QUORVANEL_FIELD_SSE2 1
#endif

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

// The positions of a piece of output row y (columns first .. first + count
// - 1): x - shiftX and y - shiftY, each shift interpolated as `interpolate`
// does, rounded to single precision as the per-pixel loop rounds them.
struct FieldRow {
    const BlockShiftField* field = nullptr;
    const Cell* columnCells = nullptr;
    const float* columnWeights = nullptr;  // float(1 - t) of each column
    // For the lanes: each column's weight wx and 1 - wx in double, twice each.
    const double* weightPairs = nullptr;
    const double* complementPairs = nullptr;
    Cell cy{0, 0, 0.0f};
    float wy = 0.0f;                       // float(1 - t) of the row
    int y = 0;
};

void fieldPositions(const FieldRow& row, int first, int count, float* xs, float* ys) {
    const BlockShiftField& field = *row.field;
    for (int k = 0; k < count; ++k) {
        const int x = first + k;
        const Cell& cx = row.columnCells[x];
        const float wx = row.columnWeights[x];
        const float shiftX = interpolate(field.shiftX, field.columns, cx, row.cy, wx, row.wy);
        const float shiftY = interpolate(field.shiftY, field.columns, cx, row.cy, wx, row.wy);
        xs[k] = static_cast<float>(x - static_cast<double>(shiftX));
        ys[k] = static_cast<float>(row.y - static_cast<double>(shiftY));
    }
}

#ifdef QUORVANEL_FIELD_SSE2
// The same with the X shift in the low lane of an SSE2 vector of doubles and
// the Y shift in the high lane: `near` and `far` hold the nodes of the
// field's rows cy.index and cy.next as (X, Y) pairs, one per block column.
// Each lane forms the products and sums of `interpolate` in its order, then
// rounds to single precision, widens, subtracts from (x, y) and rounds again.
inline void fieldPositionSse2(const FieldRow& row, const double* near, const double* far, int x, __m128d vy,
                              __m128d oy, float& xs, float& ys) {
    const Cell& cx = row.columnCells[x];
    const __m128d vx = _mm_loadu_pd(row.weightPairs + 2 * x);
    const __m128d ox = _mm_loadu_pd(row.complementPairs + 2 * x);
    const __m128d a = _mm_loadu_pd(near + 2 * cx.next);
    const __m128d b = _mm_loadu_pd(near + 2 * cx.index);
    const __m128d c = _mm_loadu_pd(far + 2 * cx.index);
    const __m128d d = _mm_loadu_pd(far + 2 * cx.next);
    __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(a, ox), vy), _mm_mul_pd(_mm_mul_pd(b, vx), vy));
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(c, vx), oy));
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(d, ox), oy));
    const __m128d shift = _mm_cvtps_pd(_mm_cvtpd_ps(sum));
    const __m128 position = _mm_cvtpd_ps(_mm_sub_pd(_mm_set_pd(row.y, x), shift));
    xs = _mm_cvtss_f32(position);
    ys = _mm_cvtss_f32(_mm_shuffle_ps(position, position, 1));
}

void fieldPositionsSse2(const FieldRow& row, const double* near, const double* far, int first, int count,
                        float* xs, float* ys) {
    const double wy = row.wy;
    const __m128d vy = _mm_set1_pd(wy);
    const __m128d oy = _mm_set1_pd(1.0 - wy);
    for (int k = 0; k < count; ++k) fieldPositionSse2(row, near, far, first + k, vy, oy, xs[k], ys[k]);
}
#endif

#ifdef QUORVANEL_FIELD_SSE2
__attribute__((target("avx2"))) inline __m256d pairs(const double* low, const double* high) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(low)), _mm_loadu_pd(high), 1);
}

// Two pixels per step in an AVX2 vector (X, Y of pixel x, then of x + 1),
// each lane as in fieldPositionSse2; an odd last pixel through it.
__attribute__((target("avx2"))) void fieldPositionsAvx2(const FieldRow& row, const double* near, const double* far,
                                                        int first, int count, float* xs, float* ys) {
    const double wy = row.wy;
    const __m256d vy = _mm256_set1_pd(wy);
    const __m256d oy = _mm256_set1_pd(1.0 - wy);
    __m256d position = _mm256_setr_pd(first, row.y, first + 1.0, row.y);
    const __m256d step = _mm256_setr_pd(2.0, 0.0, 2.0, 0.0);
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const int x = first + k;
        const Cell& c0 = row.columnCells[x];
        const Cell& c1 = row.columnCells[x + 1];
        const __m256d vx = _mm256_loadu_pd(row.weightPairs + 2 * x);
        const __m256d ox = _mm256_loadu_pd(row.complementPairs + 2 * x);
        const __m256d a = pairs(near + 2 * c0.next, near + 2 * c1.next);
        const __m256d b = pairs(near + 2 * c0.index, near + 2 * c1.index);
        const __m256d c = pairs(far + 2 * c0.index, far + 2 * c1.index);
        const __m256d d = pairs(far + 2 * c0.next, far + 2 * c1.next);
        __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(a, ox), vy), _mm256_mul_pd(_mm256_mul_pd(b, vx), vy));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(c, vx), oy));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(d, ox), oy));
        const __m256d shift = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
        const __m128 rounded = _mm256_cvtpd_ps(_mm256_sub_pd(position, shift));  // X0 Y0 X1 Y1
        const __m128 split = _mm_shuffle_ps(rounded, rounded, _MM_SHUFFLE(3, 1, 2, 0));  // X0 X1 Y0 Y1
        _mm_storel_pi(reinterpret_cast<__m64*>(xs + k), split);
        _mm_storeh_pi(reinterpret_cast<__m64*>(ys + k), split);
        position = _mm256_add_pd(position, step);
    }
    if (k < count)
        fieldPositionSse2(row, near, far, first + k, _mm_set1_pd(wy), _mm_set1_pd(1.0 - wy), xs[k], ys[k]);
}
#endif

}  // namespace

void fieldShiftAt(const BlockShiftField& field, int cellWidth, int cellHeight, int x, int y, float& shiftX,
                  float& shiftY) {
    const Cell cx = cellOf(x, cellWidth, field.columns);
    const Cell cy = cellOf(y, cellHeight, field.rows);
    const float wx = static_cast<float>(1.0 - static_cast<double>(cx.t));
    const float wy = static_cast<float>(1.0 - static_cast<double>(cy.t));
    shiftX = interpolate(field.shiftX, field.columns, cx, cy, wx, wy);
    shiftY = interpolate(field.shiftY, field.columns, cx, cy, wx, wy);
}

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
    std::vector<float> columnWeights(columnCells.size());
    for (int x = 0; x < out.width; ++x) {
        columnCells[static_cast<std::size_t>(x)] = cellOf(x, cellWidth, field.columns);
        columnWeights[static_cast<std::size_t>(x)] =
            static_cast<float>(1.0 - static_cast<double>(columnCells[static_cast<std::size_t>(x)].t));
    }
#ifdef QUORVANEL_FIELD_SSE2
    // The field's nodes as (X, Y) pairs and each column's weights twice over
    // for the lanes.
    const bool lanes = rows && activeSimdTarget() != SimdTarget::Scalar;
    std::vector<double> nodePairs(lanes ? 2 * field.shiftX.size() : 0);
    for (std::size_t n = 0; n < nodePairs.size() / 2; ++n) {
        nodePairs[2 * n] = field.shiftX[n];
        nodePairs[2 * n + 1] = field.shiftY[n];
    }
    std::vector<double> weightPairs(lanes ? 2 * columnWeights.size() : 0);
    std::vector<double> complementPairs(weightPairs.size());
    for (std::size_t x = 0; x < weightPairs.size() / 2; ++x) {
        const double wx = columnWeights[x];
        weightPairs[2 * x] = weightPairs[2 * x + 1] = wx;
        complementPairs[2 * x] = complementPairs[2 * x + 1] = 1.0 - wx;
    }
#endif
    // Each output row depends only on the source and the field.
    parallelFor(out.height, searchThreads(), [&](int y) {
        const Cell cy = cellOf(y, cellHeight, field.rows);
        const float wy = static_cast<float>(1.0 - static_cast<double>(cy.t));
        auto* o = out.pixel(0, y);
        if constexpr (std::is_same<View, ImageView>::value) {
          if (rows) {
            const SimdTarget target = activeSimdTarget();
            FieldRow row;
            row.field = &field;
            row.columnCells = columnCells.data();
            row.columnWeights = columnWeights.data();
            row.cy = cy;
            row.wy = wy;
            row.y = y;
#ifdef QUORVANEL_FIELD_SSE2
            row.weightPairs = weightPairs.data();
            row.complementPairs = complementPairs.data();
            const double* near = nodePairs.data() + 2 * static_cast<std::size_t>(cy.index) * field.columns;
            const double* far = nodePairs.data() + 2 * static_cast<std::size_t>(cy.next) * field.columns;
#endif
            float xs[kSampleRowChunk];
            float ys[kSampleRowChunk];
            for (int first = 0; first < out.width; first += kSampleRowChunk) {
                const int count = std::min(kSampleRowChunk, out.width - first);
#ifdef QUORVANEL_FIELD_SSE2
                if (target == SimdTarget::Avx2 || target == SimdTarget::Avx512)
                    fieldPositionsAvx2(row, near, far, first, count, xs, ys);
                else if (lanes)
                    fieldPositionsSse2(row, near, far, first, count, xs, ys);
                else
#endif
                    fieldPositions(row, first, count, xs, ys);
                sampleRow(target, source, xs, ys, count, o + 4 * first, true);
            }
            return;
          }
        }
        for (int x = 0; x < out.width; ++x, o += 4) {
            const Cell& cx = columnCells[static_cast<std::size_t>(x)];
            const float wx = columnWeights[static_cast<std::size_t>(x)];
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

void FieldRowShifts::prepare(const BlockShiftField& shifts, int cellWidth, int cellHeightOfRows, int width) {
    field = &shifts;
    cellHeight = cellHeightOfRows;
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0));
    index.resize(count);
    next.resize(count);
    weight.resize(count);
    for (std::size_t x = 0; x < count; ++x) {
        const Cell cell = cellOf(static_cast<int>(x), cellWidth, shifts.columns);
        index[x] = cell.index;
        next[x] = cell.next;
        weight[x] = static_cast<float>(1.0 - static_cast<double>(cell.t));
    }
}

void FieldRowShifts::row(int y, double* shiftX, double* shiftY) const {
    const Cell cy = cellOf(y, cellHeight, field->rows);
    const float wy = static_cast<float>(1.0 - static_cast<double>(cy.t));
    for (std::size_t x = 0; x < index.size(); ++x) {
        const Cell cx{index[x], next[x], 0.0f};
        shiftX[x] = interpolate(field->shiftX, field->columns, cx, cy, weight[x], wy);
        shiftY[x] = interpolate(field->shiftY, field->columns, cx, cy, weight[x], wy);
    }
}

}  // namespace qv
