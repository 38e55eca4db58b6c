/*
 * Cubic resampling of 8- and 16-bit pictures at single positions, and a grid form that splits the
 * 4 x 4 sum into a horizontal pass per source row and a vertical pass per output row. sampleGrid
 * precomputes each column's and each row's first tap and weights. It marks four-column blocks
 * whose taps are consecutive, then hands chunks of output rows to parallelFor. Each chunk keeps a
 * ring of four formed source rows and calls the form and finish functions it was given. Any
 * position whose neighbourhood leaves the picture or is not fully covered falls back to the
 * bilinear rule.
 */
#include "image/cubic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image/bilinear.h"
#include "image/deep_image.h"
#include "image/cubic_grid.h"
#include "cpu/parallel_for.h"

namespace qv {

// The four weights sum to 1 for any t. At t = 0 they are 0, 1, 0, 0, so a whole position returns
// the pixel itself. At t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
void cubicWeights(double t, double weights[4]) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    weights[0] = (-t3 + 2.0 * t2 - t) / 2.0;
    weights[1] = (3.0 * t3 - 5.0 * t2 + 2.0) / 2.0;
    weights[2] = (-3.0 * t3 + 4.0 * t2 + t) / 2.0;
    weights[3] = (t3 - t2) / 2.0;
}

namespace {

// The rule of sampleCubicAt for either kind of picture: `full` is the
// coverage of a fully covered pixel, `store` keeps a rounded sum, `fallback`
// is the bilinear rule of the same kind.
template <typename View, typename Sample, typename Store, typename Fallback>
void sampleCubicOf(View source, float xs, float ys, Sample* out, Sample full, Store store, Fallback fallback) {
    const double x = xs;
    const double y = ys;
    // Written so that NaN and far positions fail the test too.
    if (!(x >= 1.0 && y >= 1.0 && x < source.width - 2.0 && y < source.height - 2.0)) {
        fallback(source, xs, ys, out);
        return;
    }
    const int gx = static_cast<int>(std::floor(x));
    const int gy = static_cast<int>(std::floor(y));
    for (int k = 0; k < 4; ++k) {
        const Sample* row = source.pixel(gx - 1, gy - 1 + k);
        // `full` has every bit set (255 or 65535), so the AND of the four coverages equals it only
        // when all four pixels of the row are fully covered.
        if ((row[3] & row[7] & row[11] & row[15]) != full) {
            fallback(source, xs, ys, out);
            return;
        }
    }
    double wx[4], wy[4];
    cubicWeights(x - gx, wx);
    cubicWeights(y - gy, wy);
    for (int channel = 0; channel < 3; ++channel) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            const Sample* row = source.pixel(gx - 1, gy - 1 + k) + channel;
            sum += wy[k] * (wx[0] * row[0] + wx[1] * row[4] + wx[2] * row[8] + wx[3] * row[12]);
        }
        // The row sums and then the rows are added in this fixed order; the grid forms repeat the
        // order exactly so their results match bit for bit.
        out[channel] = store(std::floor(sum + 0.5));
    }
    out[kCoverage] = full;
}

std::uint16_t storeDeep(double sum) {
    // The negated test also sends NaN to 0. The sum is already floored, so the cast only drops an
    // exact zero fraction.
    if (!(sum > 0.0)) return 0;
    if (sum >= 65535.0) return kDeepFull;
    return static_cast<std::uint16_t>(static_cast<int>(sum));
}

}  // namespace

void sampleCubicAt(ImageView source, float xs, float ys, std::uint8_t* out) {
    sampleCubicOf(source, xs, ys, out, std::uint8_t{255}, clampToByte, sampleAt);
}

void sampleDeepCubicAt(DeepView source, float xs, float ys, std::uint16_t* out) {
    sampleCubicOf(source, xs, ys, out, kDeepFull, storeDeep, sampleDeepAt);
}

namespace cubic_grid {
namespace {

// Output rows a thread takes at a time. Each chunk forms the four-tap sums
// of its source rows once, in a ring of four rows that stays in the cache;
// the three rows the chunk before also formed are formed again.
constexpr int kChunkRows = 32;

// Positions outside [1, size - 2) keep first = -1 and zero weights; every reader checks first
// before using the weights.
Axis axisOf(const std::vector<float>& positions, int size) {
    Axis axis;
    const std::size_t n = positions.size();
    axis.first.assign(n, -1);
    for (auto& w : axis.weight) w.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = positions[i];
        if (!(x >= 1.0 && x < size - 2.0)) continue;
        const int g = static_cast<int>(std::floor(x));
        axis.first[i] = g;
        double w[4];
        cubicWeights(x - g, w);
        for (int k = 0; k < 4; ++k) axis.weight[k][i] = w[k];
    }
    return axis;
}

// Each chunk owns its ring buffers and writes only its own output rows, so chunks on different
// threads share only read-only data. The four rows g - 1 .. g + 2 are consecutive integers and so
// land in four distinct slots of r & 3.
void sampleChunk(const Grid& grid, int chunk, FormRow form, FinishRow finish) {
    const int rows = static_cast<int>(grid.ys.size());
    const std::size_t n = grid.columns();
    const int j0 = chunk * kChunkRows;
    const int j1 = std::min(rows, j0 + kChunkRows);
    // Row r in slot r % 4: lines[(slot * 3 + c) * n + i], covered[slot * n + i].
    std::vector<double> lines(4 * 3 * n);
    std::vector<unsigned char> covered(4 * n, 0);
    int inSlot[4] = {-1, -1, -1, -1};
    for (int j = j0; j < j1; ++j) {
        const int g = grid.down.first[static_cast<std::size_t>(j)];
        if (g < 0) {  // outside the cubic case's rows: the bilinear rule throughout
            std::uint8_t* o = grid.out.pixel(0, j);
            for (std::size_t i = 0; i < n; ++i) sampleAt(grid.source, grid.xs[i], grid.ys[static_cast<std::size_t>(j)], o + 4 * i);
            continue;
        }
        const double* line[4];
        const unsigned char* cover[4];
        for (int k = 0; k < 4; ++k) {
            const int r = g - 1 + k;
            const std::size_t slot = static_cast<std::size_t>(r & 3);
            // A slot is formed again only when it holds another row, so output rows with the same
            // or nearby g reuse the rows already formed.
            if (inSlot[slot] != r) {
                inSlot[slot] = r;
                form(grid, r, &lines[slot * 3 * n], &covered[slot * n]);
            }
            line[k] = &lines[slot * 3 * n];
            cover[k] = &covered[slot * n];
        }
        finish(grid, j, line, cover);
    }
}

void formRowPlain(const Grid& grid, int r, double* line, unsigned char* cover) {
    formColumns(grid, r, 0, static_cast<int>(grid.columns()), line, cover);
}

void finishRowPlain(const Grid& grid, int j, const double* const line[4], const unsigned char* const cover[4]) {
    finishColumns(grid, j, line, cover, 0, static_cast<int>(grid.columns()));
}

}  // namespace

// Columns with first < 0 are left unwritten in line and cover; finishColumns tests first before
// reading them.
void formColumns(const Grid& grid, int r, int begin, int end, double* line, unsigned char* cover) {
    const std::size_t n = grid.columns();
    for (int i = begin; i < end; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const int g = grid.across.first[at];
        if (g < 0) continue;
        const std::uint8_t* taps = grid.source.pixel(g - 1, r);
        cover[at] = (taps[3] & taps[7] & taps[11] & taps[15]) == 255;
        const double w[4] = {grid.across.weight[0][at], grid.across.weight[1][at], grid.across.weight[2][at],
                             grid.across.weight[3][at]};
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* row = taps + c;
            line[static_cast<std::size_t>(c) * n + at] = w[0] * row[0] + w[1] * row[4] + w[2] * row[8] + w[3] * row[12];
        }
    }
}

void finishColumns(const Grid& grid, int j, const double* const line[4], const unsigned char* const cover[4],
                   int begin, int end) {
    const std::size_t n = grid.columns();
    const std::size_t row = static_cast<std::size_t>(j);
    const double w[4] = {grid.down.weight[0][row], grid.down.weight[1][row], grid.down.weight[2][row],
                         grid.down.weight[3][row]};
    std::uint8_t* o = grid.out.pixel(0, j);
    for (int i = begin; i < end; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        std::uint8_t* p = o + 4 * at;
        // Together the four row flags cover all 16 taps, which is the same test sampleCubicOf
        // makes.
        if (grid.across.first[at] < 0 || !(cover[0][at] && cover[1][at] && cover[2][at] && cover[3][at])) {
            sampleAt(grid.source, grid.xs[at], grid.ys[row], p);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const std::size_t ci = static_cast<std::size_t>(c) * n + at;
            double sum = 0.0;
            // Starting from 0.0 and adding w[k] * line[k] in order k = 0..3 repeats
            // sampleCubicOf's arithmetic, which gives identical bytes.
            for (int k = 0; k < 4; ++k) sum += w[k] * line[k][ci];
            p[c] = clampToByte(std::floor(sum + 0.5));
        }
        p[kCoverage] = 255;
    }
}

void sampleGrid(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out,
                FormRow form, FinishRow finish) {
    Grid grid{source, xs, ys, out, axisOf(xs, source.width), axisOf(ys, source.height), {}};
    // Only whole blocks of four columns are marked; the trailing xs.size() % 4 columns always take
    // the single-column path.
    const std::size_t blocks = xs.size() / 4;
    grid.neighbours.assign(blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const int g = grid.across.first[b * 4];
        bool ok = g >= 0;
        for (std::size_t t = 1; t < 4 && ok; ++t) ok = grid.across.first[b * 4 + t] == g + static_cast<int>(t);
        grid.neighbours[b] = ok;
    }
    // Rounded up, so that 100 rows give four chunks of 32, 32, 32 and 4.
    const int chunks = (static_cast<int>(ys.size()) + kChunkRows - 1) / kChunkRows;
    parallelFor(chunks, workerCount(), [&](int chunk) { sampleChunk(grid, chunk, form, finish); });
}

}  // namespace cubic_grid

void sampleCubicGrid(ImageView source, const std::vector<float>& xs, const std::vector<float>& ys, Image& out) {
    cubic_grid::sampleGrid(source, xs, ys, out, cubic_grid::formRowPlain, cubic_grid::finishRowPlain);
}

}  // namespace qv
