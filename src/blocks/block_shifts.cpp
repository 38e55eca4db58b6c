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

// The stacking path's measure of a block field (BlockSettings::refine).
//
// A grey plane of a picture, band-passed: byte 0 of its gradient planes (the
// grey level) smoothed by a Gaussian of kFineSigma, less the same smoothed by
// one of kCoarseSigma, so that pixel noise and slow changes of brightness
// between the frame and the reference weigh little. Raw gradients of noisy,
// blurred frames gave block shifts that scattered more than the seeing they
// measure (design notes, "Subpixel block shifts").
constexpr double kFineSigma = 1.0;
constexpr double kCoarseSigma = 6.0;

// Separable Gaussian of the grey plane `grey`, the border held.
std::vector<double> gaussianOf(const std::vector<double>& grey, int width, int height, double sigma) {
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double total = 0.0;
    for (int k = -radius; k <= radius; ++k)
        total += kernel[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& k : kernel) k /= total;
    std::vector<double> rows(grey.size()), out(grey.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[static_cast<std::size_t>(k + radius)] *
                       grey[static_cast<std::size_t>(y) * width + std::min(std::max(x + k, 0), width - 1)];
            rows[static_cast<std::size_t>(y) * width + x] = sum;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[static_cast<std::size_t>(k + radius)] *
                       rows[static_cast<std::size_t>(std::min(std::max(y + k, 0), height - 1)) * width + x];
            out[static_cast<std::size_t>(y) * width + x] = sum;
        }
    return out;
}

void bandPassed(ImageView gradientPlanes, BandPlane& plane) {
    plane.width = gradientPlanes.width;
    plane.height = gradientPlanes.height;
    std::vector<double> grey(static_cast<std::size_t>(plane.width) * plane.height);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            grey[static_cast<std::size_t>(y) * plane.width + x] = gradientPlanes.pixel(x, y)[0];
    const std::vector<double> fine = gaussianOf(grey, plane.width, plane.height, kFineSigma);
    const std::vector<double> coarse = gaussianOf(grey, plane.width, plane.height, kCoarseSigma);
    plane.value.resize(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) plane.value[i] = fine[i] - coarse[i];
}

// One block measured on the band-passed planes: the sum of squared
// differences of its window at every whole shift of the range, the least
// kept (the first in scan order on a tie); a quadratic through the least and
// its eight neighbours gives the fraction (within half a pixel on each axis)
// and its curvature per pixel of the window (hxx, hxy, hyy): how sharply
// the match is located in each direction. A best on the range's edge keeps
// its whole value and no curvature.
struct BlockMatch {
    double shiftX = 0.0;
    double shiftY = 0.0;
    double hxx = 0.0, hxy = 0.0, hyy = 0.0;
    bool measured = false;
    double confidence() const {  // the smaller curvature
        const double mean = 0.5 * (hxx + hyy), d = 0.5 * (hxx - hyy);
        return mean - std::sqrt(d * d + hxy * hxy);
    }
};

// A plane's value at (x, y), the border held (a window over the whole
// range may touch the reference's last column or row).
double bandAt(const BandPlane& plane, std::int64_t x, std::int64_t y) {
    x = std::min<std::int64_t>(std::max<std::int64_t>(x, 0), plane.width - 1);
    y = std::min<std::int64_t>(std::max<std::int64_t>(y, 0), plane.height - 1);
    return plane.value[static_cast<std::size_t>(y * plane.width + x)];
}

BlockMatch matchBlock(const BlockSettings& settings, const BandPlane& current, const BandPlane& reference,
                      std::int64_t toReferenceX, std::int64_t toReferenceY, std::int64_t x, std::int64_t y) {
    const std::int64_t r = settings.blockSearchHalfWidth;
    const std::int64_t minX = settings.blockShiftMinX, maxX = settings.blockShiftMaxX;
    const std::int64_t minY = settings.blockShiftMinY, maxY = settings.blockShiftMaxY;
    BlockMatch match;
    if (maxX < minX || maxY < minY) return match;  // no shift to try
    const std::int64_t columns = maxX - minX + 1;
    std::vector<double> scores(static_cast<std::size_t>(columns * (maxY - minY + 1)));
    auto score = [&](std::int64_t sx, std::int64_t sy) -> double& {
        return scores[static_cast<std::size_t>((sy - minY) * columns + (sx - minX))];
    };
    double best = 0.0;
    std::int64_t bestX = 0, bestY = 0;
    for (std::int64_t sx = minX; sx <= maxX; ++sx)
        for (std::int64_t sy = minY; sy <= maxY; ++sy) {
            double sum = 0.0;
            for (std::int64_t j = -r; j <= r; ++j)
                for (std::int64_t i = -r; i <= r; ++i) {
                    const double d = bandAt(current, x + i, y + j) -
                                     bandAt(reference, x + i + toReferenceX + sx, y + j + toReferenceY + sy);
                    sum += d * d;
                }
            score(sx, sy) = sum;
            if (!match.measured || sum < best) {
                best = sum;
                bestX = sx;
                bestY = sy;
                match.measured = true;
            }
        }
    match.shiftX = static_cast<double>(bestX);
    match.shiftY = static_cast<double>(bestY);
    if (bestX - 1 < minX || bestX + 1 > maxX || bestY - 1 < minY || bestY + 1 > maxY) return match;
    const double pixels = static_cast<double>((2 * r + 1) * (2 * r + 1));
    auto f = [&](int dx, int dy) { return score(bestX + dx, bestY + dy); };
    const double gx = 0.5 * (f(1, 0) - f(-1, 0)), gy = 0.5 * (f(0, 1) - f(0, -1));
    const double hxx = f(1, 0) + f(-1, 0) - 2.0 * best, hyy = f(0, 1) + f(0, -1) - 2.0 * best;
    const double hxy = 0.25 * (f(1, 1) - f(1, -1) - f(-1, 1) + f(-1, -1));
    const double det = hxx * hyy - hxy * hxy;
    if (!(hxx > 0.0 && hyy > 0.0 && det > 0.0)) return match;
    const double fx = -(hyy * gx - hxy * gy) / det, fy = -(hxx * gy - hxy * gx) / det;
    match.shiftX += std::min(std::max(fx, -0.5), 0.5);
    match.shiftY += std::min(std::max(fy, -0.5), 0.5);
    match.hxx = hxx / pixels;
    match.hxy = hxy / pixels;
    match.hyy = hyy / pixels;
    return match;
}

// The field from the matches: each block's shift is the one that best fits
// its own match, weighed by its curvatures (a match located along one
// direction only counts along it), and the frame's mean shift (the mean of
// the matches, weighed likewise) weighed by kPriorShare of the median
// confidence: a block the match locates well keeps its own shift, one it
// locates poorly (flat sky, a smooth mare) is drawn to the mean. Blocks whose
// confidence is below kFlatShare of the median are marked filled.
constexpr double kPriorShare = 0.25;
constexpr double kFlatShare = 0.2;

void settleField(BlockShiftField& field, const std::vector<BlockMatch>& matches) {
    const std::size_t blocks = matches.size();
    std::vector<double> confidences;
    double sxx = 0.0, sxy = 0.0, syy = 0.0, bx = 0.0, by = 0.0;
    for (const BlockMatch& m : matches)
        if (m.measured) {
            confidences.push_back(m.confidence());
            sxx += m.hxx;
            sxy += m.hxy;
            syy += m.hyy;
            bx += m.hxx * m.shiftX + m.hxy * m.shiftY;
            by += m.hxy * m.shiftX + m.hyy * m.shiftY;
        }
    // The median over the blocks that show any structure at all.
    std::sort(confidences.begin(), confidences.end());
    confidences.erase(confidences.begin(), std::upper_bound(confidences.begin(), confidences.end(), 0.0));
    if (confidences.empty()) return;  // nothing to measure by: the field stays at zero
    const double median = confidences[confidences.size() / 2];
    const double det = sxx * syy - sxy * sxy;
    const double meanX = det > 0.0 ? (syy * bx - sxy * by) / det : 0.0;
    const double meanY = det > 0.0 ? (sxx * by - sxy * bx) / det : 0.0;
    const double prior = kPriorShare * median;
    field.filled.assign(blocks, 0);
    for (std::size_t i = 0; i < blocks; ++i) {
        const BlockMatch& m = matches[i];
        if (!m.measured) continue;
        const double axx = prior + m.hxx, axy = m.hxy, ayy = prior + m.hyy;
        const double ux = prior * meanX + m.hxx * m.shiftX + m.hxy * m.shiftY;
        const double uy = prior * meanY + m.hxy * m.shiftX + m.hyy * m.shiftY;
        const double d = axx * ayy - axy * axy;
        field.shiftX[i] = static_cast<float>((ayy * ux - axy * uy) / d);
        field.shiftY[i] = static_cast<float>((axx * uy - axy * ux) / d);
        field.filled[i] = m.confidence() < kFlatShare * median ? 1 : 0;
    }
}

void measureFieldBandPassed(const BlockSettings& settings, const BlockGrid& grid, ImageView referenceGradient,
                            BlockBuffers& buffers, ProgressBar& bar) {
    const ImageView currentGradient = buffers.gradient.view();
    BlockShiftField& field = buffers.field;
    // The reference's plane once per reference: kept while its gradient planes stay the same bytes.
    const std::size_t referenceBytes = static_cast<std::size_t>(referenceGradient.width) * referenceGradient.height * 4;
    const auto* referenceData = referenceGradient.pixel(0, 0);
    if (buffers.referenceBand.width != referenceGradient.width ||
        buffers.referenceBand.height != referenceGradient.height || buffers.referenceKey.size() != referenceBytes ||
        !std::equal(buffers.referenceKey.begin(), buffers.referenceKey.end(), referenceData)) {
        buffers.referenceKey.assign(referenceData, referenceData + referenceBytes);
        bandPassed(referenceGradient, buffers.referenceBand);
    }
    bandPassed(currentGradient, buffers.currentBand);
    const BandPlane& reference = buffers.referenceBand;
    const BandPlane& current = buffers.currentBand;
    const std::int64_t toReferenceX = static_cast<std::int64_t>(referenceGradient.originX) - currentGradient.originX;
    const std::int64_t toReferenceY = static_cast<std::int64_t>(referenceGradient.originY) - currentGradient.originY;
    std::vector<BlockMatch> matches(static_cast<std::size_t>(field.columns) * field.rows);
    for (int c = 0; c < field.columns; ++c) {
        bar.advanceTo(static_cast<int>(c * std::int64_t{50} / field.columns));
        const std::int64_t x = grid.firstX + c * std::int64_t{settings.blockGridWidth};
        parallelFor(field.rows, searchThreads(), [&](int row) {
            const std::int64_t y = grid.firstY + row * std::int64_t{settings.blockGridWidth};
            const std::size_t entry = static_cast<std::size_t>(row) * field.columns + c;
            if (blockLeavesReference(settings, x, y, currentGradient, referenceGradient)) {
                field.error[entry] = BlockShiftField::kSkippedBlock;
                return;
            }
            matches[entry] = matchBlock(settings, current, reference, toReferenceX, toReferenceY, x, y);
        });
    }
    settleField(field, matches);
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
    if (refine) {
        measureFieldBandPassed(settings, grid, referenceGradient, buffers, bar);
        console.print("\n");
        console.print("Deformation de l'image\n");
        if (field.columns <= 0 || field.rows <= 0) return false;
        if (settings.warp) deformImageInto(current, field, settings.blockGridWidth, settings.blockGridWidth, buffers.warped);
        return true;
    }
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
        });
    }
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
