#include "blocks/block_shifts.h"

#include <cstdint>
#include <cmath>

#include "blocks/block_search.h"
#include "blocks/deform.h"
#include "blocks/gradient.h"
#include "global/progress_bar.h"

namespace qv {
namespace {

constexpr float kSkipped = -10.0f;

// Number of grid positions first, first + grid, ... below limit.
int gridCount(std::int64_t first, std::int64_t limit, std::int64_t grid) {
    const std::int64_t span = limit - first;
    return span > 0 ? static_cast<int>((span + grid - 1) / grid) : 0;
}

}  // namespace

void computeBlockShifts(Console& console, const BlockSettings& settings, Image& current, Image& reference) {
    Image savedCurrent = copyImage(current.view());
    Image savedReference = copyImage(reference.view());
    gradientImage(current);
    gradientImage(reference);
    console.print("Ajustage par blocs\n");
    console.print("Calcul du meilleur ajustage");

    const std::int64_t g = settings.blockGridWidth;
    const std::int64_t r = settings.blockSearchHalfWidth;
    const std::int64_t firstX = r + 1 - settings.blockShiftMinX;
    const std::int64_t firstY = r + 1 - settings.blockShiftMinY;
    BlockShiftField field;
    field.columns = gridCount(firstX, current.width - r - 1 - settings.blockShiftMaxX, g);
    field.rows = gridCount(firstY, current.height - r - 1 - settings.blockShiftMaxY, g);
    const std::size_t blocks = static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows);
    field.shiftX.assign(blocks, 0.0f);
    field.shiftY.assign(blocks, 0.0f);
    field.error.assign(blocks, 0.0f);

    console.print(" (%i blocs en largeur %i blocs en hauteur)\n", field.columns, field.rows);
    ProgressBar bar(console);
    bar.printRuler();

    const bool wholeStep = settings.blockShiftStep == std::trunc(settings.blockShiftStep);
    const ImageView cur = current.view();
    const ImageView ref = reference.view();
    for (int c = 0; c < field.columns; ++c) {
        bar.advanceTo(static_cast<int>(c * std::int64_t{50} / field.columns));
        const std::int64_t x = firstX + c * g;
        for (int row = 0; row < field.rows; ++row) {
            const std::int64_t y = firstY + row * g;
            const std::size_t entry = static_cast<std::size_t>(row) * field.columns + c;
            // The window over the whole shift range, in reference coordinates.
            const std::int64_t xa = x - r + settings.blockShiftMinX - cur.originX + ref.originX;
            const std::int64_t xb = x + r + settings.blockShiftMaxX - cur.originX + ref.originX;
            const std::int64_t ya = y - r + settings.blockShiftMinY - cur.originY + ref.originY;
            const std::int64_t yb = y + r + settings.blockShiftMaxY - cur.originY + ref.originY;
            if (xa < 0 || xb > ref.width || ya < 0 || yb > ref.height) {
                field.error[entry] = kSkipped;
                continue;
            }
            const int bx = static_cast<int>(x);
            const int by = static_cast<int>(y);
            field.error[entry] =
                wholeStep ? searchBlockInteger(settings, cur, ref, bx, by, field.shiftX[entry], field.shiftY[entry])
                          : searchBlockSubpixel(settings, cur, ref, bx, by, field.shiftX[entry], field.shiftY[entry]);
        }
    }
    console.print("\n");
    console.print("Deformation de l'image\n");

    current = std::move(savedCurrent);
    reference = std::move(savedReference);
    // With no block in one direction there is no field to warp by: the
    // registered picture goes on as it is.
    if (field.columns > 0 && field.rows > 0)
        current = deformImage(current.view(), field, settings.blockGridWidth, settings.blockGridWidth);
}

}  // namespace qv
