#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console/clock.h"
#include "global/global_search.h"
#include "global/progress_bar.h"
#include "match/resample.h"
#include "match/shift_scan.h"

namespace qv {
namespace {

constexpr float kReduction = 0.125f;

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, -std::numeric_limits<int>::max(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

void searchTranslation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                       ImageView reference, Image& current) {
    console.print("Recherche de la meilleure translation : \n");
    ScanBest best{1e24f, 0, 0};
    const unsigned start = clockSeconds();
    ProgressBar(console).printRuler();

    {
        const Image reducedCurrent = scaleImage(current.view(), kReduction);
        const Image reducedReference = scaleImage(reference, kReduction);
        // Step 1 in reduced pixels: from the lower bound scaled and truncated
        // toward zero, while not above the upper bound scaled.
        const double r = kReduction;
        const ShiftRange coarse{static_cast<std::int64_t>(r * settings.translationMinX),
                                static_cast<std::int64_t>(std::floor(r * settings.translationMaxX)),
                                static_cast<std::int64_t>(r * settings.translationMinY),
                                static_cast<std::int64_t>(std::floor(r * settings.translationMaxY)), 1, 1};
        scanShifts(reducedCurrent.view(), reducedReference.view(), coarse, best);
    }
    console.print("(Temps Phase1 : %u)\n", clockSeconds() - start);

    // One reduced pixel and two full pixels around the coarse result.
    GlobalSearchSettings narrowed = settings;
    narrowed.translationMinX = clampToInt(8 * static_cast<std::int64_t>(best.dx) - 10);
    narrowed.translationMaxX = clampToInt(8 * static_cast<std::int64_t>(best.dx) + 10);
    narrowed.translationMinY = clampToInt(8 * static_cast<std::int64_t>(best.dy) - 10);
    narrowed.translationMaxY = clampToInt(8 * static_cast<std::int64_t>(best.dy) + 10);
    searchRotation(console, shiftList, narrowed, reference, current);
}

}  // namespace qv
