#include "blocks/block_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/bilinear.h"
#include "match/difference.h"
#include "match/shift_scan.h"

namespace qv {
namespace {

constexpr float kNoMatch = 1e9f;

}  // namespace

float searchBlockInteger(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                         float& shiftX, float& shiftY) {
    const int r = settings.blockSearchHalfWidth;
    const int side = 2 * r + 1;
    Image window = makeImage(side, side, current.originX - x + r, current.originY - y + r);
    for (int i = 0; i < side; ++i) {
        for (int k = 0; k < side; ++k) {
            const int sx = x + k - r;
            const int sy = y + i - r;
            if (sx >= 0 && sx < current.width && sy >= 0 && sy < current.height)
                std::memcpy(window.pixel(k, i), current.pixel(sx, sy), 4);
        }
    }
    // The step is a whole number here; beyond any image size it only ever
    // leaves the first shift of each axis.
    const auto step = static_cast<std::int64_t>(std::min(settings.blockShiftStep, 1e9f));
    const ShiftRange range{settings.blockShiftMinX, settings.blockShiftMaxX, settings.blockShiftMinY,
                           settings.blockShiftMaxY, step, -1};
    ScanBest best{kNoMatch, 0, 0};
    scanShifts(window.view(), reference, range, best);
    shiftX = static_cast<float>(best.dx);
    shiftY = static_cast<float>(best.dy);
    return best.value;
}

float searchBlockSubpixel(const BlockSettings& settings, ImageView current, ImageView reference, int x, int y,
                          float& shiftX, float& shiftY) {
    const int r = settings.blockSearchHalfWidth;
    const int side = 2 * r + 1;
    Image window = makeImage(side, side, current.originX - x, current.originY - y);
    const float step = settings.blockShiftStep;
    float best = kNoMatch;
    shiftX = 0.0f;
    shiftY = 0.0f;
    // The whole part and the fraction come from the offset to the block
    // position, so a negative offset extrapolates. A column's offset depends
    // only on sx: it is worked out once for all the rows and all the sy.
    std::vector<int> columnWhole(static_cast<std::size_t>(side));
    std::vector<float> columnFraction(static_cast<std::size_t>(side));
    for (float sx = static_cast<float>(settings.blockShiftMinX); sx <= settings.blockShiftMaxX; sx = sx + step) {
        for (int k = 0; k < side; ++k) {
            const float offsetX = static_cast<float>(k) - sx;
            const int kx = static_cast<int>(offsetX);
            columnWhole[static_cast<std::size_t>(k)] = kx;
            columnFraction[static_cast<std::size_t>(k)] = offsetX - static_cast<float>(kx);
        }
        for (float sy = static_cast<float>(settings.blockShiftMinY); sy <= settings.blockShiftMaxY; sy = sy + step) {
            for (int i = 0; i < side; ++i) {
                const float offsetY = static_cast<float>(i) - sy;
                const int ky = static_cast<int>(offsetY);
                const float fy = offsetY - static_cast<float>(ky);
                std::uint8_t* o = window.pixel(0, i);
                for (int k = 0; k < side; ++k, o += 4)
                    sampleBilinear(current, x + columnWhole[static_cast<std::size_t>(k)], y + ky,
                                   columnFraction[static_cast<std::size_t>(k)], fy, o);
            }
            const float d = imageDifference(reference, window.view());
            if (d < best) {
                best = d;
                shiftX = sx;
                shiftY = sy;
            }
        }
    }
    return best;
}

}  // namespace qv
