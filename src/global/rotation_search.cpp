/*
 * Finds the rotation and shift that best lay the current picture on the reference, and registers
 * it. findRotation first scans angles from angleMin to angleMax one degree apart: at each angle it
 * turns a window of the current picture and scans shifts, and ScanBest carries the lowest
 * difference across all angles. The angle whose scan last lowered that value becomes the centre of
 * a bracket. When a range of angles is searched, the bracket then shrinks by two probes per step,
 * either on whole turned pictures or on fused probes. An optional subpixel stage replaces the
 * angle and adds a fractional shift. searchRotation runs it, logs the result and swaps the
 * registered picture in.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "global/registered_resample.h"
#include "global/rotation_search.h"
#include "global/subpixel_text.h"
#include "global/progress_bar.h"
#include "cpu/parallel_for.h"
#include "match/difference.h"
#include "match/lane_kernel.h"
#include "match/pair_sums.h"
#include "match/resample.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

// The start of ScanBest, so a scan that reports any lower value sets the first shift and angle.
constexpr float kInitialBest = 1e24f;
constexpr float kScanStep = 0.01745329238474369f;         // the float nearest pi / 180: one degree
constexpr double kBracketMargin = 0.008726646261111111;  // half a degree

// One probe of the angle refinement: the whole current picture turned by
// `angle`, laid on the reference with the shift the scan found.
float probeDifference(ImageView current, ImageView reference, float angle, int deltaX, int deltaY) {
    // The probe is the whole picture at the current picture's own size, turned, and moved by the
    // shift from the angle scan before the comparison.
    const Image probe = sampleRotated(current, current.width, current.height, angle);
    return imageDifference(probe.view().movedBy(deltaX, deltaY), reference);
}

// Widths are formed in double so that float rounding cannot decide the stop: with resolution
// 0.002, steps continue while hi - lo exceeds 0.001.
bool keepsRefining(float lo, float hi, double resolution) {
    return static_cast<double>(hi) - lo > resolution / 2.0;
}

// Probes at one and two thirds of the bracket: lo 0, hi 0.3 gives 0.1 and 0.2, and each step keeps
// two thirds of the width.
float firstProbe(float lo, float hi) { return static_cast<float>(lo + (static_cast<double>(hi) - lo) / 3.0); }
float secondProbe(float lo, float hi) { return static_cast<float>(lo + (static_cast<double>(hi) - lo) * 2.0 / 3.0); }

// The refinement as defined: two probes per step, each a turned picture made
// whole and then compared.
void refinePlain(Console& console, ImageView current, ImageView reference, double resolution, int deltaX,
                 int deltaY, float& lo, float& hi, float& bestAngle) {
    while (keepsRefining(lo, hi, resolution)) {
        console.print("***");
        console.flush();
        const float a = firstProbe(lo, hi);
        const float b = secondProbe(lo, hi);
        float probe[2];
        const float angles[2] = {a, b};
        // The two probes only read the pictures and each writes its own slot, so they run on two
        // threads.
        parallelFor(2, searchThreads(), [&](int k) {
            probe[k] = probeDifference(current, reference, angles[k], deltaX, deltaY);
        });
        // A strictly lower second probe drops the lower third; equal scores drop the upper third.
        // bestAngle follows the bound just moved.
        if (probe[1] < probe[0]) {
            lo = a;
            bestAngle = a;
        } else {
            hi = b;
            bestAngle = b;
        }
    }
}

// In two passes, whether the second probe scores strictly lower than the
// first, from the integer sums of both when their bands settle it (the
// row-by-row bands of pair_sums.h: one probe's upper bound strictly below
// the other's lower bound). False when only the chains can tell.
bool secondProbeDecided(const ProbeJob (&jobs)[2], bool& secondLower) {
    // Bands are used only under the two-pass setting; otherwise every step scores both probes in
    // full.
    if (activeSearchPasses() != SearchPasses::TwoPass) return false;
    const std::int64_t most = static_cast<std::int64_t>(jobs[0].width) * jobs[0].height;
    // Planes with more pixels than kMaxBoundedPairs go straight to the full scores.
    if (most > kMaxBoundedPairs) return false;
    ChainBand bands[2];
    std::int64_t count[2];
    parallelFor(2, searchThreads(), [&](int k) { sumProbe(jobs[k], 0, bands[k], count[k]); });
    if (count[0] == 0 || count[1] == 0) return false;  // the empty value: the chains decide at once
    // secondLower is taken from here only when the bands settle the order.
    return chainOrderSettled(bands[0], count[0], bands[1], count[1], secondLower);
}

// The same steps with fused probes: each probe is sampled where the
// difference reads it, never made whole, and its odd rows are skipped once
// they cannot change the sum. The two probes of a step run side by side.
void refineFast(Console& console, ImageView current, ImageView reference, double resolution, int deltaX, int deltaY,
                float& lo, float& hi, float& bestAngle) {
    // Set in every step, either from the bands or from the two full scores.
    bool secondLower = false;
    while (keepsRefining(lo, hi, resolution)) {
        console.print("***");
        console.flush();
        const float angles[2] = {firstProbe(lo, hi), secondProbe(lo, hi)};
        ProbeJob jobs[2];
        for (int k = 0; k < 2; ++k) {
            ProbeJob& job = jobs[k];
            job.source = current;
            job.reference = reference;
            job.width = current.width;
            job.height = current.height;
            job.deltaX = deltaX;
            job.deltaY = deltaY;
            // One lane per job, so only cosine[0] and sine[0] are read. Each is formed in double
            // and rounded to float.
            job.lanes = 1;
            job.cosine[0] = static_cast<float>(std::cos(static_cast<double>(angles[k])));
            job.sine[0] = static_cast<float>(std::sin(static_cast<double>(angles[k])));
        }
        if (!secondProbeDecided(jobs, secondLower)) {
            float probe[2];
            parallelFor(2, searchThreads(), [&](int k) { scoreProbes(jobs[k], &probe[k]); });
            // The comparison is strict, so ties move hi exactly as in refinePlain.
            secondLower = probe[1] < probe[0];
        }
        if (secondLower) {
            lo = angles[0];
            bestAngle = angles[0];
        } else {
            hi = angles[1];
            bestAngle = angles[1];
        }
    }
}

}  // namespace

GlobalResult findRotation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                          ImageView current, const SubpixelReference* subpixelReference,
                          SubpixelBuffers* subpixelBuffers) {
    console.print("Ajustement global : \n");
    float bestAngle = 0.0f;
    if (settings.angleResolution == 0.0f) {
        console.print("Erreur : resolution angulaire nulle");
        fatalStop(console);
    }
    ScanBest best{kInitialBest, 0, 0};
    ProgressBar bar(console);
    bar.printRuler();

    // A single angle is a pure translation search. A window of 1/translationDivisor of each side
    // is used there, and a quarter when turning (800 wide gives 200).
    const bool rotationCase = settings.angleMin != settings.angleMax;
    const int windowWidth = rotationCase ? current.width / 4 : current.width / settings.translationDivisor;
    const int windowHeight = rotationCase ? current.height / 4 : current.height / settings.translationDivisor;
    const ShiftRange range{settings.translationMinX, settings.translationMaxX, settings.translationMinY,
                           settings.translationMaxY, settings.translationStep, 1};

    // The angle grows by repeated float addition. With angleMin equal to angleMax the loop body
    // runs once.
    for (float angle = settings.angleMin; angle <= settings.angleMax; angle = angle + kScanStep) {
        if (rotationCase) {
            // The scan fills at most the first 17 marks: done = 1 gives target int(50 / 3) = 16,
            // that is marks 0 to 16.
            const double done = (static_cast<double>(angle) - settings.angleMin) /
                                (static_cast<double>(settings.angleMax) - settings.angleMin);
            bar.advanceTo(static_cast<int>(done * 50.0 / 3.0));
        } else {
            console.flush();
        }
        const Image window = sampleRotated(current, windowWidth, windowHeight, angle);
        const float before = best.value;
        scanShifts(window.view(), reference, range, best, searchThreads());
        // Only a strictly lower value moves bestAngle, so when two angles tie, the earlier one is
        // kept.
        if (best.value < before) bestAngle = angle;
    }

    if (rotationCase) {
        const double resolution = settings.angleResolution;
        // The bracket reaches a resolution plus half a degree on each side. For example, bestAngle
        // 0.1 with resolution 0.001 gives about 0.0903 to 0.1097.
        float lo = static_cast<float>(bestAngle - (resolution + kBracketMargin));
        float hi = static_cast<float>(bestAngle + (resolution + kBracketMargin));
        if (fastKernels())
            refineFast(console, current, reference, resolution, best.dx, best.dy, lo, hi, bestAngle);
        else
            refinePlain(console, current, reference, resolution, best.dx, best.dy, lo, hi, bestAngle);
        console.print("\n");
        console.print("theta=%f  DeltaX=%i   DeltaY=%i\n", radiansToDegrees(bestAngle),
                      best.dx, best.dy);
    } else {
        console.print("\nDeltaX=%i   DeltaY=%i\n", best.dx, best.dy);
    }

    GlobalResult result;
    result.angle = bestAngle;
    result.deltaX = best.dx;
    result.deltaY = best.dy;
    result.score = best.value;
    if (settings.subpixel) {
        result.subpixel = true;
        // With a prepared subpixel reference, the active kernel and the caller's buffers are used.
        // Otherwise the plain reference picture is used.
        result.fine = subpixelReference
                          ? refineGlobalShift(current, *subpixelReference, bestAngle, best.dx, best.dy, rotationCase,
                                              SubpixelKernel::Active, subpixelBuffers)
                          : refineGlobalShift(current, reference, bestAngle, best.dx, best.dy, rotationCase);
        // The subpixel stage's angle replaces the one from the bracket.
        result.angle = result.fine.angle;
        console.write(subpixelLine(result.fine));
    }
    // Only a searched range of shifts is logged. A best shift lying on any bound of that range is
    // flagged as on the edge.
    if (settings.translationMinX != settings.translationMaxX || settings.translationMinY != settings.translationMaxY) {
        result.logged = true;
        if (best.dx == settings.translationMaxX || best.dx == settings.translationMinX ||
            best.dy == settings.translationMaxY || best.dy == settings.translationMinY) {
            console.print("\n!!! Attention : la valeur maximum de decalage autoris\x8E" "e a ete atteinte.\n");
            result.onEdge = true;
        }
    }
    return result;
}

void searchRotation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                    ImageView reference, Image& current) {
    const GlobalResult result = findRotation(console, settings, reference, current.view());
    appendShiftListLine(shiftList, result);
    Image registered;
    // A fresh buffer is needed because the resampled output must not share the source's buffer; it
    // then replaces current.
    resampleGlobalResult(current.view(), result, registered);
    current = std::move(registered);
}

}  // namespace qv
