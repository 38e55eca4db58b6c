#include "global/subpixel_angle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "global/cubic_plane.h"

namespace qv {
namespace {

const double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr int kMinSamples = 64;
constexpr int kStepsPerSize = 10;
constexpr double kConverged = 0.01;           // pixels, at full size
constexpr double kAngleReach = 3.0 * 3.14159265358979323846 / 180.0;  // farthest the angle moves from the start
constexpr int kCoarsest = 2;                  // reduced by 2^2 = 4

// The cosine and sine rounded to single precision, out of line (see
// global/subpixel.cpp): what a differing last bit of a system's library can
// change is then far below what is printed or resampled.
[[gnu::noinline]] double roundedCosine(double angle) { return static_cast<float>(std::cos(angle)); }
[[gnu::noinline]] double roundedSine(double angle) { return static_cast<float>(std::sin(angle)); }

// A grey plane (blue + 2 green + 2 red), NaN where not fully covered.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<double> value;
    double at(int x, int y) const { return value[static_cast<std::size_t>(y) * width + x]; }
};

Grey greyOf(ImageView image) {
    Grey grey{image.width, image.height, std::vector<double>(static_cast<std::size_t>(image.width) * image.height)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            grey.value[static_cast<std::size_t>(y) * image.width + x] =
                p[kCoverage] == 255 ? p[0] + 2.0 * p[1] + 2.0 * p[2] : kMissing;
        }
    return grey;
}

// Half the size: each pixel the mean of 2 x 2 (NaN when one of them is).
Grey halve(const Grey& grey) {
    Grey half{grey.width / 2, grey.height / 2, {}};
    half.value.resize(static_cast<std::size_t>(half.width) * half.height);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            half.value[static_cast<std::size_t>(y) * half.width + x] =
                0.25 * ((grey.at(2 * x, 2 * y) + grey.at(2 * x + 1, 2 * y)) +
                        (grey.at(2 * x, 2 * y + 1) + grey.at(2 * x + 1, 2 * y + 1)));
    return half;
}

double cubicAt(const Grey& grey, double x, double y) {
    return cubicPlaneAt(grey.value.data(), grey.width, grey.height, x, y, kMissing);
}

// Solves the 3 x 3 system h m = -b after scaling by the diagonal; false when
// it is singular or too ill-conditioned to trust.
bool solve(const double h[3][3], const double b[3], double m[3]) {
    double d[3];
    for (int i = 0; i < 3; ++i) {
        if (!(h[i][i] > 0.0)) return false;
        d[i] = std::sqrt(h[i][i]);
    }
    double a[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = h[i][j] / (d[i] * d[j]);
        a[i][3] = -b[i] / d[i];
    }
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-6)) return false;
        if (pivot != col)
            for (int j = 0; j < 4; ++j) std::swap(a[pivot][j], a[col][j]);
        for (int r = col + 1; r < 3; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int j = col; j < 4; ++j) a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 2; i >= 0; --i) {
        double sum = a[i][3];
        for (int j = i + 1; j < 3; ++j) sum -= a[i][j] * m[j];
        m[i] = sum / a[i][i];
    }
    for (int i = 0; i < 3; ++i) {
        m[i] /= d[i];
        if (!std::isfinite(m[i])) return false;
    }
    return true;
}

struct Equations {
    double h[3][3] = {};
    double b[3] = {};
    double squares = 0.0;
    long samples = 0;
    double mean() const { return samples > 0 ? squares / static_cast<double>(samples) : 0.0; }
};

// One size of the pyramid: the planes and where the reference points and the
// window lie on them.
struct Level {
    int scale = 1;  // full-size pixels per pixel
    Grey frame;
    Grey reference;
    double frameOriginX = 0, frameOriginY = 0;  // reference points in this size's pixels
    double referenceOriginX = 0, referenceOriginY = 0;
    int first[2] = {0, 0};  // the window's reference pixels, this size, one-pixel border included
    int last[2] = {0, 0};

    // The equations at (deltaX, deltaY) full-size pixels and `angle`.
    Equations measure(double deltaX, double deltaY, double angle) const {
        const double c = roundedCosine(angle), s = roundedSine(angle);
        const double dx = deltaX / scale, dy = deltaY / scale;
        const int w = last[0] - first[0] + 1, h = last[1] - first[1] + 1;
        std::vector<double> warped(static_cast<std::size_t>(w) * h);
        std::vector<double> fixed(warped.size());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int rx = first[0] + i, ry = first[1] + j;
                const double u = rx - referenceOriginX + dx, v = ry - referenceOriginY + dy;
                const std::size_t at = static_cast<std::size_t>(j) * w + i;
                warped[at] = cubicAt(frame, frameOriginX + u * c - v * s, frameOriginY + u * s + v * c);
                fixed[at] = rx >= 0 && ry >= 0 && rx < reference.width && ry < reference.height ? reference.at(rx, ry)
                                                                                                 : kMissing;
            }
        Equations eq;
        const std::size_t row = static_cast<std::size_t>(w);
        for (int j = 1; j + 1 < h; ++j)
            for (int i = 1; i + 1 < w; ++i) {
                const std::size_t k = static_cast<std::size_t>(j) * row + i;
                const double e = warped[k] - fixed[k];
                const double gx = 0.25 * ((warped[k + 1] - warped[k - 1]) + (fixed[k + 1] - fixed[k - 1]));
                const double gy = 0.25 * ((warped[k + row] - warped[k - row]) + (fixed[k + row] - fixed[k - row]));
                if (!std::isfinite(e) || !std::isfinite(gx) || !std::isfinite(gy)) continue;
                const double u = first[0] + i - referenceOriginX + dx, v = first[1] + j - referenceOriginY + dy;
                // Per full-size pixel for the shift, per radian for the angle.
                const double jac[3] = {gx / scale, gy / scale, -gx * v + gy * u};
                for (int a = 0; a < 3; ++a) {
                    for (int bIndex = 0; bIndex < 3; ++bIndex) eq.h[a][bIndex] += jac[a] * jac[bIndex];
                    eq.b[a] += jac[a] * e;
                }
                eq.squares += e * e;
                ++eq.samples;
            }
        return eq;
    }
};

Level levelOf(const Grey& frame, const Grey& reference, ImageView current, ImageView referenceView, int scale,
              const int windowLow[2], const int windowHigh[2]) {
    Level level;
    level.scale = scale;
    level.frame = frame;
    level.reference = reference;
    // Pixel x of this size covers full-size pixels scale x .. scale x + scale - 1.
    auto reduced = [scale](double x) { return (x + 0.5) / scale - 0.5; };
    level.frameOriginX = reduced(current.originX);
    level.frameOriginY = reduced(current.originY);
    level.referenceOriginX = reduced(referenceView.originX);
    level.referenceOriginY = reduced(referenceView.originY);
    const double origin[2] = {level.referenceOriginX, level.referenceOriginY};
    for (int axis = 0; axis < 2; ++axis) {
        level.first[axis] = static_cast<int>(std::ceil(origin[axis] + static_cast<double>(windowLow[axis]) / scale)) - 1;
        level.last[axis] = static_cast<int>(std::floor(origin[axis] + static_cast<double>(windowHigh[axis]) / scale)) + 1;
    }
    return level;
}

}  // namespace

bool refinementWindow(ImageView current, ImageView reference, double c, double s, int centreX, int centreY,
                      int low[2], int high[2]) {
    // In 64 bits: an origin may lie anywhere.
    long long first[2] = {1LL - reference.originX, 1LL - reference.originY};
    long long last[2] = {reference.width - 2LL - reference.originX, reference.height - 2LL - reference.originY};
    // How far turning moves a window pixel across each axis, at most.
    const double reachX = std::max(std::fabs(static_cast<double>(first[0])), std::fabs(static_cast<double>(last[0])));
    const double reachY = std::max(std::fabs(static_cast<double>(first[1])), std::fabs(static_cast<double>(last[1])));
    const double turnX = std::fabs(s) * reachY + (1.0 - std::fabs(c)) * reachX;
    const double turnY = std::fabs(s) * reachX + (1.0 - std::fabs(c)) * reachY;
    if (!(turnX < 1e9 && turnY < 1e9)) return false;
    const long long extra[2] = {static_cast<long long>(std::ceil(turnX)), static_cast<long long>(std::ceil(turnY))};
    const long long origin[2] = {current.originX, current.originY};
    const long long size[2] = {current.width, current.height};
    const long long centre[2] = {centreX, centreY};
    for (int axis = 0; axis < 2; ++axis) {
        // The window, its border of one pixel, one pixel of bound and the
        // cubic rule's taps (floor at least 1, at most size - 3) within the frame.
        first[axis] = std::max(first[axis], 4 + extra[axis] - origin[axis] - centre[axis]);
        last[axis] = std::min(last[axis], size[axis] - 6 - extra[axis] - origin[axis] - centre[axis]);
        if (last[axis] - first[axis] < 4) return false;
        low[axis] = static_cast<int>(first[axis]);
        high[axis] = static_cast<int>(last[axis]);
    }
    return true;
}

TurnedFit refineAngleAndShift(ImageView current, ImageView reference, float angle, double startX, double startY,
                              int centreX, int centreY) {
    TurnedFit fit;
    fit.deltaX = startX;
    fit.deltaY = startY;
    fit.angle = angle;
    int windowLow[2], windowHigh[2];
    if (!refinementWindow(current, reference, roundedCosine(angle), roundedSine(angle), centreX, centreY, windowLow,
                          windowHigh))
        return fit;
    const long long low[2] = {windowLow[0], windowLow[1]}, high[2] = {windowHigh[0], windowHigh[1]};

    Grey frames[kCoarsest + 1], references[kCoarsest + 1];
    frames[0] = greyOf(current);
    references[0] = greyOf(reference);
    int coarsest = 0;
    for (int l = 1; l <= kCoarsest; ++l) {
        // A size whose window would be under 16 pixels a side adds nothing.
        if ((high[0] - low[0]) >> l < 16 || (high[1] - low[1]) >> l < 16) break;
        frames[l] = halve(frames[l - 1]);
        references[l] = halve(references[l - 1]);
        coarsest = l;
    }

    double x = startX, y = startY, theta = angle;
    for (int l = coarsest; l >= 1; --l) {
        const Level level = levelOf(frames[l], references[l], current, reference, 1 << l, windowLow, windowHigh);
        double best = std::numeric_limits<double>::infinity();
        double bestX = x, bestY = y, bestTheta = theta;
        for (int k = 0; k < kStepsPerSize; ++k) {
            const Equations eq = level.measure(x, y, theta);
            if (eq.samples < kMinSamples || !(eq.mean() < best)) break;
            best = eq.mean();
            bestX = x, bestY = y, bestTheta = theta;
            double m[3];
            if (!solve(eq.h, eq.b, m)) break;
            // The reduced sizes only bring the start nearer: they stay within
            // a few pixels and the angle's reach.
            x = std::clamp(x + m[0], centreX - 4.0, centreX + 4.0);
            y = std::clamp(y + m[1], centreY - 4.0, centreY + 4.0);
            theta = std::clamp(theta + m[2], angle - kAngleReach, angle + kAngleReach);
        }
        x = bestX, y = bestY, theta = bestTheta;
    }

    // Full size: the bounded, residual-lowering search.
    const Level full = levelOf(frames[0], references[0], current, reference, 1, windowLow, windowHigh);
    const double radius = std::max(std::fabs(windowLow[0]), std::fabs(windowHigh[0])) +
                          std::max(std::fabs(windowLow[1]), std::fabs(windowHigh[1]));
    double cx = centreX, cy = centreY;
    x = std::clamp(x, cx - 1.0, cx + 1.0);
    y = std::clamp(y, cy - 1.0, cy + 1.0);
    double best = std::numeric_limits<double>::infinity();
    double bestX = x, bestY = y, bestTheta = theta;
    int steps = kStepsPerSize;
    for (int k = 0; k < steps; ++k) {
        const Equations eq = full.measure(x, y, theta);
        if (eq.samples < kMinSamples || !(eq.mean() < best)) break;
        best = eq.mean();
        bestX = x, bestY = y, bestTheta = theta;
        fit.measured = true;
        double m[3];
        if (!solve(eq.h, eq.b, m)) break;
        const double wantX = x + m[0], wantY = y + m[1];
        double nextX = std::clamp(wantX, cx - 1.0, cx + 1.0);
        double nextY = std::clamp(wantY, cy - 1.0, cy + 1.0);
        const double nextTheta = std::clamp(theta + m[2], angle - kAngleReach, angle + kAngleReach);
        if (nextX != wantX || nextY != wantY) {
            fit.reachedBound = true;
            // Re-centre on the bound and go on, while the residual falls.
            if (fit.recentred < kMaxRecentring) {
                ++fit.recentred;
                cx = std::round(nextX);
                cy = std::round(nextY);
                steps += 2;
            }
        }
        if (std::fabs(nextX - x) < kConverged && std::fabs(nextY - y) < kConverged &&
            std::fabs(nextTheta - theta) * radius < kConverged) {
            bestX = nextX, bestY = nextY, bestTheta = nextTheta;
            break;
        }
        x = nextX, y = nextY, theta = nextTheta;
    }
    if (!fit.measured) return fit;
    fit.deltaX = bestX;
    fit.deltaY = bestY;
    fit.angle = bestTheta;
    fit.residual = best;
    return fit;
}

}  // namespace qv
