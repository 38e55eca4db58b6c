// The report's pictures as PNG files, read back by the program's own PNG reader.
#include <gtest/gtest.h>

#include "image/png_reader.h"
#include "image/png_writer.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A picture comes back pixel for pixel, grey when it has no colour, and far
// smaller than its BMP.
TEST(ReportPng, APictureReadsBackGreyOrColour) {
    const Image grey = test::loadFixture("moon-photo-256x192.bmp");
    Image tinted = grey;  // blue and red apart from green
    for (int y = 0; y < tinted.height; ++y)
        for (int x = 0; x < tinted.width; ++x) {
            tinted.pixel(x, y)[0] = static_cast<std::uint8_t>(tinted.pixel(x, y)[1] / 2);
            tinted.pixel(x, y)[2] = static_cast<std::uint8_t>(255 - tinted.pixel(x, y)[1]);
        }
    for (const Image* picture : {&grey, static_cast<const Image*>(&tinted)}) {
        const bool isGrey = picture == &grey;
        const std::vector<std::uint8_t> png = encodePng(picture->view());
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[25], isGrey ? 0 : 2);  // IHDR's colour type
        // Well under the BMP's three bytes a pixel: half of it for grey, three quarters for colour.
        const std::size_t bmp = static_cast<std::size_t>(picture->width) * picture->height * 3;
        EXPECT_LT(png.size(), isGrey ? bmp / 2 : bmp * 3 / 4);
        Image back;
        ASSERT_EQ(decodePng(png.data(), png.size(), back), PngStatus::Loaded);
        ASSERT_EQ(back.width, picture->width);
        ASSERT_EQ(back.height, picture->height);
        for (int y = 0; y < back.height; ++y)
            for (int x = 0; x < back.width; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(back.pixel(x, y)[c], picture->pixel(x, y)[c]) << x << "," << y;
    }
    EXPECT_TRUE(encodePng(Image{}.view()).empty());
}

}  // namespace
}  // namespace qv
