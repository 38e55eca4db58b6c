#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// The name and version written into the 16-bit composite files.
std::string softwareName();

// The files of the 16-bit composite of a Compositage16 base: the one place
// that spells them.
struct Composite16Files {
    std::string fits;  // base + ".fit"
    std::string tiff;  // base + ".tif"
};
Composite16Files composite16Files(const std::string& base);

// Coverage-weighted sums of the registered frames at full depth, in the
// reference frame: three sums (blue, green, red) and the coverage added, per
// reference pixel, rows from the top, all on the 0..65535 scale of DeepImage.
// A frame adds coverage x value / 65535 (truncated) to each sum and its
// coverage to the weight; an 8-bit frame is added as its 16-bit samples
// (each byte x 257), with the truncation of the 8-bit composite's sums.
struct Composite16Accumulator {
    int width = 0;
    int height = 0;
    std::vector<std::uint64_t> sums;     // 3 per pixel
    std::vector<std::uint64_t> weights;  // 1 per pixel
    int picturesAdded = 0;

    std::uint64_t sum(int x, int y, int plane) const { return sums[(static_cast<std::size_t>(y) * width + x) * 3 + plane]; }
    std::uint64_t weight(int x, int y) const { return weights[static_cast<std::size_t>(y) * width + x]; }
};

Composite16Accumulator makeComposite16Accumulator(int width, int height);

// Adds a registered frame laid on the reference by the reference points: its
// 8-bit picture, or its full-depth one.
void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, ImageView registered);
void accumulateComposite16(Composite16Accumulator& accumulator, ImageView reference, DeepView registered);

// The coverage-normalised mean in 16 bits per colour: red, green, blue per
// pixel, rows from the top. A value is sum x 65535 / weight rounded to the
// nearest integer (halves up): the mean of the frames that reached the pixel,
// each 8-bit sample counting as value x 65535 / 255 and each d-bit sample as
// value x 65535 / (2^d - 1); 0 where no frame reached the pixel.
std::vector<std::uint16_t> normalisedComposite16(const Composite16Accumulator& accumulator);

// One FITS file holding the three colours as a cube: NAXIS3 = 3 planes, red,
// green and blue in that order, each with its bottom row first; 16-bit
// integers stored as value - 32768 with BZERO 32768, BSCALE 1. `date` is the
// DATE card's text, "YYYY-MM-DDThh:mm:ss" (UTC); NCOMBINE is
// `picturesCombined`.
std::vector<std::uint8_t> encodeRgbFits16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          int picturesCombined, const std::string& date);

// Writes base + ".fit" and base + ".tif" from the accumulator, stamped with `when`. Returns the number of files that could
// not be written, each one reported on the console.
int writeComposite16(Console& console, const Composite16Accumulator& accumulator, const std::string& base,
                     std::time_t when);

}  // namespace qv
