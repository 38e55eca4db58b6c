// Masters and the calibration of a frame's own samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calibrate/calibration.h"
#include "calibrate/master.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "image/tiff_writer.h"
#include "support/test_support.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

// One 12-bit RGGB mosaic sample a pixel, little-endian.
std::vector<std::uint8_t> samples12(const std::vector<unsigned>& values) {
    std::vector<std::uint8_t> bytes;
    for (const unsigned v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

MasterSamples master(const SampleLayout& layout, std::vector<double> values) { return {layout, std::move(values)}; }

// A 4 x 2 RGGB mosaic: the flat is normalised by the mean of each colour's
// sites (red 1000, green 2000, blue 500), so a flat that only tells the
// colours apart corrects nothing, while its 20 % dip at one site lifts that
// site by 1 / 0.8; the dark is taken off first, and the result is rounded
// to nearest and clamped to 0..4095.
TEST(Calibration, FrameMinusDarkOverTheFlatNormalisedPerColourSite) {
    const SampleLayout layout{4, 2, 12, SerColour::BayerRggb};
    //                 R     G     R     G     G     B    G     B
    const std::vector<double> flat = {1000, 2000, 800, 2000, 2000, 500, 2000, 500};
    const std::vector<double> dark = {10, 10, 10, 10, 10, 10, 10, 4000};
    Calibration calibration;
    std::size_t mended = 99;
    ASSERT_TRUE(calibration.prepare(master(layout, dark), master(layout, flat), mended));
    EXPECT_EQ(mended, 0u);
    std::vector<std::uint8_t> frame = samples12({1010, 1010, 810, 3000, 5, 4095, 4095, 100});
    ASSERT_TRUE(calibration.applyToRawSamples(layout, frame.data()));
    // The red mean is 900: sites 1000/900 and 800/900.
    const unsigned expected[] = {900, 1000, 900, 2990, 0, 4085, 4085, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frame[2 * i] | frame[2 * i + 1] << 8, static_cast<int>(expected[i])) << "sample " << i;
    // A frame of another layout is left alone.
    std::vector<std::uint8_t> other = samples12({1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<std::uint8_t> before = other;
    EXPECT_FALSE(calibration.applyToRawSamples({4, 2, 12, SerColour::BayerGrbg}, other.data()));
    EXPECT_EQ(other, before);
}

// A flat sample near zero is never divided by: it is mended to 1 and
// counted; a flat with no light in more than half its samples is refused.
TEST(Calibration, AFlatNearZeroIsMendedOrRefused) {
    const SampleLayout layout{4, 1, 8, SerColour::Mono};
    Calibration calibration;
    std::size_t mended = 0;
    ASSERT_TRUE(calibration.prepare({}, master(layout, {100, 0, 100, 2}), mended));
    EXPECT_EQ(mended, 2u);
    std::vector<std::uint8_t> frame = {100, 100, 255, 50};
    ASSERT_TRUE(calibration.applyToRawSamples(layout, frame.data()));
    // The mean is 50.5: 100 / (100 / 50.5) = 50.5 rounds up to 51.
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{51, 100, 129, 50}));
    EXPECT_FALSE(calibration.prepare({}, master(layout, {100, 0, 0, 1}), mended));
    EXPECT_FALSE(calibration.prepare({}, master(layout, {0, 0, 0, 0}), mended));
}

// A decoded picture is calibrated on its blue, green and red bytes.
TEST(Calibration, APictureIsCalibratedOnItsColours) {
    const SampleLayout layout = pictureLayout(2, 1);
    Calibration calibration;
    std::size_t mended = 0;
    ASSERT_TRUE(calibration.prepare(master(layout, {5, 5, 5, 250, 5, 5}), {}, mended));
    Image picture = makeImage(2, 1, 0, 0);
    const std::uint8_t pixels[] = {100, 110, 120, 255, 255, 90, 80, 255};
    std::memcpy(picture.pixel(0, 0), pixels, sizeof pixels);
    ASSERT_TRUE(calibration.applyToPicture(picture));
    const std::uint8_t expected[] = {95, 105, 115, 255, 5, 85, 75, 255};
    EXPECT_EQ(std::memcmp(picture.pixel(0, 0), expected, sizeof expected), 0);
    Image other = makeImage(3, 1, 0, 0);
    EXPECT_FALSE(calibration.applyToPicture(other));
}

// A 16-bit FITS picture, rows from the bottom, BZERO 32768.
std::vector<std::uint8_t> fits16(int width, int height, int planes, const std::vector<unsigned>& topDown) {
    std::string header;
    auto card = [&](const std::string& key, const std::string& value) {
        char text[81];
        std::snprintf(text, sizeof text, "%-8s= %20s%50s", key.c_str(), value.c_str(), "");
        header += std::string(text, 80);
    };
    card("SIMPLE", "T");
    card("BITPIX", "16");
    card("NAXIS", planes == 1 ? "2" : "3");
    card("NAXIS1", std::to_string(width));
    card("NAXIS2", std::to_string(height));
    if (planes == 3) card("NAXIS3", "3");
    card("BZERO", "32768");
    header += "END";
    header.resize(2880, ' ');
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (int p = 0; p < planes; ++p)
        for (int row = height - 1; row >= 0; --row)
            for (int x = 0; x < width; ++x) {
                const unsigned stored = topDown[(static_cast<std::size_t>(row) * width + x) * planes + p] ^ 0x8000u;
                file.push_back(static_cast<std::uint8_t>(stored >> 8));
                file.push_back(static_cast<std::uint8_t>(stored & 0xFF));
            }
    file.resize((file.size() + 2879) / 2880 * 2880, 0);
    return file;
}

// What each kind of master says of itself, and whether it fits a capture:
// the size, the depth (a 16-bit picture serves any depth, brought to it),
// the colours.
TEST(Masters, EachKindIsReadAndFitsOnlyACaptureOfItsSizeDepthAndColours) {
    test::TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("mono.fit"), fits16(3, 2, 1, {0, 65535, 4369, 1, 2, 3})));
    ASSERT_TRUE(writeWholeFile(dir.file("rgb.fit"), fits16(3, 2, 3, std::vector<unsigned>(18, 1000))));
    test::saveFixture(makeImage(3, 2, 0, 0), dir.file("grey.bmp"));
    Image frame = makeImage(3, 2, 0, 0);
    ASSERT_TRUE(writeWholeFile(dir.file("rggb.ser"), encodeSer(SerColour::BayerRggb, 12, {frame.view(), frame.view()})));
    test::writeText(dir.file("notes.txt"), "rien");
    std::vector<std::uint16_t> grey(18, 1000), colour(18, 1000);
    colour[4] = 7;
    ASSERT_TRUE(writeWholeFile(dir.file("grey16.tif"), encodeTiffRgb16(grey, 3, 2, "t", "2026:01:01 00:00:00")));
    ASSERT_TRUE(writeWholeFile(dir.file("colour16.tif"), encodeTiffRgb16(colour, 3, 2, "t", "2026:01:01 00:00:00")));

    struct Case {
        const char* file;
        SampleLayout capture;
        bool fits;
        const char* why;
    };
    const Case cases[] = {
        {"mono.fit", {3, 2, 12, SerColour::BayerRggb}, true, ""},
        {"mono.fit", {3, 2, 8, SerColour::Bgr}, true, ""},
        {"mono.fit", {4, 2, 12, SerColour::Mono}, false, "ses images font 3x2 pixels, celles de la capture 4x2"},
        {"rgb.fit", {3, 2, 12, SerColour::BayerGbrg}, true, ""},
        {"rgb.fit", {3, 2, 12, SerColour::Mono}, false, "il est couleur, la capture monochrome"},
        {"grey.bmp", {3, 2, 8, SerColour::Rgb}, true, ""},
        {"grey.bmp", {3, 2, 12, SerColour::Rgb}, false, "il a 8 bits par valeur, la capture 12"},
        {"grey16.tif", {3, 2, 12, SerColour::Mono}, true, ""},
        {"colour16.tif", {3, 2, 12, SerColour::Mono}, false, "il est couleur, la capture monochrome"},
        {"rggb.ser", {3, 2, 12, SerColour::BayerRggb}, true, ""},
        {"rggb.ser", {3, 2, 10, SerColour::BayerRggb}, false, "il a 12 bits par valeur, la capture 10"},
        {"rggb.ser", {3, 2, 12, SerColour::BayerBggr}, false, "d'un autre motif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MasterInfo info;
        std::string why;
        ASSERT_TRUE(readMasterInfo(dir.file(c.file), info, why)) << why;
        why.clear();
        EXPECT_EQ(masterFits(info, c.capture, why), c.fits);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    MasterInfo info;
    std::string why;
    EXPECT_FALSE(readMasterInfo(dir.file("notes.txt"), info, why));
    EXPECT_FALSE(readMasterInfo(dir.file("absent.ser"), info, why));

    // The mono FITS read for a 12-bit mosaic: rows the right way up, values
    // brought from 0..65535 to 0..4095.
    ASSERT_TRUE(readMasterInfo(dir.file("mono.fit"), info, why));
    MasterSamples samples;
    ASSERT_TRUE(readMaster(dir.file("mono.fit"), info, {3, 2, 12, SerColour::BayerRggb}, samples, why)) << why;
    ASSERT_EQ(samples.values.size(), 6u);
    EXPECT_DOUBLE_EQ(samples.values[0], 0.0);
    EXPECT_DOUBLE_EQ(samples.values[1], 4095.0);
    EXPECT_DOUBLE_EQ(samples.values[2], 273.0);
}

}  // namespace
}  // namespace qv
