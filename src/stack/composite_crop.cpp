/*
 * Finds the part of the reference frame that every stacked frame covered whole, and cuts the
 * composite sums down to it. Each registered frame goes through countCoverage, laid on the
 * reference by the difference of the two reference points, as the sums are. commonArea then takes
 * the largest rectangle whose pixels every counted frame covered. cropComposite, cropComposite16
 * and croppedReference then give the sums and the reference view of that rectangle.
 */
#include "stack/composite_crop.h"

#include <algorithm>

namespace qv {

// Negative sizes become 0, so the counts vector is empty and commonArea returns an empty
// rectangle.
CoverageCount makeCoverageCount(int width, int height) {
    CoverageCount count;
    count.width = std::max(width, 0);
    count.height = std::max(height, 0);
    count.counts.assign(static_cast<std::size_t>(count.width) * static_cast<std::size_t>(count.height), 0);
    return count;
}

// Reference pixel (x, y) reads registered pixel (x + offsetX, y + offsetY): with registered origin
// 10 and reference origin 4, reference column 0 reads column 6. frames grows even when no pixel is
// covered, so one frame that misses a pixel keeps that pixel out of the common area.
void countCoverage(CoverageCount& count, ImageView reference, ImageView registered) {
    ++count.frames;
    // The offsets are 64-bit, so neither the difference of the origins nor x + offset can overflow
    // int.
    const std::int64_t offsetX = static_cast<std::int64_t>(registered.originX) - reference.originX;
    const std::int64_t offsetY = static_cast<std::int64_t>(registered.originY) - reference.originY;
    for (int y = 0; y < count.height; ++y) {
        const std::int64_t sy = y + offsetY;
        if (sy < 0 || sy >= registered.height) continue;
        for (int x = 0; x < count.width; ++x) {
            const std::int64_t sx = x + offsetX;
            if (sx < 0 || sx >= registered.width) continue;
            // Only a coverage byte of exactly 255 counts; partly covered pixels and pixels outside
            // the registered picture leave the count unchanged.
            if (registered.pixel(static_cast<int>(sx), static_cast<int>(sy))[3] == 255)
                ++count.counts[static_cast<std::size_t>(y) * count.width + static_cast<std::size_t>(x)];
        }
    }
}

CropRect commonArea(const CoverageCount& count) {
    // Row by row, the height of the run of covered pixels ending at each
    // column; the largest rectangle under that skyline, with a stack.
    CropRect best;
    std::int64_t bestArea = 0;
    std::vector<int> heights(static_cast<std::size_t>(count.width) + 1, 0);
    std::vector<int> stack;
    for (int y = 0; y < count.height; ++y) {
        for (int x = 0; x < count.width; ++x) {
            // A pixel is covered only if its count equals the number of frames; with no frames
            // nothing is, and the result stays empty.
            const bool covered = count.frames > 0 &&
                                 count.counts[static_cast<std::size_t>(y) * count.width + static_cast<std::size_t>(x)] ==
                                     static_cast<std::uint32_t>(count.frames);
            heights[static_cast<std::size_t>(x)] = covered ? heights[static_cast<std::size_t>(x)] + 1 : 0;
        }
        stack.clear();
        for (int x = 0; x <= count.width; ++x) {  // heights[width] is 0: it empties the stack
            const int h = heights[static_cast<std::size_t>(x)];
            // Each popped bar is the lowest from left to x - 1. With heights 2, 3, 1: at x = 2,
            // bar 1 gives 3 x 1 = 3 with left 1, then bar 0 gives 2 x 2 = 4 with left 0.
            while (!stack.empty() && heights[static_cast<std::size_t>(stack.back())] >= h) {
                const int top = stack.back();
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const int barHeight = heights[static_cast<std::size_t>(top)];
                const std::int64_t area = static_cast<std::int64_t>(barHeight) * (x - left);
                // The bar's run of covered rows ends at row y, so it began barHeight - 1 rows
                // above.
                const int rectTop = y - barHeight + 1;
                // Among equal areas the higher rectangle wins, then the one further left; area > 0
                // keeps the default empty rectangle when nothing is covered.
                if (area > bestArea || (area == bestArea && area > 0 &&
                                        (rectTop < best.y || (rectTop == best.y && left < best.x)))) {
                    bestArea = area;
                    best = {left, rectTop, x - left, barHeight};
                }
            }
            stack.push_back(x);
        }
    }
    return best;
}

// The three sums of each pixel of area are copied; picturesAdded is kept, so the result reads as a
// composite of the same frames.
CompositeAccumulator cropComposite(const CompositeAccumulator& sums, CropRect area) {
    CompositeAccumulator out = makeCompositeAccumulatorOfWidth(area.width, area.height, 4);
    out.picturesAdded = sums.picturesAdded;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            for (int plane = 0; plane < 3; ++plane)
                out.sums[(static_cast<std::size_t>(y) * area.width + x) * 3 + plane] =
                    sums.sum(area.x + x, area.y + y, plane);
    return out;
}

Composite16Accumulator cropComposite16(const Composite16Accumulator& sums, CropRect area) {
    // 8-byte sums hold any value sum() and weight() return at any width; the weights are copied
    // too, since the 16-bit mean divides by them.
    Composite16Accumulator out = makeComposite16AccumulatorOfWidth(area.width, area.height, 8);
    out.picturesAdded = sums.picturesAdded;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const std::size_t to = static_cast<std::size_t>(y) * area.width + x;
            out.weights[to] = sums.weight(area.x + x, area.y + y);
            for (int plane = 0; plane < 3; ++plane) out.sums[to * 3 + plane] = sums.sum(area.x + x, area.y + y, plane);
        }
    return out;
}

// Moving the origin back by the crop's corner makes each frame's offset grow by it, so cropped
// pixel x reads what reference pixel area.x + x read: origin 50 with a crop at x 20 becomes 30.
ImageView croppedReference(ImageView reference, CropRect area) {
    ImageView view = reference;
    view.width = area.width;
    view.height = area.height;
    view.originX = reference.originX - area.x;
    view.originY = reference.originY - area.y;
    return view;
}

}  // namespace qv
