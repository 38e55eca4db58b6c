// The subpixel refinement of a frame's global shift: the method. The inner
// loops of a step are in global/subpixel_steps.cpp, the grey planes and
// their noise in global/grey_plane.cpp, the angle's refinement in
// global/subpixel_angle.cpp, the console text in global/subpixel_text.cpp.
#include "global/subpixel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "global/subpixel_angle.h"
#include "image/cubic.h"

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

NoiseForm noiseFormOf(SubpixelKernel kernel) {
    return kernel == SubpixelKernel::Plain ? NoiseForm::Plain : NoiseForm::Counted;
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

// Where a refinement of the shift alone ended.
struct ShiftFit {
    double x = 0.0;
    double y = 0.0;
    double residual = 0.0;  // mean squared difference at (x, y), less the noise kept (unturned)
    bool measured = false;  // false: not even the start could be measured
    bool reachedBound = false;
    int recentred = 0;
};

// The part of the frame that the window (offsets left .. right, top ..
// bottom from the reference point) can reach, turned, within one pixel of
// the centre (cx, cy), with the taps of the cubic rule. False when it holds
// less than 4 pixels a side.
bool reachablePlane(ImageView current, double c, double s, int left, int top, int right, int bottom, int cx, int cy,
                    GreyPlane& plane) {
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
    greyPlaneInto(current, frameLeft, frameTop, frameRight - frameLeft, frameBottom - frameTop, plane);
    return true;
}

// The shift alone, from (centreX, centreY), bounded to one pixel on each
// axis around a centre that starts there; a step that reaches the bound
// moves the centre there (at most kMaxRecentring times) and the search goes
// on while the residual falls.
ShiftFit fitShift(ImageView current, ImageView reference, double c, double s, int centreX, int centreY,
                  SubpixelKernel kernel, SubpixelBuffers& buffers) {
    ShiftFit fit;
    fit.x = centreX;
    fit.y = centreY;
    int low[2], high[2];
    if (!refinementWindow(current, reference, c, s, centreX, centreY, low, high)) return fit;
    const int left = low[0], top = low[1], right = high[0], bottom = high[1];
    GreyPlane& window = buffers.window;
    greyPlaneInto(reference, reference.originX + left - 1, reference.originY + top - 1, right - left + 2,
                  bottom - top + 2, window);
    GreyPlane& frame = buffers.frame;
    int cx = centreX, cy = centreY;
    if (!reachablePlane(current, c, s, left, top, right, bottom, cx, cy, frame)) return fit;
    const bool unturned = c == 1.0 && s == 0.0;
    const double frameNoise = unturned ? noiseVariance(frame, noiseFormOf(kernel)) : 0.0;
    const StepGeometry geometry{&frame, &window, current.originX, current.originY, left, top, c, s};

    double x = cx;
    double y = cy;
    double bestX = x, bestY = y;
    double best = std::numeric_limits<double>::infinity();
    int steps = kMaxSteps;
    for (int k = 0; k < steps; ++k) {
        const StepEquations step = measureStep(geometry, x, y, kernel, buffers.steps);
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
            if (fit.recentred < kMaxRecentring &&
                reachablePlane(current, c, s, left, top, right, bottom, newX, newY, frame)) {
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

SubpixelReference::SubpixelReference(ImageView reference) : reference_(reference) {}

void SubpixelReference::measurePlane() const {
    std::call_once(planeOnce_, [&] {
        greyPlaneInto(reference_, 0, 0, reference_.width, reference_.height, plane_);
        double sum = 0.0, squares = 0.0;
        long count = 0;
        for (const float v : plane_.value)
            if (std::isfinite(v)) {
                sum += v;
                squares += static_cast<double>(v) * v;
                ++count;
            }
        variance_ = count > 0 ? squares / count - (sum / count) * (sum / count) : 0.0;
    });
}

double SubpixelReference::variance() const {
    measurePlane();
    return variance_;
}

double SubpixelReference::noise(NoiseForm form) const {
    measurePlane();
    const int index = form == NoiseForm::Plain ? 0 : 1;
    std::call_once(noiseOnce_[index], [&] { noise_[index] = noiseVariance(plane_, form); });
    return noise_[index];
}

const PhaseReference& SubpixelReference::phase() const {
    std::call_once(phaseOnce_, [&] { phase_ = std::make_unique<PhaseReference>(reference_); });
    return *phase_;
}

SubpixelShift refineSubpixel(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                             SubpixelKernel kernel) {
    return refineGlobalShift(current, reference, angle, deltaX, deltaY, false, kernel);
}

SubpixelShift refineGlobalShift(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                                bool withAngle, SubpixelKernel kernel) {
    return refineGlobalShift(current, SubpixelReference(reference), angle, deltaX, deltaY, withAngle, kernel);
}

SubpixelShift refineGlobalShift(ImageView current, const SubpixelReference& prepared, float angle, int deltaX,
                                int deltaY, bool withAngle, SubpixelKernel kernel, SubpixelBuffers* kept) {
    kernel = subpixelKernelInUse(kernel);
    SubpixelBuffers own;
    SubpixelBuffers& buffers = kept ? *kept : own;
    const ImageView reference = prepared.view();
    // One refinement from a whole-pixel start: the shift alone, or the angle with it.
    auto refineFrom = [&](int startX, int startY) {
        TurnedFit fit;
        if (withAngle)
            return refineAngleAndShift(current, reference, angle, startX, startY, startX, startY);
        const ShiftFit shift =
            fitShift(current, reference, singleCosine(angle), singleSine(angle), startX, startY, kernel, buffers);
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
        if (fit.residual > kPoorShare * prepared.variance()) {
            greyPlaneInto(current, 0, 0, current.width, current.height, buffers.whole);
            const double noise = noiseVariance(buffers.whole, noiseFormOf(kernel)) +
                                 prepared.noise(noiseFormOf(kernel)) + kQuantisation;
            result.residualRatio = fit.residual / noise;
            result.poorResidual = result.residualRatio > kPoorResidual;
        }
    }
    if (fit.reachedBound || result.poorResidual) {
        const PhaseShift whole =
            phaseCorrelate(current, prepared.phase(), angle, &buffers.phase,
                           kernel == SubpixelKernel::Plain ? PhaseSampling::Plain : PhaseSampling::Rows);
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

}  // namespace qv
