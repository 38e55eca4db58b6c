#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "video/ser_reader.h"

// Dark and flat calibration of a capture's frames, on the frame's own
// samples as they come out of the file: before a Bayer mosaic is
// demosaiced and before deep samples are narrowed to 8 bits.
//
// A calibrated sample is
//     (value - dark) / flat
// with `flat` the master flat divided by the mean of its samples of the same
// colour (per colour site of a Bayer mosaic, per plane of an RGB capture),
// computed in double, rounded to nearest (halves up) and clamped to
// 0 .. 2^depth - 1.

namespace qv {

// How a frame's samples lie in memory: `planes()` samples a pixel, rows
// from the top, each sample `depth` bits. A picture decoded from a BMP or
// an AVI frame is laid out as SerColour::Bgr at depth 8 (the Image's first
// three bytes of each pixel).
struct SampleLayout {
    int width = 0;
    int height = 0;
    int depth = 8;
    SerColour colour = SerColour::Bgr;

    int planes() const { return colour == SerColour::Rgb || colour == SerColour::Bgr ? 3 : 1; }
    std::size_t sampleCount() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(planes());
    }
    unsigned largest() const { return (1u << depth) - 1u; }
    // The colour (0 blue, 1 green, 2 red) sample `plane` of pixel (x, y)
    // records; mono records green (the grey of every colour).
    int colourOf(int x, int y, int plane) const;
    bool operator==(const SampleLayout& other) const {
        return width == other.width && height == other.height && depth == other.depth && colour == other.colour;
    }
};

inline SampleLayout pictureLayout(int width, int height) { return {width, height, 8, SerColour::Bgr}; }
inline SampleLayout serLayout(const SerHeader& header) {
    return {header.width, header.height, header.depth, header.colour};
}

// A master in the layout of the capture it calibrates: one value a sample,
// in the capture's units (0 .. 2^depth - 1).
struct MasterSamples {
    SampleLayout layout;
    std::vector<double> values;
};

// The dark and the normalised flat of a run, ready to apply. Either may be
// absent.
class Calibration {
public:
    // `dark` and `flat` empty, or in one layout. The flat is normalised here:
    // a sample below kFlatFloor of its colour's mean would multiply noise
    // without limit, so it is mended to 1 (the sample is left as the dark
    // leaves it); `mended` counts them. Returns false when a colour's mean is
    // not above 0 or more than half the flat's samples need mending: such a
    // flat holds no light to divide by.
    bool prepare(const MasterSamples& dark, const MasterSamples& flat, std::size_t& mended);

    bool empty() const { return dark_.empty() && flat_.empty(); }
    const SampleLayout& layout() const { return layout_; }

    // Calibrates a frame read from a file laid out as `layout`, in place:
    // `samples` holds layout.sampleCount() samples of one byte (depth 8) or
    // two little-endian bytes (deeper). False, and nothing changed, when the
    // layout is not the masters'.
    bool applyToRawSamples(const SampleLayout& layout, std::uint8_t* samples) const;

    // The same on a decoded 8-bit picture (BMP file, AVI frame): its blue,
    // green and red bytes are the samples of layout pictureLayout(w, h).
    bool applyToPicture(Image& picture) const;

    // The calibrated value of sample `index`, whose raw value is `value`.
    unsigned calibrated(std::size_t index, unsigned value) const;

    static constexpr double kFlatFloor = 0.05;

private:
    SampleLayout layout_;
    std::vector<double> dark_;  // per sample; empty without a dark
    std::vector<double> flat_;  // per sample, normalised; empty without a flat
};

}  // namespace qv
