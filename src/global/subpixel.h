#pragma once
#include <memory>
#include <mutex>

#include "global/grey_plane.h"
#include "global/phase_correlation.h"
#include "global/subpixel_steps.h"
#include "image/image.h"

namespace qv {

// The shift of a frame to a fraction of a pixel, found around the whole-pixel
// shift of the global search.
struct SubpixelShift {
    // Like DeltaX and DeltaY: the frame's content relative to the
    // reference's, in the axes of the frame turned back by the angle found.
    double deltaX = 0.0;
    double deltaY = 0.0;
    // The same shift in the frame's own axes, as resampleRegistered takes it
    // (equal to deltaX, deltaY when the angle is 0).
    float resampleX = 0.0f;
    float resampleY = 0.0f;
    // False when the whole-pixel shift was kept: no textured overlap, or no
    // step that lowered the residual.
    bool refined = false;
    // The angle the frame is resampled with (radians): the search's, or with
    // `angleRefined` the one refined with the shift.
    float angle = 0.0f;
    bool angleRefined = false;
    // A step reached the one-pixel bound: the search re-centred on it
    // `recentred` times, and phase correlation over the whole frame was
    // consulted (`checked`, its estimate checkX, checkY); `tookCheck` when the
    // refinement from its whole-pixel start ended with the lower residual.
    bool reachedBound = false;
    int recentred = 0;
    bool checked = false;
    double checkX = 0.0;
    double checkY = 0.0;
    bool tookCheck = false;
    // The refinement's final mean squared difference over the noise of the
    // two pictures (robust estimates from their pixels' differences, plus the
    // rounding to 8 bits), measured when that residual is a large part of the
    // reference's variance (else 0); `poorResidual` when it is so high that
    // the whole frame was consulted although the bound was not reached.
    double residualRatio = 0.0;
    bool poorResidual = false;
};

// Refines (deltaX, deltaY) for `current` turned by `angle` (radians) about its
// reference point, laid on `reference` by the reference points, so that
// `current` at position origin + R(angle) (u + delta) matches `reference` at
// its origin + u over the whole reference, less the edges the frame cannot
// cover (refinementWindow in global/subpixel_angle.h).
//
// The method: Gauss-Newton steps on the sum of squared differences of a grey
// plane (blue + 2 green + 2 red, the weights of the difference measure), the
// frame sampled by cubic convolution, the Jacobian the mean of the gradients
// of the reference and of the sampled frame (a symmetric form that removes
// the first-order bias of either gradient alone and converges in a few
// steps). Every step stays within one pixel of a whole-pixel centre on each
// axis, at first the whole-pixel shift; a step that reaches that bound moves
// the centre there and the search goes on (at most kMaxRecentring times). A
// step that does not lower the mean squared difference ends the search at
// the best shift measured (at worst the whole-pixel one); a step below a
// hundredth of a pixel is the last one, taken without a new measure.
//
// A search that reached the bound may have started from a window that holds
// little to match (a banded globe, say): phase correlation over the whole
// frame (global/phase_correlation.h) then gives a second whole-pixel start,
// the refinement runs from it too, and the lower final residual wins.
// One thread, double precision, a fixed order: the result is the same on
// every machine.
//
// The inner loops come in forms that give the same bits (SubpixelKernel in
// global/subpixel_steps.h); `kernel` chooses, tests compare them.
SubpixelShift refineSubpixel(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                             SubpixelKernel kernel = SubpixelKernel::Active);

// What the refinement uses of a reference for every frame, made once per
// reference and read by every worker: the variance and the noise of its
// grey plane and its part of the phase correlation, each made when a frame
// first needs it. Keeps `reference` (a view: the picture must outlive it).
class SubpixelReference {
public:
    explicit SubpixelReference(ImageView reference);
    ImageView view() const { return reference_; }
    // The variance of the reference's grey plane over its covered pixels.
    double variance() const;
    // noiseVariance of the whole grey plane, in the given form.
    double noise(NoiseForm form) const;
    const PhaseReference& phase() const;

private:
    void measurePlane() const;
    ImageView reference_;
    mutable std::once_flag planeOnce_, noiseOnce_[2], phaseOnce_;
    mutable GreyPlane plane_;
    mutable double variance_ = 0.0;
    mutable double noise_[2] = {0.0, 0.0};
    mutable std::unique_ptr<PhaseReference> phase_;
};

// A frame's working planes, kept from one frame to the next by whoever
// refines frames one after another (a worker of the run).
struct SubpixelBuffers {
    GreyPlane window, frame, whole;
    StepBuffers steps;
    PhaseBuffers phase;
};

// The stage as the global search runs it: refineSubpixel, or with
// `withAngle` (a range of angles was searched) the angle refined with the
// shift (refineAngleAndShift in global/subpixel_angle.h), with the same
// bound, check and fallbacks. `buffers` may be null.
SubpixelShift refineGlobalShift(ImageView current, const SubpixelReference& reference, float angle, int deltaX,
                                int deltaY, bool withAngle, SubpixelKernel kernel = SubpixelKernel::Active,
                                SubpixelBuffers* buffers = nullptr);
// The same with the reference's part made for this frame alone.
SubpixelShift refineGlobalShift(ImageView current, ImageView reference, float angle, int deltaX, int deltaY,
                                bool withAngle, SubpixelKernel kernel = SubpixelKernel::Active);

}  // namespace qv
