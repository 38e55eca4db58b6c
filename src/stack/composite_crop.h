#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "stack/composite.h"
#include "stack/composite16.h"

namespace qv {

// A rectangle of the reference frame, its top left pixel (x, y).
struct CropRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// For each reference pixel, how many stacked frames covered it whole
// (coverage 255), laid on the reference by the reference points as the sums are.
struct CoverageCount {
    int width = 0, height = 0;
    int frames = 0;  // frames counted
    std::vector<std::uint32_t> counts;
};
CoverageCount makeCoverageCount(int width, int height);
void countCoverage(CoverageCount& count, ImageView reference, ImageView registered);

// The largest rectangle (most pixels; the first found from the top, then
// the left, among equals) whose every pixel every counted frame covered
// whole; an empty one when no pixel was.
CropRect commonArea(const CoverageCount& count);

// The sums of the pixels of `area` alone, as sums of a composite of that size.
CompositeAccumulator cropComposite(const CompositeAccumulator& sums, CropRect area);
Composite16Accumulator cropComposite16(const Composite16Accumulator& sums, CropRect area);

// The reference as the cropped composite is laid on it: `area`'s size, its
// reference point moved by the crop (the pixels are not read).
ImageView croppedReference(ImageView reference, CropRect area);

}  // namespace qv
