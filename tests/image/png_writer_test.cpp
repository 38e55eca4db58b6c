// The PNG files of the report, read back by the reference inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

#include "image/png_writer.h"
#include "support/test_support.h"

namespace qv {
namespace {

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// Empty, short, random (no match), repeated (the longest matches, the
// farthest distances) and longer than one stored block.
TEST(PngWriter, BothDeflateFormsInflateToTheirBytes) {
    std::mt19937 random(3);
    std::vector<std::vector<std::uint8_t>> inputs = {{}, {7}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}};
    std::vector<std::uint8_t> noise(5000), runs(70000), far(90000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>(i / 700);
    for (std::size_t i = 0; i < far.size(); ++i) far[i] = noise[i % 4999];  // repeats 4999 bytes back
    inputs.insert(inputs.end(), {noise, runs, far});
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(inflated(deflateFixed(input), input.size()), input);
        EXPECT_EQ(inflated(deflateStored(input), input.size()), input);
    }
    EXPECT_LT(deflateFixed(runs).size(), runs.size() / 50);
}

// A picture comes back pixel for pixel, grey when it has no colour.
TEST(PngWriter, APictureReadsBackGreyOrColour) {
    const Image grey = test::loadFixture("moon-photo-256x192.bmp");
    Image moon = grey;  // tinted: blue and red apart from green
    for (int y = 0; y < moon.height; ++y)
        for (int x = 0; x < moon.width; ++x) {
            moon.pixel(x, y)[0] = static_cast<std::uint8_t>(moon.pixel(x, y)[1] / 2);
            moon.pixel(x, y)[2] = static_cast<std::uint8_t>(255 - moon.pixel(x, y)[1]);
        }
    for (const Image* picture : {static_cast<const Image*>(&moon), static_cast<const Image*>(&grey)}) {
        const bool isGrey = picture == &grey;
        const std::vector<std::uint8_t> png = encodePng(picture->view());
        ASSERT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        std::size_t at = 8;
        std::vector<std::uint8_t> data;
        int colourType = -1;
        while (at < png.size()) {
            const std::uint32_t length = bigEndian(png, at);
            const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                   png.begin() + static_cast<std::ptrdiff_t>(at + 8));
            const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, png.data() + at + 4, length + 4));
            EXPECT_EQ(bigEndian(png, at + 8 + length), crc) << type;
            if (type == "IHDR") {
                EXPECT_EQ(bigEndian(png, at + 8), static_cast<std::uint32_t>(picture->width));
                EXPECT_EQ(bigEndian(png, at + 12), static_cast<std::uint32_t>(picture->height));
                colourType = png[at + 17];
            }
            if (type == "IDAT") data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                            png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            at += 12 + length;
        }
        EXPECT_EQ(colourType, isGrey ? 0 : 2);
        const int channels = isGrey ? 1 : 3;
        const std::size_t rowBytes = static_cast<std::size_t>(picture->width) * channels;
        const std::vector<std::uint8_t> raw = inflated(data, (rowBytes + 1) * picture->height);
        ASSERT_EQ(raw.size(), (rowBytes + 1) * picture->height);
        std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
        for (int y = 0; y < picture->height; ++y) {
            const std::uint8_t* line = &raw[(rowBytes + 1) * y];
            for (std::size_t k = 0; k < rowBytes; ++k) {
                const int a = k >= static_cast<std::size_t>(channels) ? row[k - channels] : 0, b = above[k];
                const int c = k >= static_cast<std::size_t>(channels) ? above[k - channels] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
                ASSERT_LT(line[0], 5);
                row[k] = static_cast<std::uint8_t>(line[1 + k] + predicted[line[0]]);
            }
            for (int x = 0; x < picture->width; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(row[static_cast<std::size_t>(x) * channels + ch], picture->pixel(x, y)[isGrey ? 1 : 2 - ch])
                        << x << "," << y;
            above = row;
        }
    }
}

}  // namespace
}  // namespace qv
