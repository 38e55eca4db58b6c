// The 16-bit composite: its sums and coverage weights, the normalised
// mean, and its FITS cube and TIFF as standard readers see them.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "image/file_output.h"
#include "image/tiff_writer.h"
#include "stack/composite.h"
#include "stack/composite16.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Builds an image whose every pixel holds the same four bytes in the order blue, green, red,
// coverage, placed at the given origin.
Image filled(int width, int height, int originX, int originY, std::uint8_t b, std::uint8_t g, std::uint8_t r,
             std::uint8_t coverage) {
    Image image = makeImage(width, height, originX, originY);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = b;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = r;
        image.pixels[i + 3] = coverage;
    }
    return image;
}

// An 8-bit frame adds its 16-bit samples (each byte x 257) with the
// truncation of the 8-bit composite: 257 times its sums, and 257 times the
// coverage as weight.
TEST(Composite16, An8BitFrameAddsItsBytesTimes257) {
    std::mt19937 random(7);
    // The reference's origin (15, 8) is the point each frame's origin is aligned to.
    const Image reference = makeImage(31, 17, 15, 8);
    CompositeAccumulator plain = makeCompositeAccumulator(31, 17);
    Composite16Accumulator deep = makeComposite16Accumulator(31, 17);
    std::vector<std::uint64_t> expectedWeights(31 * 17, 0);
    // Six random frames, 29 to 34 pixels wide and 15 to 17 high, each at a slightly different
    // origin, so each one covers a different part of the reference.
    for (int frame = 0; frame < 6; ++frame) {
        Image registered = test::randomImage(29 + frame, 15 + frame % 3, random, true);
        registered.originX = 12 + frame;
        registered.originY = 6 + frame % 4;
        accumulateComposite(plain, reference.view(), registered.view());
        accumulateComposite16(deep, reference.view(), registered.view());
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x) {
                // A frame pixel falls on reference pixel (x, y) when the two origins coincide. For
                // frame 0 at origin 12, reference x = 3 gives sx = 0.
                const int sx = x + registered.originX - 15;
                const int sy = y + registered.originY - 8;
                if (sx >= 0 && sx < registered.width && sy >= 0 && sy < registered.height)
                    expectedWeights[static_cast<std::size_t>(y) * 31 + x] += 257u * registered.pixel(sx, sy)[3];
            }
    }
    // 255 × 257 = 65535, so scaling each 8-bit sum by 257 maps the byte range onto the full 16-bit
    // range.
    std::vector<std::uint64_t> expectedSums(plain.sums.begin(), plain.sums.end());
    for (std::uint64_t& sum : expectedSums) sum *= 257;
    EXPECT_EQ(deep.sums, expectedSums);
    EXPECT_EQ(deep.weights, expectedWeights);
    EXPECT_EQ(deep.picturesAdded, 6);
}

TEST(Composite16, CoverageNormalisedMean) {
    struct Frame {
        std::uint16_t red, coverage;  // bytes for an 8-bit frame, 16-bit samples for a full-depth one
        bool reaches;
    };
    struct Case {
        bool deep;
        std::vector<Frame> frames;
        std::uint16_t red;
    };
    // The expected red follows sum × 65535 / weight with halves rounded up. For example, the deep
    // 40000 at coverage 32768 sums to 20000, and 20000 × 65535 / 32768 = 39999.4 gives 39999.
    const Case cases[] = {
        {false, {{255, 255, true}}, 65535},
        {false, {{0, 255, true}}, 0},
        {false, {{100, 255, true}}, 25700},                     // 100 x 257
        {false, {{100, 255, true}, {101, 255, true}}, 25829},   // 100.5 x 257 = 25828.5, halves up
        {false, {{100, 255, true}, {0, 255, false}}, 25700},    // a frame that did not reach the pixel does not darken it
        {false, {{200, 128, true}}, 51199},                     // sum 100 (25600 / 255 truncated) over weight 128
        {false, {{200, 0, true}}, 0},                           // reached with coverage 0: nothing to divide
        {false, {}, 0},
        {true, {{65535, 65535, true}}, 65535},
        {true, {{30000, 65535, true}, {30001, 65535, true}}, 30001},  // 30000.5, halves up
        {true, {{30000, 65535, true}, {9, 65535, false}}, 30000},
        {true, {{40000, 32768, true}}, 39999},  // sum 20000 (truncated) over weight 32768
    };
    for (const Case& c : cases) {
        const Image reference = makeImage(1, 1, 0, 0);
        Composite16Accumulator sums = makeComposite16Accumulator(1, 1);
        for (const Frame& f : c.frames) {
            // An origin of 5 on a one-pixel reference whose origin is 0 puts the frame beside the
            // pixel, so it adds neither sum nor weight there.
            const int originX = f.reaches ? 0 : 5;
            if (c.deep) {
                DeepImage frame;
                reshapeDeepImage(frame, 1, 1, originX, 0);
                // Samples follow the same blue, green, red, coverage order as filled. The
                // normalised result is red, green, blue, so rgb[0] holds red.
                frame.samples = {0, 0, f.red, f.coverage};
                accumulateComposite16(sums, reference.view(), frame.view());
            } else {
                const Image frame = filled(1, 1, originX, 0, 0, 0, static_cast<std::uint8_t>(f.red),
                                           static_cast<std::uint8_t>(f.coverage));
                accumulateComposite16(sums, reference.view(), frame.view());
            }
        }
        const std::vector<std::uint16_t> rgb = normalisedComposite16(sums);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(rgb[0], c.red) << c.frames.size() << " frames, deep " << c.deep;
        EXPECT_EQ(rgb[1], 0);
        EXPECT_EQ(rgb[2], 0);
    }
}

// Distinct values in every plane, with both ends of the range.
std::vector<std::uint16_t> pattern(int width, int height) {
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // The cast wraps i × 2731 + 7 modulo 65536, so the values differ across a small picture. The
    // fixed entries add both ends of the range and the midpoint 32768.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint16_t>(i * 2731 + 7);
    rgb[0] = 0;
    rgb[rgb.size() - 1] = 65535;
    if (rgb.size() > 4) rgb[4] = 32768;
    return rgb;
}

TEST(Composite16, CfitsioReadsTheCube) {
    test::TempDir dir;
    const int width = 7, height = 5;
    const std::vector<std::uint16_t> rgb = pattern(width, height);
    const std::string path = dir.file("cube.fit");
    ASSERT_TRUE(writeWholeFile(path, encodeRgbFits16(rgb, width, height, 12, "2026-12-17T04:05:06")));

    fitsfile* fits = nullptr;
    int status = 0;
    // Each cfitsio call stops and leaves status non-zero on error, so the single check after the
    // key reads covers all of them.
    ASSERT_EQ(fits_open_file(&fits, path.c_str(), READONLY, &status), 0);
    int bitpix = 0, naxis = 0;
    long naxes[3] = {0, 0, 0};
    fits_get_img_param(fits, 3, &bitpix, &naxis, naxes, &status);
    EXPECT_EQ(bitpix, 16);
    EXPECT_EQ(naxis, 3);
    EXPECT_EQ(naxes[0], width);
    EXPECT_EQ(naxes[1], height);
    EXPECT_EQ(naxes[2], 3);
    long bzero = 0, bscale = 0, ncombine = 0;
    char date[FLEN_VALUE] = "", creator[FLEN_VALUE] = "";
    fits_read_key(fits, TLONG, "BZERO", &bzero, nullptr, &status);
    fits_read_key(fits, TLONG, "BSCALE", &bscale, nullptr, &status);
    fits_read_key(fits, TLONG, "NCOMBINE", &ncombine, nullptr, &status);
    fits_read_key(fits, TSTRING, "DATE", date, nullptr, &status);
    fits_read_key(fits, TSTRING, "CREATOR", creator, nullptr, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(bzero, 32768);
    EXPECT_EQ(bscale, 1);
    EXPECT_EQ(ncombine, 12);
    EXPECT_STREQ(date, "2026-12-17T04:05:06");
    EXPECT_STREQ(creator, "Quorvanel 2.1");
    std::vector<unsigned short> values(rgb.size());
    long first[3] = {1, 1, 1};
    // Reading as TUSHORT applies BZERO 32768, which returns the signed 16-bit storage to the
    // original unsigned samples.
    fits_read_pix(fits, TUSHORT, first, static_cast<LONGLONG>(values.size()), nullptr, values.data(), nullptr, &status);
    fits_close_file(fits, &status);
    ASSERT_EQ(status, 0);
    // Plane 1 red, 2 green, 3 blue; row 1 of each is the picture's bottom row.
    int mismatches = 0;
    // The cube stores whole planes one after another, each with its rows bottom first, while rgb
    // interleaves the three samples per pixel with rows top first.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mismatches += values[(static_cast<std::size_t>(plane) * height + (height - 1 - y)) * width + x] !=
                              rgb[(static_cast<std::size_t>(y) * width + x) * 3 + plane];
    EXPECT_EQ(mismatches, 0);

    const std::string report = dir.file("verify.txt");
    // The tool's combined output is kept in a file so that it is shown when the check fails.
    EXPECT_EQ(std::system(("fitsverify " + path + " > " + report + " 2>&1").c_str()), 0) << test::readText(report);
    EXPECT_NE(test::readText(report).find("Verification found 0 warning(s) and 0 error(s)."), std::string::npos)
        << test::readText(report);
}

TEST(Composite16, LibtiffReadsTheTiff) {
    test::TempDir dir;
    // The sizes include a single pixel and a 300-pixel-wide row of 1800 bytes.
    for (const auto& size : {std::pair<int, int>{7, 5}, {1, 1}, {300, 2}}) {
        const int width = size.first, height = size.second;
        const std::vector<std::uint16_t> rgb = pattern(width, height);
        const std::string path = dir.file("pile.tif");
        ASSERT_TRUE(writeWholeFile(path, encodeTiffRgb16(rgb, width, height, "Quorvanel 2.1", "2026:12:17 04:05:06")));
        // A null handler silences libtiff warnings on the console.
        TIFFSetWarningHandler(nullptr);
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t w = 0, h = 0;
        std::uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
        char* software = nullptr;
        char* dateTime = nullptr;
        TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software);
        TIFFGetField(tiff, TIFFTAG_DATETIME, &dateTime);
        EXPECT_EQ(w, static_cast<std::uint32_t>(width));
        EXPECT_EQ(h, static_cast<std::uint32_t>(height));
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(compression, COMPRESSION_NONE);
        EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
        EXPECT_STREQ(software, "Quorvanel 2.1");
        EXPECT_STREQ(dateTime, "2026:12:17 04:05:06");
        // Each scanline holds width × 3 samples × 2 bytes.
        ASSERT_EQ(TIFFScanlineSize(tiff), width * 6);
        std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * 3);
        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
            // TIFFReadScanline returns 1 on success. Unlike the FITS cube, rows are read top first
            // and samples interleaved exactly as in rgb.
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
            for (int i = 0; i < width * 3; ++i) mismatches += row[i] != rgb[static_cast<std::size_t>(y) * width * 3 + i];
        }
        EXPECT_EQ(mismatches, 0) << width << "x" << height;
        TIFFClose(tiff);
    }
    // A picture of zero size gives no bytes at all.
    EXPECT_TRUE(encodeTiffRgb16({}, 0, 0, "Quorvanel 2.1", "2026:12:17 04:05:06").empty());
}

// Sums and weights kept in 24 or 32 bits write the files of 64-bit ones,
// for runs around the most frames each width holds: 256 and 65537 full-depth
// frames of 65535 fill a 24-bit and a 32-bit sum. The width is the one a run
// of `planned` jobs takes; a run that adds more frames than planned widens
// its sums.
TEST(Composite16, NarrowSumsWriteTheBytesOfWideOnes) {
    // planned sets the sum width at creation: 3 bytes up to 256 frames, 4 up to 65537 and 8
    // beyond. 256 × 65535 = 16776960 still fits under 2^24, and 65537 × 65535 = 2^32 - 1.
    struct Case {
        int planned;
        int added;
        int sumBytes;
    };
    std::mt19937 random(9);
    const Image reference = makeImage(5, 3, 2, 1);
    DeepImage white;
    // Every sample, coverage included, is kDeepFull, so each white frame adds full-depth values at
    // full coverage.
    white.samples.assign(5 * 3 * 4, kDeepFull);
    white.width = 5;
    white.height = 3;
    white.originX = 2;
    white.originY = 1;
    white.depth = 16;
    Image mixed = test::randomImage(6, 4, random, true);
    mixed.originX = 3;
    mixed.originY = 1;
    test::TempDir dir;
    for (const Case c : {Case{1, 1, 3}, Case{256, 256, 3}, Case{257, 257, 4}, Case{256, 257, 3}, Case{65537, 65537, 4},
                         Case{65538, 65538, 8}, Case{65537, 65538, 4}}) {
        Composite16Accumulator narrow = makeComposite16Accumulator(5, 3, c.planned);
        EXPECT_EQ(narrow.sumBytes, c.sumBytes) << c.planned;
        // The 8-byte accumulator is the reference result that the narrow one must reproduce.
        Composite16Accumulator wide = makeComposite16AccumulatorOfWidth(5, 3, 8);
        for (int i = 0; i < c.added; ++i) {
            // Full-depth white but for a few 8-bit frames, so that the sums reach the top of their width.
            for (Composite16Accumulator* sums : {&narrow, &wide}) {
                // Mixed 8-bit frames come at i = 3, 10003 and so on. There are a few in the long
                // runs and none when a single frame is added.
                if (i % 10000 == 3)
                    accumulateComposite16(*sums, reference.view(), mixed.view());
                else
                    accumulateComposite16(*sums, reference.view(), white.view());
            }
        }
        // This checks that nearly every addition reached the pixel at full weight, so the sums do
        // come near the top of the narrow width.
        EXPECT_GT(static_cast<std::int64_t>(wide.weight(4, 2)), std::int64_t{65535} * (c.added - 10));
        test::CapturedConsole captured;
        // Both writes use the same timestamp so that the files can be compared byte for byte. 0
        // means every file was written.
        ASSERT_EQ(writeComposite16(captured.console, narrow, dir.file("narrow"), 1797480306), 0);
        ASSERT_EQ(writeComposite16(captured.console, wide, dir.file("wide"), 1797480306), 0);
        // readText serves here as a byte-exact comparison of each output file.
        for (const char* suffix : {".fit", ".tif", ".png"})
            EXPECT_TRUE(test::readText(dir.file("narrow") + suffix) == test::readText(dir.file("wide") + suffix))
                << c.planned << " planned, " << c.added << " added: " << suffix;
    }
}

TEST(Composite16, WritesBothFilesOrReportsThem) {
    test::TempDir dir;
    const Image reference = makeImage(4, 3, 2, 1);
    Composite16Accumulator sums = makeComposite16Accumulator(4, 3);
    accumulateComposite16(sums, reference.view(), filled(4, 3, 2, 1, 10, 20, 30, 255).view());
    test::CapturedConsole captured;
    // 2026-12-17 04:05:06 UTC.
    EXPECT_EQ(writeComposite16(captured.console, sums, dir.file("pile"), 1797480306), 0);
    // Each file gets one console line, with " FIN" appended on the same line once that file is
    // written.
    EXPECT_EQ(captured.text(), "Sauvegarde du compositage 16 bits " + dir.file("pile.fit") +
                                   " FIN\nSauvegarde du compositage 16 bits " + dir.file("pile.tif") +
                                   " FIN\nSauvegarde du compositage 16 bits " + dir.file("pile.png") + " FIN\n");
    const std::string fits = test::readText(dir.file("pile.fit"));
    EXPECT_NE(fits.find("DATE    = '2026-12-17T04:05:06'"), std::string::npos);
    // The explicit lengths keep the terminating NUL: 19 characters plus NUL give 20, matching a
    // NUL-ended TIFF ASCII field.
    EXPECT_NE(test::readText(dir.file("pile.tif")).find(std::string("2026:12:17 04:05:06\0", 20)), std::string::npos);
    // The 17 characters plus the NUL give 18.
    EXPECT_NE(test::readText(dir.file("pile.tif")).find(std::string("1 images empilees\0", 18)), std::string::npos);
    // The expected PNG bytes are the chunk type "tEXt" (4), the keyword (13), a NUL (1) and the
    // 19-character text, for 37 bytes.
    EXPECT_NE(test::readText(dir.file("pile.png")).find(std::string("tEXtCreation Time\0" "2026-12-17T04:05:06", 37)),
              std::string::npos);

    test::CapturedConsole failing;
    const std::string base = dir.file("missing/pile");
    // The directory does not exist, so all three files fail. The return value 3 matches the three
    // failures, and each failed file's line ends without " FIN" and is followed by an error line.
    EXPECT_EQ(writeComposite16(failing.console, sums, base, 0), 3);
    EXPECT_EQ(failing.text(), "Sauvegarde du compositage 16 bits " + base + ".fit\nErreur : impossible d'ecrire le fichier " +
                                  base + ".fit\nSauvegarde du compositage 16 bits " + base +
                                  ".tif\nErreur : impossible d'ecrire le fichier " + base + ".tif\n" +
                                  "Sauvegarde du compositage 16 bits " + base + ".png\nErreur : impossible d'ecrire le fichier " +
                                  base + ".png\n");
}

}  // namespace
}  // namespace qv
