#include "global/subpixel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "global/cubic_plane.h"
#include "global/phase_correlation.h"
#include "global/subpixel_angle.h"
#include "global/subpixel_lanes.h"
#include "image/cubic.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

constexpr int kMaxSteps = 10;
// Pixels: a step this small is the last one, taken without measuring its end
// (the steps shrink by about a factor of six each, so what is left is far
// below the hundredth that is printed).
constexpr double kConverged = 0.01;
constexpr int kMinSamples = 64;      // fewer valid pixels than this: keep the whole-pixel shift
// The rounding of 8-bit samples, in the grey plane's units (1/12 of a step
// squared, times 1 + 4 + 4): the least noise two pictures differ by.
constexpr double kQuantisation = 0.75;
// A residual above this many times the noise of the two pictures is poor: on
// simulated captures with seeing of up to 2.5 px, frames on their true shift
// stayed under 30 times; a frame a few pixels off leaves hundreds of times.
constexpr double kPoorResidual = 64.0;
// ... and above this share of the variance of the reference's grey plane
// (frames on their true shift stayed under 0.16 of it; a frame misplaced by
// more than the detail's size leaves up to twice it).
constexpr double kPoorShare = 0.3;
const float kMissing = std::numeric_limits<float>::quiet_NaN();

// A grey plane: blue + 2 green + 2 red, NaN where the picture is not fully
// covered, so any sum that touches such a pixel is NaN and is left out.
struct Plane {
    int left = 0;  // the picture's column and row of the plane's first pixel
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<float> value;
    float at(int x, int y) const { return value[static_cast<std::size_t>(y) * width + x]; }
};

Plane greyPlane(ImageView image, int x0, int y0, int width, int height) {
    Plane plane{x0, y0, width, height, std::vector<float>(static_cast<std::size_t>(width) * height, kMissing)};
    for (int y = 0; y < height; ++y) {
        if (y0 + y < 0 || y0 + y >= image.height) continue;
        for (int x = 0; x < width; ++x) {
            if (x0 + x < 0 || x0 + x >= image.width) continue;
            const std::uint8_t* p = image.pixel(x0 + x, y0 + y);
            if (p[kCoverage] == 255)
                plane.value[static_cast<std::size_t>(y) * width + x] = static_cast<float>(p[0] + 2 * p[1] + 2 * p[2]);
        }
    }
    return plane;
}

// The grey plane at a real position of its picture, NaN when a tap falls
// outside the plane.
double sampleCubic(const Plane& plane, double x, double y) {
    return cubicPlaneAt(plane.value.data(), plane.width, plane.height, x - plane.left, y - plane.top, kMissing);
}

// The variance of the noise of a grey plane, estimated robustly: the median
// absolute response to the 3 x 3 mask 1 -2 1 / -2 4 -2 / 1 -2 1 (which
// cancels planes and ramps, and multiplies the standard deviation of
// independent noise by 6), as the standard deviation of a normal law
// (x 1.4826). Edges and detail move the median little. 0 for a plane with
// fewer than 9 fully covered 3 x 3 neighbourhoods.
double noiseVariance(const Plane& plane) {
    std::vector<double> response;
    for (int y = 1; y + 1 < plane.height; ++y)
        for (int x = 1; x + 1 < plane.width; ++x) {
            const double r = (static_cast<double>(plane.at(x - 1, y - 1)) - 2.0 * plane.at(x, y - 1) + plane.at(x + 1, y - 1)) -
                             2.0 * (static_cast<double>(plane.at(x - 1, y)) - 2.0 * plane.at(x, y) + plane.at(x + 1, y)) +
                             (static_cast<double>(plane.at(x - 1, y + 1)) - 2.0 * plane.at(x, y + 1) + plane.at(x + 1, y + 1));
            if (std::isfinite(r)) response.push_back(std::fabs(r));
        }
    if (response.size() < 9) return 0.0;
    const auto middle = response.begin() + static_cast<std::ptrdiff_t>(response.size() / 2);
    std::nth_element(response.begin(), middle, response.end());
    const double sigma = 1.4826 * *middle / 6.0;
    return sigma * sigma;
}

// How much of the frame's noise variance cubic samples at a fraction t of a
// pixel keep on one axis: the sum of the squared weights (1 at 0, 0.64 at one half).
double keptNoise(double t) {
    double w[4];
    cubicWeights(t - std::floor(t), w);
    return w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3];
}

// The cosine and sine of an angle rounded to single precision. Kept out of
// line: GCC 12 at -O2 merges a cos and a sin of the same argument into one
// call and then drops the rounding to float of results used as doubles
// (0x1.c9093ep+2 instead of 0x1.c9094p+2 for 7 cos - (-3) sin of 0.05); a
// float returned by a call is rounded.
[[gnu::noinline]] float singleCosine(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
[[gnu::noinline]] float singleSine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

// The normal equations of one Gauss-Newton step, and the residual at the
// shift where they were formed.
struct Step {
    double hxx = 0, hxy = 0, hyy = 0, bx = 0, by = 0;
    double squares = 0;
    long samples = 0;
    double mean() const { return samples > 0 ? squares / static_cast<double>(samples) : 0.0; }
};

struct Refiner {
    const Plane& frame;      // the whole current picture
    const Plane& reference;  // the window and one pixel around it
    int frameOriginX, frameOriginY;
    int windowLeft, windowTop;  // offset u of the window's first pixel from the reference point
    double c, s;
    std::vector<float> warped;  // the frame sampled on the reference's grid, same size as `reference`

    // The frame at origin + R (u + delta) for every u of the reference
    // plane, one sample at a time: the definition.
    void sampleFramePlain(double deltaX, double deltaY) {
        const int w = reference.width;
        const int h = reference.height;
        warped.assign(static_cast<std::size_t>(w) * h, kMissing);
        for (int j = 0; j < h; ++j) {
            const double q = windowTop - 1 + j + deltaY;
            for (int i = 0; i < w; ++i) {
                const double p = windowLeft - 1 + i + deltaX;
                const double x = frameOriginX + p * c - q * s;
                const double y = frameOriginY + p * s + q * c;
                warped[static_cast<std::size_t>(j) * w + i] = static_cast<float>(sampleCubic(frame, x, y));
            }
        }
    }

    // The same samples for an unturned frame (c = 1, s = 0). Then the
    // products with s are zeros and those with c the factors themselves, so x
    // depends on the column only and y on the row only: the plain sampler's
    // weights and taps come in rows, and each row's four-tap sums
    // (its `line`) can be formed once per frame row and column and shared by
    // the four output rows that use them. Same operations in the same order:
    // the same bits, with or without the vector lanes.
    void sampleFrameUnturned(double deltaX, double deltaY, bool lanes) {
        const int w = reference.width;
        const int h = reference.height;
        warped.assign(static_cast<std::size_t>(w) * h, kMissing);
        std::vector<int> column(static_cast<std::size_t>(w), -1);  // tap column gx, -1 where a tap falls outside
        std::vector<double> wx(static_cast<std::size_t>(w) * 4);   // tap k of column i at k * w + i
        for (int i = 0; i < w; ++i) {
            const double p = windowLeft - 1 + i + deltaX;
            const double x = frameOriginX + p * c - 0.0 * s - frame.left;
            const double fx = std::floor(x);
            if (!(fx >= 1.0 && fx <= frame.width - 3.0)) continue;
            column[static_cast<std::size_t>(i)] = static_cast<int>(fx);
            double k[4];
            cubicWeights(x - fx, k);
            for (int n = 0; n < 4; ++n) wx[static_cast<std::size_t>(n) * w + i] = k[n];
        }
        const double* const weights[4] = {&wx[0], &wx[static_cast<std::size_t>(w)], &wx[2 * static_cast<std::size_t>(w)],
                                          &wx[3 * static_cast<std::size_t>(w)]};
        std::vector<int> row(static_cast<std::size_t>(h), -1);
        std::vector<double> wy(static_cast<std::size_t>(h) * 4);
        int firstRow = frame.height, lastRow = -1;
        for (int j = 0; j < h; ++j) {
            const double q = windowTop - 1 + j + deltaY;
            const double y = frameOriginY + 0.0 * s + q * c - frame.top;
            const double fy = std::floor(y);
            if (!(fy >= 1.0 && fy <= frame.height - 3.0)) continue;
            row[static_cast<std::size_t>(j)] = static_cast<int>(fy);
            cubicWeights(y - fy, &wy[static_cast<std::size_t>(j) * 4]);
            firstRow = std::min(firstRow, static_cast<int>(fy) - 1);
            lastRow = std::max(lastRow, static_cast<int>(fy) + 2);
        }
        if (lastRow < firstRow) return;
        // lines[(r - firstRow) * w + i]: frame row r through column i's four taps.
        std::vector<double> lines(static_cast<std::size_t>(lastRow - firstRow + 1) * w);
        for (int r = firstRow; r <= lastRow; ++r) {
            const float* values = &frame.value[static_cast<std::size_t>(r) * frame.width];
            double* line = &lines[static_cast<std::size_t>(r - firstRow) * w];
            if (lanes)
                subpixel_lanes::cubicLineAvx2(values, column.data(), weights, w, line);
            else
                subpixel_lanes::cubicLinePlain(values, column.data(), weights, 0, w, line);
        }
        for (int j = 0; j < h; ++j) {
            const int gy = row[static_cast<std::size_t>(j)];
            if (gy < 0) continue;
            const double* k = &wy[static_cast<std::size_t>(j) * 4];
            const double* line0 = &lines[static_cast<std::size_t>(gy - 1 - firstRow) * w];
            float* out = &warped[static_cast<std::size_t>(j) * w];
            if (lanes)
                subpixel_lanes::cubicColumnAvx2(line0, static_cast<std::size_t>(w), k, column.data(), w, out);
            else
                subpixel_lanes::cubicColumnPlain(line0, static_cast<std::size_t>(w), k, column.data(), 0, w, out);
        }
    }

    // Samples the frame at the trial shift and forms the equations over the
    // window (the reference plane less its one-pixel border). The sums are
    // kept in four parts by column, (i - 1) % 4, added at the end, so that
    // the vector form, four columns a vector, adds in the same order.
    Step measure(double deltaX, double deltaY, SubpixelKernel kernel) {
        const int w = reference.width;
        const int h = reference.height;
        const bool lanes = kernel == SubpixelKernel::Lanes;
        if (kernel != SubpixelKernel::Plain && c == 1.0 && s == 0.0)
            sampleFrameUnturned(deltaX, deltaY, lanes);
        else
            sampleFramePlain(deltaX, deltaY);
        subpixel_lanes::Sums partial[4];
        for (int j = 1; j + 1 < h; ++j) {
            if (lanes)
                subpixel_lanes::measureRowAvx2(reference.value.data(), warped.data(), w, j, partial);
            else
                subpixel_lanes::measureRowPlain(reference.value.data(), warped.data(), w, j, 1, w - 1, partial);
        }
        Step step;
        step.hxx = (partial[0].hxx + partial[1].hxx) + (partial[2].hxx + partial[3].hxx);
        step.hxy = (partial[0].hxy + partial[1].hxy) + (partial[2].hxy + partial[3].hxy);
        step.hyy = (partial[0].hyy + partial[1].hyy) + (partial[2].hyy + partial[3].hyy);
        step.bx = (partial[0].bx + partial[1].bx) + (partial[2].bx + partial[3].bx);
        step.by = (partial[0].by + partial[1].by) + (partial[2].by + partial[3].by);
        step.squares = (partial[0].squares + partial[1].squares) + (partial[2].squares + partial[3].squares);
        step.samples = partial[0].samples + partial[1].samples + partial[2].samples + partial[3].samples;
        return step;
    }
};

}  // namespace

namespace {

// Where a refinement of the shift alone ended.
struct ShiftFit {
    double x = 0.0;
    double y = 0.0;
    double residual = 0.0;  // mean squared difference at (x, y), less the noise kept (unturned)
    bool measured = false;  // false: not even the start could be measured
    bool reachedBound = false;
    int recentred = 0;
};

SubpixelKernel kernelInUse(SubpixelKernel kernel) {
    if (kernel == SubpixelKernel::Active) {
        const SimdTarget target = activeSimdTarget();
        kernel = target == SimdTarget::Plain                                   ? SubpixelKernel::Plain
                 : target == SimdTarget::Avx2 || target == SimdTarget::Avx512 ? SubpixelKernel::Lanes
                                                                                : SubpixelKernel::RowWise;
    }
    if (kernel == SubpixelKernel::Lanes && !simdTargetSupported(SimdTarget::Avx2)) kernel = SubpixelKernel::RowWise;
    return kernel;
}

// The shift alone, from (startX, startY), bounded to one pixel on each axis
// around (centreX, centreY); a step that reaches the bound moves the centre
// there (at most kMaxRecentring times) and the search goes on while the
// residual falls.
ShiftFit fitShift(ImageView current, ImageView reference, double c, double s, int centreX, int centreY,
                  SubpixelKernel kernel) {
    ShiftFit fit;
    fit.x = centreX;
    fit.y = centreY;
    int low[2], high[2];
    if (!refinementWindow(current, reference, c, s, centreX, centreY, low, high)) return fit;
    const int left = low[0], top = low[1], right = high[0], bottom = high[1];
    const Plane window = greyPlane(reference, reference.originX + left - 1, reference.originY + top - 1,
                                   right - left + 2, bottom - top + 2);

    // The part of the frame the window can reach, turned, within one pixel
    // of the centre, with the taps of the cubic rule.
    auto framePlane = [&](int cx, int cy, Plane& plane) {
        double minX = current.width, maxX = 0.0, minY = current.height, maxY = 0.0;
        for (int corner = 0; corner < 4; ++corner) {
            const double p = (corner & 1 ? right + 1.0 : left - 2.0) + cx;
            const double q = (corner & 2 ? bottom + 1.0 : top - 2.0) + cy;
            const double x = current.originX + p * c - q * s;
            const double y = current.originY + p * s + q * c;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const int frameLeft = static_cast<int>(std::clamp(std::floor(minX) - 3.0, 0.0, double(current.width)));
        const int frameTop = static_cast<int>(std::clamp(std::floor(minY) - 3.0, 0.0, double(current.height)));
        const int frameRight = static_cast<int>(std::clamp(std::ceil(maxX) + 4.0, 0.0, double(current.width)));
        const int frameBottom = static_cast<int>(std::clamp(std::ceil(maxY) + 4.0, 0.0, double(current.height)));
        if (frameRight - frameLeft < 4 || frameBottom - frameTop < 4) return false;
        plane = greyPlane(current, frameLeft, frameTop, frameRight - frameLeft, frameBottom - frameTop);
        return true;
    };
    int cx = centreX, cy = centreY;
    Plane frame;
    if (!framePlane(cx, cy, frame)) return fit;
    const bool unturned = c == 1.0 && s == 0.0;
    const double frameNoise = unturned ? noiseVariance(frame) : 0.0;

    double x = cx;
    double y = cy;
    double bestX = x, bestY = y;
    double best = std::numeric_limits<double>::infinity();
    int steps = kMaxSteps;
    for (int k = 0; k < steps; ++k) {
        Refiner refiner{frame, window, current.originX, current.originY, left, top, c, s, {}};
        const Step step = refiner.measure(x, y, kernel);
        if (step.samples < kMinSamples) break;
        // A step that raised the residual ends the search at the best shift so far.
        // Cubic samples between pixels average the frame's noise, less so
        // near whole pixels: the mean squared difference of an unturned
        // frame holds noiseVariance x keptNoise(x) x keptNoise(y), which
        // would pull the search towards half pixels and stop a step that
        // goes the right way. It is taken off before residuals are compared.
        // (Turned, the fractions vary across the window and the noise kept
        // is the same at every shift.)
        const double noise = unturned ? frameNoise * keptNoise(current.originX + x) * keptNoise(current.originY + y) : 0.0;
        const double residual = step.mean() - noise;
        if (!(residual < best)) break;
        best = residual;
        bestX = x;
        bestY = y;
        const double det = step.hxx * step.hyy - step.hxy * step.hxy;
        if (!(det > 1e-12 * (step.hxx + step.hyy) * (step.hxx + step.hyy))) break;  // flat or one-directional picture
        const double moveX = -(step.hyy * step.bx - step.hxy * step.by) / det;
        const double moveY = -(step.hxx * step.by - step.hxy * step.bx) / det;
        if (!std::isfinite(moveX) || !std::isfinite(moveY)) break;
        // Never further than one pixel from the centre.
        const double nextX = std::clamp(x + moveX, cx - 1.0, cx + 1.0);
        const double nextY = std::clamp(y + moveY, cy - 1.0, cy + 1.0);
        if (nextX != x + moveX || nextY != y + moveY) {
            fit.reachedBound = true;
            const int newX = static_cast<int>(std::lround(nextX)), newY = static_cast<int>(std::lround(nextY));
            if (fit.recentred < kMaxRecentring && framePlane(newX, newY, frame)) {
                ++fit.recentred;
                cx = newX;
                cy = newY;
                steps += 2;
            }
        }
        if (std::fabs(nextX - x) < kConverged && std::fabs(nextY - y) < kConverged) {
            bestX = nextX;
            bestY = nextY;
            break;
        }
        x = nextX;
        y = nextY;
    }
    if (!(best < std::numeric_limits<double>::infinity())) return fit;
    fit.x = bestX;
    fit.y = bestY;
    fit.residual = best;
    fit.measured = true;
    return fit;
}

}  // namespace

SubpixelShift refineSubpixel(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                             SubpixelKernel kernel) {
    return refineGlobalShift(current, reference, angle, deltaX, deltaY, false, kernel);
}

SubpixelShift refineGlobalShift(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                                bool withAngle, SubpixelKernel kernel) {
    kernel = kernelInUse(kernel);
    // One refinement from a whole-pixel start: the shift alone, or the angle with it.
    auto refineFrom = [&](int startX, int startY) {
        TurnedFit fit;
        if (withAngle)
            return refineAngleAndShift(current, reference, angle, startX, startY, startX, startY);
        const ShiftFit shift =
            fitShift(current, reference, singleCosine(angle), singleSine(angle), startX, startY, kernel);
        fit.deltaX = shift.x;
        fit.deltaY = shift.y;
        fit.angle = angle;
        fit.residual = shift.residual;
        fit.measured = shift.measured;
        fit.reachedBound = shift.reachedBound;
        fit.recentred = shift.recentred;
        return fit;
    };
    TurnedFit fit = refineFrom(deltaX, deltaY);
    SubpixelShift result;
    result.angleRefined = withAngle;
    result.reachedBound = fit.reachedBound;
    result.recentred = fit.recentred;
    // A shift that ran into the bound, or whose residual is far above what
    // the noise of the two pictures leaves, may come from a start in the
    // wrong basin: the whole frame gives a second estimate, and the start
    // that ends with the lower residual wins.
    if (fit.measured && !fit.reachedBound) {
        // The noise is estimated only for a residual that is a large part of
        // the reference's own variance: a noise-free capture (or one whose
        // renderings differ by more than their noise) would otherwise look
        // poor on every frame.
        const Plane whole = greyPlane(reference, 0, 0, reference.width, reference.height);
        double sum = 0.0, squares = 0.0;
        long count = 0;
        for (const float v : whole.value)
            if (std::isfinite(v)) {
                sum += v;
                squares += static_cast<double>(v) * v;
                ++count;
            }
        const double variance = count > 0 ? squares / count - (sum / count) * (sum / count) : 0.0;
        if (fit.residual > kPoorShare * variance) {
            const double noise = noiseVariance(greyPlane(current, 0, 0, current.width, current.height)) +
                                 noiseVariance(whole) + kQuantisation;
            result.residualRatio = fit.residual / noise;
            result.poorResidual = result.residualRatio > kPoorResidual;
        }
    }
    if (fit.reachedBound || result.poorResidual) {
        const PhaseShift whole = phaseCorrelate(current, reference, angle);
        if (whole.found) {
            result.checked = true;
            result.checkX = whole.deltaX;
            result.checkY = whole.deltaY;
            const int startX = static_cast<int>(std::lround(whole.deltaX));
            const int startY = static_cast<int>(std::lround(whole.deltaY));
            if (startX != deltaX || startY != deltaY) {
                const TurnedFit other = refineFrom(startX, startY);
                if (other.measured && (!fit.measured || other.residual < fit.residual)) {
                    fit = other;
                    result.tookCheck = true;
                }
            }
        }
    }
    const float finalAngle = fit.measured ? static_cast<float>(fit.angle) : angle;
    const double x = fit.measured ? fit.deltaX : deltaX;
    const double y = fit.measured ? fit.deltaY : deltaY;
    // The frame is resampled with the same shift in its own axes however the
    // search ended, with the cosine and sine as resampleRegistered takes them.
    const double c = singleCosine(finalAngle);
    const double s = singleSine(finalAngle);
    result.deltaX = x;
    result.deltaY = y;
    result.angle = finalAngle;
    result.resampleX = static_cast<float>(x * c - y * s);
    result.resampleY = static_cast<float>(x * s + y * c);
    result.refined = x != deltaX || y != deltaY || finalAngle != angle;
    return result;
}

namespace subpixel_lanes {

void cubicLinePlain(const float* values, const int* column, const double* const w[4], int begin, int end,
                    double* line) {
    for (int i = begin; i < end; ++i) {
        const int gx = column[i];
        if (gx < 0) continue;
        const float* taps = values + (gx - 1);
        line[i] = w[0][i] * taps[0] + w[1][i] * taps[1] + w[2][i] * taps[2] + w[3][i] * taps[3];
    }
}

void cubicColumnPlain(const double* first, std::size_t stride, const double k[4], const int* column, int begin,
                      int end, float* out) {
    for (int i = begin; i < end; ++i) {
        if (column[i] < 0) continue;
        double sum = 0.0;
        for (int n = 0; n < 4; ++n) sum += k[n] * first[static_cast<std::size_t>(n) * stride + static_cast<std::size_t>(i)];
        out[i] = static_cast<float>(sum);
    }
}

void measureRowPlain(const float* reference, const float* warped, int width, int j, int begin, int end,
                     Sums partial[4]) {
    const std::size_t w = static_cast<std::size_t>(width);
    for (int i = begin; i < end; ++i) {
        const std::size_t k = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
        const double r = reference[k];
        const double f = warped[k];
        const double gx = 0.25 * ((warped[k + 1] - warped[k - 1]) + (static_cast<double>(reference[k + 1]) - reference[k - 1]));
        const double gy = 0.25 * ((warped[k + w] - warped[k - w]) + (static_cast<double>(reference[k + w]) - reference[k - w]));
        const double e = f - r;
        if (!std::isfinite(e) || !std::isfinite(gx) || !std::isfinite(gy)) continue;
        Sums& sums = partial[(i - 1) % 4];
        sums.hxx += gx * gx;
        sums.hxy += gx * gy;
        sums.hyy += gy * gy;
        sums.bx += gx * e;
        sums.by += gy * e;
        sums.squares += e * e;
        ++sums.samples;
    }
}

}  // namespace subpixel_lanes

std::string hundredths(double value) {
    const long long units = std::llround(value * 100.0);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", units < 0 ? "-" : "", std::llabs(units) / 100,
                  std::llabs(units) % 100);
    return text;
}

std::string subpixelLine(const SubpixelShift& shift) {
    std::string line;
    if (shift.reachedBound || shift.poorResidual) {
        if (shift.reachedBound) {
            line += "Ajustement sous-pixel : borne d'un pixel atteinte";
            if (shift.recentred > 0) line += ", recentr\x8E " + std::to_string(shift.recentred) + " fois";
        } else {
            char ratio[48];
            std::snprintf(ratio, sizeof ratio, "%.0f", shift.residualRatio);
            line += std::string("Ajustement sous-pixel : r\x8Esidu ") + ratio + " fois le bruit";
        }
        if (shift.checked)
            line += " ; corr\x8Elation de phase sur toute l'image : DeltaX=" + hundredths(shift.checkX) +
                    "   DeltaY=" + hundredths(shift.checkY) +
                    (shift.tookCheck ? " (retenue)" : " (non retenue)");
        line += "\n";
    }
    line += "Ajustement sous-pixel : DeltaX=" + hundredths(shift.deltaX) + "   DeltaY=" + hundredths(shift.deltaY);
    if (shift.angleRefined) {
        char theta[48];
        std::snprintf(theta, sizeof theta, "   theta=%f", static_cast<double>(shift.angle) * 180.0 / 3.141592654);
        line += theta;
    }
    if (!shift.refined) line += "  (d\x8E" "calage entier conserv\x8E)";
    return line + "\n";
}

std::string subpixelShiftListText(const SubpixelShift& shift) {
    return hundredths(-shift.deltaX) + " " + hundredths(shift.deltaY) + " ";
}

}  // namespace qv
