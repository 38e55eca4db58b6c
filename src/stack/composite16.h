#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// The files of the 16-bit composite of a Compositage16 base: the one place
// that spells them.
struct Composite16Files {
    std::string fits;  // base + ".fit"
    std::string tiff;  // base + ".tif"
    std::string png;   // base + ".png"
};
Composite16Files composite16Files(const std::string& base);

// Coverage-weighted sums of the registered frames at full depth, in the
// reference frame: three sums (blue, green, red) and the coverage added, per
// reference pixel, rows from the top, all on the 0..65535 scale of DeepImage.
// A frame adds coverage x value / 65535 (truncated) to each sum and its
// coverage to the weight; an 8-bit frame is added as its 16-bit samples
// (each byte x 257), with the truncation of the 8-bit composite's sums.
//
// A frame adds at most 65535 to a sum and to a weight, so 256 frames need 24
// bits and 65537 need 32: the sums are kept that narrow when the number of
// frames is known, and widened in place should more frames come. Every
// width holds the same values, so the files are the same bytes.
struct Composite16Accumulator {
    int width = 0;
    int height = 0;
    int sumBytes = 8;                      // 3, 4 or 8: where the sums and weights are kept
    std::vector<std::uint64_t> sums;       // 3 per pixel, with 8 bytes a sum
    std::vector<std::uint64_t> weights;    // 1 per pixel, with 8 bytes a sum
    std::vector<std::uint32_t> sums32;     // the same with 4 bytes a sum
    std::vector<std::uint32_t> weights32;
    std::vector<std::uint8_t> sums24;      // the same with 3 bytes a sum, low byte first
    std::vector<std::uint8_t> weights24;
    int picturesAdded = 0;

    std::uint64_t sumAt(std::size_t index) const {
        if (sumBytes == 4) return sums32[index];
        if (sumBytes == 3) return packed(&sums24[index * 3]);
        return sums[index];
    }
    std::uint64_t weightAt(std::size_t index) const {
        if (sumBytes == 4) return weights32[index];
        if (sumBytes == 3) return packed(&weights24[index * 3]);
        return weights[index];
    }
    std::uint64_t sum(int x, int y, int plane) const {
        return sumAt((static_cast<std::size_t>(y) * width + x) * 3 + plane);
    }
    std::uint64_t weight(int x, int y) const { return weightAt(static_cast<std::size_t>(y) * width + x); }

private:
    static std::uint64_t packed(const std::uint8_t* p) {
        return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
               static_cast<std::uint64_t>(p[2]) << 16;
    }
};

// Sums of 64 bits, whatever the number of frames.
Composite16Accumulator makeComposite16Accumulator(int width, int height);

// Sums as narrow as `frames` frames allow: 3 bytes up to 256 frames, 4 up to 65537, else 8.
Composite16Accumulator makeComposite16Accumulator(int width, int height, int frames);

// Sums kept in `sumBytes` bytes (3, 4 or 8) from the start, for tests that
// check that every width gives the same files.
Composite16Accumulator makeComposite16AccumulatorOfWidth(int width, int height, int sumBytes);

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

// The normalised composite brought to 8 bits for display (each 16-bit value
// x 255 / 65535, rounded), as a picture with full coverage.
Image composite16Preview(const Composite16Accumulator& accumulator);

// One FITS file holding the three colours as a cube: NAXIS3 = 3 planes, red,
// green and blue in that order, each with its bottom row first; 16-bit
// integers stored as value - 32768 with BZERO 32768, BSCALE 1. `date` is the
// DATE card's text, "YYYY-MM-DDThh:mm:ss" (UTC); NCOMBINE is
// `picturesCombined`.
std::vector<std::uint8_t> encodeRgbFits16(const std::vector<std::uint16_t>& rgb, int width, int height,
                                          int picturesCombined, const std::string& date);

// Writes base + ".fit" and base + ".tif" from the accumulator, stamped with
// `when`, row by row: neither the normalised picture nor a file is ever held
// whole. Returns the number of files that could not be written, each one
// reported on the console. A `mono` capture (its three colours equal) gives
// a FITS of one plane (NAXIS 2) and a grey TIFF.
int writeComposite16(Console& console, const Composite16Accumulator& accumulator, const std::string& base,
                     std::time_t when, bool mono = false);

}  // namespace qv
