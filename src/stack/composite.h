#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/image.h"

namespace qv {

// Coverage-weighted sums of the registered pictures in the reference frame:
// three unsigned sums (blue, green, red) per reference pixel, rows from the top.
struct CompositeAccumulator {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> sums;  // 3 per pixel
    int picturesAdded = 0;

    std::uint32_t sum(int x, int y, int plane) const {
        return sums[(static_cast<std::size_t>(y) * width + x) * 3 + plane];
    }
};

CompositeAccumulator makeCompositeAccumulator(int width, int height);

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

// One plane (0 blue, 1 green, 2 red) as a 16-bit FITS file, whole file bytes.
std::vector<std::uint8_t> encodeFitsPlane(const CompositeAccumulator& accumulator, int plane, int jobCount);

// Writes one plane; false (with a message naming the file) when it could not.
bool writeFitsPlane(Console& console, const std::string& path, const CompositeAccumulator& accumulator, int plane,
                    int jobCount);

}  // namespace qv
