#include "app/settings_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

std::int64_t floatLoopCount(float from, float to, float step, std::int64_t limit) {
    std::int64_t count = 0;
    for (float value = from; value <= to && count <= limit; ++count) {
        const float next = value + step;
        if (!(next > value)) return limit + 1;
        value = next;
    }
    return count;
}

namespace {

constexpr float kFullTurn = 6.2831855f;  // 360 degrees in radians, rounded up
// A fractional block step is resampled per candidate: more shifts than this
// on one axis would keep a single block busy for hours.
constexpr std::int64_t kMaxBlockShiftsPerAxis = 4096;

[[noreturn]] void refuse(Console& console, const char* message) {
    console.print("%s", message);
    fatalStop(console);
}

// The trisection shrinks its bracket by at least one unit in the last place
// per step while the bracket is wider than three units; a stop width below
// that could leave it turning forever on two neighbouring floats.
bool refinementEnds(const GlobalSearchSettings& global) {
    const float margin = std::max(std::fabs(global.angleMin), std::fabs(global.angleMax)) + global.angleResolution +
                         0.0087267f + 0.0175f;
    const float unit = std::nextafter(margin, INFINITY) - margin;
    return global.angleResolution / 2.0f > 4.0f * unit;
}

}  // namespace

void checkRunSettings(Console& console, const RunSettings& settings) {
    const GlobalSearchSettings& global = settings.global;
    if (global.translationStep <= 0)
        refuse(console, "Erreur : le pas de translation doit etre positif\n");
    if (!std::isfinite(global.angleMin) || !std::isfinite(global.angleMax) || !std::isfinite(global.angleResolution))
        refuse(console, "Erreur : angle ou resolution angulaire hors des valeurs possibles\n");
    if (global.angleResolution < 0.0f)
        refuse(console, "Erreur : la resolution angulaire doit etre positive\n");
    // Beyond a full turn the angles repeat; within it the one-degree scan always moves on.
    if (std::fabs(global.angleMin) > kFullTurn || std::fabs(global.angleMax) > kFullTurn)
        refuse(console, "Erreur : les angles doivent rester entre -360 et 360 degres\n");
    if (global.angleMin != global.angleMax) {
        if (global.angleResolution > 0.0f && !refinementEnds(global))
            refuse(console, "Erreur : resolution angulaire trop fine pour l'intervalle d'angles\n");
    }

    const BlockSettings& blocks = settings.blocks;
    if (blocks.blockGridWidth <= 0) return;
    if (blocks.blockSearchHalfWidth < 0)
        refuse(console, "Erreur : la largeur de recherche des blocs doit etre positive ou nulle\n");
    const float step = blocks.blockShiftStep;
    if (!std::isfinite(step) || !(step > 0.0f))
        refuse(console, "Erreur : le pas de decalage de bloc doit etre positif\n");
    if (step != std::trunc(step) &&
        (floatLoopCount(static_cast<float>(blocks.blockShiftMinX), static_cast<float>(blocks.blockShiftMaxX), step,
                        kMaxBlockShiftsPerAxis) > kMaxBlockShiftsPerAxis ||
         floatLoopCount(static_cast<float>(blocks.blockShiftMinY), static_cast<float>(blocks.blockShiftMaxY), step,
                        kMaxBlockShiftsPerAxis) > kMaxBlockShiftsPerAxis))
        refuse(console, "Erreur : pas de decalage de bloc trop fin pour l'intervalle de decalage\n");
}

}  // namespace qv
