/*
 * Measures sharpness cell by cell over a grid laid on the reference picture and picks, per cell,
 * which frames to keep. layoutLocalGrid sizes the grid; measureLocalQualities then gives one
 * registered frame a quality and a covered flag per cell, scoring a window around each cell with
 * measureFrameQuality; selectLocally ranks all frames' results cell by cell. The cells passed to
 * selectLocally must not exceed the size of the vectors measureLocalQualities filled.
 */
#include "quality/local_quality.h"

#include <algorithm>
#include <numeric>

#include "quality/frame_quality.h"
#include "quality/selection.h"

namespace qv {
namespace {

// Pixels this close to the registered picture's edge are left out of a window.
constexpr long long kCoverageMargin = 3;

}  // namespace

LocalGrid layoutLocalGrid(int width, int height, int cell) {
    LocalGrid grid;
    grid.width = width;
    grid.height = height;
    grid.cell = cell;
    if (cell > 0 && width > 0 && height > 0) {
        // Counts round up so a partial cell at the right or bottom still gets one: width 100 with
        // cell 32 gives 4 columns; long long keeps width + cell - 1 from overflowing int.
        grid.columns = static_cast<int>((static_cast<long long>(width) + cell - 1) / cell);
        grid.rows = static_cast<int>((static_cast<long long>(height) + cell - 1) / cell);
    }
    return grid;
}

void measureLocalQualities(const LocalGrid& grid, ImageView reference, ImageView registered, LocalQualities& out) {
    const std::size_t cells = static_cast<std::size_t>(grid.cells());
    out.quality.assign(cells, 0.0f);
    out.covered.assign(cells, 0);
    // A reference point x lands on registered pixel x + offsetX, which is how the copy below reads
    // it.
    const long long offsetX = static_cast<long long>(registered.originX) - reference.originX;
    const long long offsetY = static_cast<long long>(registered.originY) - reference.originY;
    // The registered picture in reference coordinates, less a margin where
    // its coverage fades: a window is cut to it, so that a frame moved
    // aside is measured on what it holds rather than on its black edge.
    const long long left = -offsetX + kCoverageMargin, right = registered.width - offsetX - kCoverageMargin;
    const long long top = -offsetY + kCoverageMargin, bottom = registered.height - offsetY - kCoverageMargin;
    Image window;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            // Each window reaches half a cell past its cell on every side, then is clipped to the
            // grid: with cell 32, column 0 spans [0, 48) and column 1 spans [16, 80).
            const long long half = grid.cell / 2;
            const long long wx0 = std::max<long long>(0, static_cast<long long>(c) * grid.cell - half);
            const long long wy0 = std::max<long long>(0, static_cast<long long>(r) * grid.cell - half);
            const long long wx1 = std::min<long long>(grid.width, (static_cast<long long>(c) + 1) * grid.cell + half);
            const long long wy1 = std::min<long long>(grid.height, (static_cast<long long>(r) + 1) * grid.cell + half);
            const long long x0 = std::max(wx0, left), x1 = std::min(wx1, right);
            const long long y0 = std::max(wy0, top), y1 = std::min(wy1, bottom);
            const std::size_t entry = static_cast<std::size_t>(r) * grid.columns + c;
            // A skipped cell keeps quality 0 and covered 0, so it ranks below every covered frame
            // in selectLocally.
            if (x1 - x0 < 8 || y1 - y0 < 8) continue;  // hardly anything of the frame there
            reshapeImage(window, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), 0, 0);
            // Only pixels with full coverage (255) count; they are later compared with the window
            // before it was cut to the registered picture, so any part cut away counts as
            // uncovered.
            long long full = 0;
            for (long long y = y0; y < y1; ++y) {
                const std::uint8_t* from =
                    registered.pixel(static_cast<int>(x0 + offsetX), static_cast<int>(y + offsetY));
                std::copy_n(from, static_cast<std::size_t>(x1 - x0) * 4, window.pixel(0, static_cast<int>(y - y0)));
                for (long long x = x0; x < x1; ++x, from += 4) full += from[kCoverage] == 255;
            }
            out.quality[entry] = measureFrameQuality(window.view());
            // Covered: at least three quarters of the window holds the frame.
            out.covered[entry] = 4 * full >= 3 * (wx1 - wx0) * (wy1 - wy0) ? 1 : 0;
        }
}

LocalSelection selectLocally(const std::vector<const LocalQualities*>& frames, int cells, int percent) {
    LocalSelection selection;
    const int count = static_cast<int>(frames.size());
    selection.keptPerCell = count > 0 ? keptFrameCount(percent, count) : 0;
    selection.kept.assign(frames.size(), std::vector<std::uint8_t>(static_cast<std::size_t>(cells), 0));
    selection.keptCells.assign(frames.size(), 0);
    std::vector<int> order(frames.size());
    // The order is reset for every cell, so each cell ranks the frames on its own and ties never
    // depend on the previous cell.
    for (int cell = 0; cell < cells; ++cell) {
        std::iota(order.begin(), order.end(), 0);
        // Covered frames first, then higher quality, then lower frame index; the index makes this
        // a strict total order, so the kept set is the same on every run. A covered frame scoring
        // 3.0 beats an uncovered one scoring 5.0.
        const auto better = [&](int a, int b) {
            const LocalQualities& qa = *frames[static_cast<std::size_t>(a)];
            const LocalQualities& qb = *frames[static_cast<std::size_t>(b)];
            const std::uint8_t ca = qa.covered[static_cast<std::size_t>(cell)];
            const std::uint8_t cb = qb.covered[static_cast<std::size_t>(cell)];
            if (ca != cb) return ca > cb;
            const float fa = qa.quality[static_cast<std::size_t>(cell)];
            const float fb = qb.quality[static_cast<std::size_t>(cell)];
            if (fa != fb) return fa > fb;
            return a < b;
        };
        // Only the first keptPerCell places are sorted; the rest stay in no particular order.
        std::partial_sort(order.begin(), order.begin() + selection.keptPerCell, order.end(), better);
        for (int k = 0; k < selection.keptPerCell; ++k) {
            const std::size_t frame = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
            selection.kept[frame][static_cast<std::size_t>(cell)] = 1;
            // keptCells tells how many cells each frame was kept for.
            ++selection.keptCells[frame];
        }
    }
    return selection;
}

}  // namespace qv
