#pragma once
#include <cstdint>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"
#include "video/ser_reader.h"

// A stack that takes each colour from the mosaic sites that saw it. Every
// frame of a Bayer capture lands at its own fraction of a pixel, so over
// many frames each composite pixel falls near red, green and blue sites of
// some of them: no demosaicing is needed. For each composite pixel and
// frame, the frame's position under that pixel is found by the frame's
// global registration (shift and angle, as the registered picture is
// resampled); the mosaic sites within 1.5 pixels of it get a weight that
// falls as a bell about 0.2 pixel wide with their distance, and each adds its
// weighted value to the sums of its own colour. A colour of the composite is
// its sum over its weight: the weights are normalised per colour, so a
// colour takes the frames whose sites of that colour fell close to the
// pixel, and farther sites only where no frame had a close one. The block
// warp (Bloc) is not applied: only the global registration.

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
    int framesAdded = 0;
};

MosaicAccumulator makeMosaicAccumulator(const Image& reference);

// Adds a frame whose reference point is (originX, originY), registered by
// `angle` (radians) and the shift (shiftX, shiftY) the registered picture
// was resampled with.
void accumulateMosaic(MosaicAccumulator& accumulator, const MosaicFrame& frame, int originX, int originY, float angle,
                      float shiftX, float shiftY);

// The mean of each colour on the composite's canvas, rounded to nearest,
// coverage 65535 where every colour was seen and 0 (black) elsewhere.
DeepImage mosaicComposite(const MosaicAccumulator& accumulator);

}  // namespace qv
