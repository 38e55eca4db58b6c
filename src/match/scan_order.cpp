/*
 * Turns a shift range into step indices. overlappingSteps bisects for the run of steps along one
 * axis where the pictures share a row or column, and scanStepsOf applies it to both axes.
 * likelyWinner picks the step indices an engine scores first, rounding the incoming best to its
 * nearest step.
 */
#include "match/scan_order.h"

namespace qv {
namespace {

// The step nearest `value` among min, min + step, ... (count of them).
std::int64_t nearestStep(std::int64_t value, std::int64_t min, std::int64_t step, std::int64_t count) {
    // Values at or below min give step 0, so the division never sees a negative numerator.
    if (value <= min) return 0;
    // Adding half a step rounds to the nearest step, ties upward: min 0, step 4, value 6 gives (6
    // + 2) / 4 = 2, the step at 8.
    const std::int64_t k = (value - min + step / 2) / step;
    // Values past the last step clamp to it: steps 0, 4, 8 and value 11 give 3, clamped to 2.
    return std::min(k, count - 1);
}

}  // namespace

void overlappingSteps(std::int64_t min, std::int64_t step, std::int64_t count, int direction, std::int64_t origin,
                      std::int64_t fixedOrigin, std::int64_t movingSize, std::int64_t fixedSize, std::int64_t& first,
                      std::int64_t& last) {
    // Offset d(k) = origin - fixedOrigin + direction * (min + k * step) must satisfy -fixedSize < d < movingSize.
    const std::int64_t base = origin - fixedOrigin + direction * min;
    const std::int64_t slope = direction * step;
    auto inside = [&](std::int64_t k) {
        const std::int64_t d = base + slope * k;
        return d > -fixedSize && d < movingSize;
    };
    // d is monotone in k, so the inside indices form one run; find it by bisection.
    auto firstWhere = [&](auto predicate) { return firstIndexWhere(count, predicate); };
    // Each predicate is chosen to be false then true as k grows, which firstIndexWhere needs; for
    // falling d the two bounds swap roles.
    if (slope > 0) {
        first = firstWhere([&](std::int64_t k) { return base + slope * k > -fixedSize; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k >= movingSize; }) - 1;
    } else {
        first = firstWhere([&](std::int64_t k) { return base + slope * k < movingSize; });
        last = firstWhere([&](std::int64_t k) { return base + slope * k <= -fixedSize; }) - 1;
    }
    // The run is kept only if both of its ends really overlap; otherwise first > last marks it
    // empty.
    if (first <= last && !(inside(first) && inside(last))) first = last + 1;
}

ScanSteps scanStepsOf(ImageView moving, ImageView fixed, const ShiftRange& range) {
    ScanSteps s;
    s.countX = stepCount(range.minX, range.maxX, range.step);
    s.countY = stepCount(range.minY, range.maxY, range.step);
    overlappingSteps(range.minX, range.step, s.countX, range.direction, moving.originX, fixed.originX, moving.width,
                     fixed.width, s.firstX, s.lastX);
    overlappingSteps(range.minY, range.step, s.countY, range.direction, moving.originY, fixed.originY, moving.height,
                     fixed.height, s.firstY, s.lastY);
    return s;
}

void likelyWinner(const ShiftRange& range, const ScanBest& best, std::int64_t& kx, std::int64_t& ky) {
    const std::int64_t countX = stepCount(range.minX, range.maxX, range.step);
    const std::int64_t countY = stepCount(range.minY, range.maxY, range.step);
    const bool inRange = best.dx >= range.minX && best.dx <= range.maxX && best.dy >= range.minY && best.dy <= range.maxY;
    // An incoming best outside the range falls back to the middle step: count 5 gives index 2.
    kx = inRange ? nearestStep(best.dx, range.minX, range.step, countX) : countX / 2;
    ky = inRange ? nearestStep(best.dy, range.minY, range.step, countY) : countY / 2;
}

}  // namespace qv
