#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/image.h"

namespace qv {

// Coverage-weighted sums of the registered pictures in the reference frame:
// three unsigned sums (blue, green, red) per reference pixel, rows from the top.
//
// A picture adds at most 255 to a sum, so a run of at most 257 pictures
// needs 16 bits a sum and one of at most 65793 needs 24: the sums are kept
// that narrow when the number of pictures is known, and widened in place
// should more pictures come. Every width holds the same values, so the files
// written from them are the same bytes.
struct CompositeAccumulator {
    int width = 0;
    int height = 0;
    int sumBytes = 4;                    // 2, 3 or 4: where the sums are kept
    std::vector<std::uint32_t> sums;     // 3 per pixel, with 4 bytes a sum
    std::vector<std::uint16_t> sums16;   // 3 per pixel, with 2 bytes a sum
    std::vector<std::uint8_t> sums24;    // 3 per pixel, 3 bytes each (low first), with 3 bytes a sum
    int picturesAdded = 0;

    std::uint32_t sumAt(std::size_t index) const {
        if (sumBytes == 2) return sums16[index];
        if (sumBytes == 3) {
            const std::uint8_t* p = &sums24[index * 3];
            return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16;
        }
        return sums[index];
    }
    std::uint32_t sum(int x, int y, int plane) const {
        return sumAt((static_cast<std::size_t>(y) * width + x) * 3 + plane);
    }
};

// Sums of 32 bits, whatever the number of pictures.
CompositeAccumulator makeCompositeAccumulator(int width, int height);

// Sums as narrow as `pictures` pictures allow (compositeSumBytes).
CompositeAccumulator makeCompositeAccumulator(int width, int height, int pictures);

// The bytes a sum needs for `pictures` pictures of at most 255 a sum: 2 up
// to 257, 3 up to 65793, else 4.
int compositeSumBytes(std::int64_t pictures);

// Sums kept in `sumBytes` bytes (2, 3 or 4) from the start, for tests that
// check that every width gives the same files.
CompositeAccumulator makeCompositeAccumulatorOfWidth(int width, int height, int sumBytes);

// The pictures the sums can take in their present width before they must be widened.
std::int64_t compositeCapacity(int sumBytes);

// Adds one registered picture, laid on the reference by the reference points.
void accumulateComposite(CompositeAccumulator& accumulator, ImageView reference, ImageView registered);

// compositePath cut at the first '.' of its file name (dots in folder names
// are kept): "stack/jupiter.bmp" gives "stack/jupiter", "a.b/c" gives "a.b/c".
std::string compositeBaseName(const std::string& compositePath);

// The files of the composite the script names compositePath: the one place
// that spells them (those of the 16-bit composite: composite16Files).
struct CompositeFiles {
    std::string red, green, blue;  // base name + "R.fit", "V.fit", "B.fit"
    std::string picture;           // base name + ".bmp"
};
CompositeFiles compositeFiles(const std::string& compositePath);

// Writes base name + "R.fit", "V.fit", "B.fit" and base name + ".bmp".
// Returns the number of files that could not be written (each one is
// reported on the console). `written`, when given, receives the 8-bit
// picture meant for the ".bmp" file, whether or not that file could be written.
int writeComposite(Console& console, const CompositeAccumulator& accumulator, ImageView reference,
                   const std::string& compositePath, int jobCount, Image* written = nullptr);

}  // namespace qv
