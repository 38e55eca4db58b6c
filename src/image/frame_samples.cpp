/*
 * Fills a frame's pictures privately and moves them to the caller at the end: start sizes them
 * (false when memory runs out), put writes pixels, handOver moves them out.
 */
#include "image/frame_samples.h"

#include <new>
#include <utility>

namespace qv {

bool FrameSamples::start(int width, int height, int bits, bool keepDeep) {
    bits_ = bits;
    try {
        reshapeImage(image_, width, height, 0, 0);
        deep_.depth = 0;
        if (keepDeep && bits == 16) {
            reshapeDeepImage(deep_, width, height, 0, 0);
            deep_.depth = 16;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FrameSamples::handOver(Image& image, DeepImage* deep) {
    image = std::move(image_);
    if (!deep) return;
    // An 8-bit frame, or one started without keepDeep, only marks the caller's deep picture as
    // empty.
    if (deep_.depth == 0) {
        deep->depth = 0;
        return;
    }
    *deep = std::move(deep_);
}

}  // namespace qv
