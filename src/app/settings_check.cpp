#include "app/settings_check.h"

#include <algorithm>
#include <cmath>

namespace qv {

bool floatLoopEnds(float from, float to, float step) {
    if (!(step > 0.0f)) return !(from <= to);
    for (float value = from; value <= to;) {
        const float next = value + step;
        if (next == value) return false;
        value = next;
    }
    return true;
}

namespace {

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
    if (global.translationStep < 0)
        refuse(console, "Erreur : le pas de translation doit etre positif\n");
    if (!std::isfinite(global.angleMin) || !std::isfinite(global.angleMax) || !std::isfinite(global.angleResolution))
        refuse(console, "Erreur : angle ou resolution angulaire hors des valeurs possibles\n");
    if (global.angleResolution < 0.0f)
        refuse(console, "Erreur : la resolution angulaire doit etre positive\n");
    if (global.angleMin != global.angleMax) {
        if (!floatLoopEnds(global.angleMin, global.angleMax, 0.017453292f))
            refuse(console, "Erreur : intervalle d'angles trop grand pour un parcours degre par degre\n");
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
        (!floatLoopEnds(static_cast<float>(blocks.blockShiftMinX), static_cast<float>(blocks.blockShiftMaxX), step) ||
         !floatLoopEnds(static_cast<float>(blocks.blockShiftMinY), static_cast<float>(blocks.blockShiftMaxY), step)))
        refuse(console, "Erreur : pas de decalage de bloc trop fin pour l'intervalle de decalage\n");
}

}  // namespace qv
