/*
 * Finds the global translation in two phases: a shift scan over the settings' whole range on
 * copies reduced by kCoarseReduction, then findRotation at full size over a range narrowed around
 * eight times the coarse shift. findTranslation only returns the result. searchTranslation builds
 * the reduced reference, appends the result to the shift list and replaces the current picture by
 * its resampled copy.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "console/clock.h"
#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "global/registered_resample.h"
#include "global/progress_bar.h"
#include "cpu/parallel_for.h"
#include "match/resample.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace qv {
namespace {

constexpr float kReduction = kCoarseReduction;

// Clamps to -INT_MAX..INT_MAX, so INT_MIN is never returned. The 64-bit argument lets 8 * coarse ±
// 10 be formed without first overflowing int.
int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, -std::numeric_limits<int>::max(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

ShiftRange coarseShiftRange(const GlobalSearchSettings& settings) {
    const double r = kReduction;
    // Lower bounds are truncated toward zero and upper bounds floored. For example, minX -100 and
    // maxX 100 give -12.5 → -12 and 12.5 → 12, so the scan covers -12..12 in steps of 1.
    return {static_cast<std::int64_t>(r * settings.translationMinX),
            static_cast<std::int64_t>(std::floor(r * settings.translationMaxX)),
            static_cast<std::int64_t>(r * settings.translationMinY),
            static_cast<std::int64_t>(std::floor(r * settings.translationMaxY)), 1, 1};
}

GlobalSearchSettings narrowedSettings(const GlobalSearchSettings& settings, int coarseX, int coarseY) {
    GlobalSearchSettings narrowed = settings;
    // For example, coarseX 3 gives 14..34, centred on the full-size shift 24.
    narrowed.translationMinX = clampToInt(8 * static_cast<std::int64_t>(coarseX) - 10);
    narrowed.translationMaxX = clampToInt(8 * static_cast<std::int64_t>(coarseX) + 10);
    narrowed.translationMinY = clampToInt(8 * static_cast<std::int64_t>(coarseY) - 10);
    narrowed.translationMaxY = clampToInt(8 * static_cast<std::int64_t>(coarseY) + 10);
    return narrowed;
}

GlobalResult findTranslation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                             ImageView reducedReference, ImageView current,
                             const SubpixelReference* subpixelReference, SubpixelBuffers* subpixelBuffers) {
    console.print("Recherche de la meilleure translation : \n");
    ScanBest best{1e24f, 0, 0};
    const unsigned start = clockSeconds();
    ProgressBar(console).printRuler();

    {
        // reducedCurrent lives only in this block, so it is freed before the full-size phase
        // starts.
        const Image reducedCurrent = scaleImage(current, kReduction);
        scanShifts(reducedCurrent.view(), reducedReference, coarseShiftRange(settings), best, searchThreads());
    }
    console.print("(Temps Phase1 : %u)\n", clockSeconds() - start);

    // Phase 2 is centred on whatever shift scanShifts left in best, which starts at (0, 0).
    return findRotation(console, narrowedSettings(settings, best.dx, best.dy), reference, current, subpixelReference,
                        subpixelBuffers);
}

void searchTranslation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                       ImageView reference, Image& current) {
    const Image reducedReference = scaleImage(reference, kReduction);
    const GlobalResult result = findTranslation(console, settings, reference, reducedReference.view(), current.view());
    appendShiftListLine(shiftList, result);
    // The resampled picture goes to a separate image because the source view points into current's
    // pixels; the move then replaces current with it.
    Image registered;
    resampleGlobalResult(current.view(), result, registered);
    current = std::move(registered);
}

}  // namespace qv
