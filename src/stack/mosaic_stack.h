#pragma once
#include <cstdint>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"
#include "stack/composite16.h"
#include "stack/frame_map.h"
#include "video/ser_reader.h"

// A stack that takes each colour from the mosaic sites that saw it. Every
// frame of a Bayer capture lands at its own fraction of a pixel, so over
// many frames each composite pixel falls near red, green and blue sites of
// some of them: no demosaicing is needed. For each composite pixel and
// frame, the frame's position under that pixel is the one its registered
// picture is sampled at (the frame's map, stack/frame_map.h: the global
// registration and, under Bloc, the block field); the mosaic sites within
// 1.5 pixels of it get a weight that falls as a bell about 0.2 pixel wide
// with their distance, and each adds its weighted value, and its weighted
// offset from the position, to the sums of its own colour. Under
// SelectionLocale each frame's sites are further weighted by the weight the
// local selection gives the frame at that pixel.
//
// A colour of the composite is then, per pixel:
//  1. its sites' weighted mean, with the demosaiced stack of the same frames
//     (their registered pictures) as kMosaicPrior more site weights: where
//     the frames' sites of that colour fell close to the pixel (their weight
//     well above kMosaicPrior) the sites rule, where they are few or far,
//     which happens with few frames, the demosaiced colour fills in;
//  2. less the slope of the picture times the sites' mean offset: the sites
//     of a colour did not lie on the pixel but, on average, that far from
//     it, and across an edge the value there differs by the slope times the
//     offset. The slope is the green plane's (the densest sites), by central
//     differences over the composite of step 1, scaled for red and blue by
//     their ratio to green at the pixel (0 to 4); without it a colour whose
//     few sites all fell on one side of an edge comes out shifted against
//     the others, a colour fringe.

namespace qv {

// One frame's calibrated mosaic, samples on the 0..65535 scale of
// DeepImage, rows from the top.
struct MosaicFrame {
    std::vector<std::uint16_t> samples;
    int width = 0;
    int height = 0;
    SerColour pattern = SerColour::BayerRggb;
    bool held = false;  // false: the frame had no mosaic (not a Bayer capture)
};

struct MosaicAccumulator {
    int width = 0;
    int height = 0;
    int originX = 0;  // the reference point of the composite, the reference's
    int originY = 0;
    std::vector<double> sums;     // blue, green, red per pixel
    std::vector<double> weights;  // blue, green, red per pixel
    // per pixel and colour (blue, green, red): the weighted sums of the
    // sites' offsets from the pixel's position, in the composite's axes
    std::vector<double> offsets;
    int framesAdded = 0;
};

// The weight, in site weights, the demosaiced stack has beside the mosaic's
// sites at every pixel and colour.
constexpr double kMosaicPrior = 0.25;

MosaicAccumulator makeMosaicAccumulator(const Image& reference);

// Adds a frame whose registered picture is sampled through `map` (its
// canvas laid on the composite by the reference points). `frameWeights`,
// when given, holds a weight per composite pixel (rows from the top) that
// multiplies the frame's sites there; 0 leaves the pixel out. Rows are
// summed side by side: each pixel's sums take the frames in the order they
// are added, so the result does not depend on the number of threads.
void accumulateMosaic(MosaicAccumulator& accumulator, const MosaicFrame& frame, const FrameMap& map,
                      const std::vector<double>* frameWeights = nullptr);

// Each colour on the composite's canvas as above, rounded to nearest and
// clamped to 0..65535, with the demosaiced stack `demosaiced` (the same
// frames' registered pictures, of the composite's size; none: the mosaic
// alone). Coverage 65535 where every colour has a value and 0 (black)
// elsewhere.
DeepImage mosaicComposite(const MosaicAccumulator& accumulator, const Composite16Accumulator* demosaiced = nullptr);

}  // namespace qv
