/*
 * Tests for the composite sums and the files written from them. accumulateComposite adds each
 * registered picture's colours, weighted by its coverage byte over 255, into per-pixel sums laid
 * on the reference frame, placed by the two pictures' origins. The sums may be 2, 3 or 4 bytes
 * wide, and every SIMD target must match the plain loop. writeComposite turns the sums and a
 * picture count into three FITS planes and a BMP named after the path's base. encodeFitsPlane's
 * output is checked byte by byte and then read back by cfitsio and fitsverify.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "cpu/simd_target.h"
#include "stack/composite.h"
#include "stack/fits_writer.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Every pixel gets the same four bytes in B, G, R, coverage order, with the origin at 0,0 for the
// caller to move.
Image pixelImage(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t coverage) {
    Image image = makeImage(width, height, 0, 0);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = b;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = r;
        image.pixels[i + 3] = coverage;
    }
    return image;
}

// FITS headers are 80-character cards, so card 5 covers bytes 400 to 479; the file must hold at
// least 80 * (index + 1) bytes.
std::string card(const std::vector<std::uint8_t>& file, int index) {
    return std::string(file.begin() + 80 * index, file.begin() + 80 * (index + 1));
}

TEST(Composite, CoverageWeightsAndTheReferenceFrame) {
    Image reference = makeImage(8, 3, 4, 1);
    CompositeAccumulator sums = makeCompositeAccumulator(8, 3);
    Image registered = pixelImage(8, 3, 10, 20, 200, 128);
    registered.originX = 4;
    registered.originY = 1;
    accumulateComposite(sums, reference.view(), registered.view());
    EXPECT_EQ(sums.sum(0, 0, 2), 100u);  // 128 * 200 / 255 = 100.39
    EXPECT_EQ(sums.sum(7, 2, 0), 5u);    // 1280 / 255 = 5.02
    // 20 * 128 / 255 = 10.04, so the weighted sum is truncated, not rounded.
    EXPECT_EQ(sums.sum(3, 1, 1), 10u);
    // A registered picture whose reference point lies 5 further right adds nothing to the last five columns.
    Image shifted = pixelImage(8, 3, 255, 255, 255, 255);
    // With the reference origin at 4, reference column x reads registered column x + 5, which
    // exists only for x < 3 in an 8-wide picture.
    shifted.originX = 9;
    shifted.originY = 1;
    CompositeAccumulator offset = makeCompositeAccumulator(8, 3);
    accumulateComposite(offset, reference.view(), shifted.view());
    for (int x = 0; x < 8; ++x) EXPECT_EQ(offset.sum(x, 1, 0), x < 3 ? 255u : 0u) << x;
    // Coverage 0 adds nothing whatever the colours.
    accumulateComposite(offset, reference.view(), pixelImage(8, 3, 255, 255, 255, 0).view());
    // Column 7 was still zero after the shifted picture, so any value here could only come from
    // the uncovered one.
    EXPECT_EQ(offset.sum(7, 0, 2), 0u);
}

// The lanes that add fully covered pixels eight at a time give the sums of
// the pixel-by-pixel loop: pictures mostly covered, with partly covered and
// uncovered pixels among them, laid at offsets that cut rows anywhere.
TEST(Composite, LanesGiveTheLoopsSums) {
    std::mt19937 random(41);
    // Sizes and offsets this wide make registered pictures that overhang the reference or miss it;
    // pick gives coverage 0 one time in 20, a random coverage one in 20, and full coverage
    // otherwise.
    std::uniform_int_distribution<int> size(1, 60), offset(-12, 12), byte(0, 255), pick(0, 19);
    for (int trial = 0; trial < 60; ++trial) {
        const Image reference = makeImage(size(random), size(random), 0, 0);
        Image registered = makeImage(size(random), size(random), offset(random), offset(random));
        for (std::size_t i = 0; i < registered.pixels.size(); i += 4) {
            for (int k = 0; k < 3; ++k) registered.pixels[i + k] = static_cast<std::uint8_t>(byte(random));
            const int kind = pick(random);
            registered.pixels[i + 3] = kind == 0 ? 0 : kind == 1 ? static_cast<std::uint8_t>(byte(random)) : 255;
        }
        // Every width of the sums, every target: the same values.
        auto accumulate = [&](SimdTarget target, int sumBytes) {
            // The target is restored before returning so the next call and later tests start from
            // the target in force before.
            const SimdTarget saved = activeSimdTarget();
            forceSimdTarget(target);
            CompositeAccumulator sums = makeCompositeAccumulatorOfWidth(reference.width, reference.height, sumBytes);
            accumulateComposite(sums, reference.view(), registered.view());
            // Adding the same picture twice checks that the lanes add onto existing sums rather
            // than overwrite them.
            accumulateComposite(sums, reference.view(), registered.view());
            forceSimdTarget(saved);
            std::vector<std::uint32_t> values(static_cast<std::size_t>(reference.width) * reference.height * 3);
            // sumAt reads a sum at any byte width, so 2-, 3- and 4-byte accumulators compare as
            // the same uint32 vector.
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = sums.sumAt(i);
            return values;
        };
        // The plain target with 4-byte sums is the baseline every other width and target must
        // equal.
        const std::vector<std::uint32_t> plain = accumulate(SimdTarget::Plain, 4);
        for (const SimdTarget t : supportedSimdTargets())
            for (const int sumBytes : {2, 3, 4})
                EXPECT_EQ(accumulate(t, sumBytes), plain) << simdTargetName(t) << " " << sumBytes << " trial " << trial;
    }
}

// Sums kept in 16 or 24 bits write the files of 32-bit sums, for runs
// around the most pictures each width holds: 257 and 65793 pictures of 255
// fill a 16-bit and a 24-bit sum. The width is the one a run of `planned`
// jobs takes; a run that adds more pictures than planned widens its sums.
TEST(Composite, NarrowSumsWriteTheBytesOfWideOnes) {
    // planned goes to makeCompositeAccumulator and picks the width, added is how many pictures are
    // really summed, and sumBytes is the width expected from planned.
    struct Case {
        int planned;
        int added;
        int sumBytes;
    };
    std::mt19937 random(5);
    const Image reference = makeImage(5, 3, 2, 1);
    Image white = pixelImage(5, 3, 255, 255, 255, 255);
    white.originX = 2;
    white.originY = 1;
    Image mixed = test::randomImage(6, 4, random, true);
    mixed.originX = 3;
    mixed.originY = 1;
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("narrow"));
    std::filesystem::create_directories(dir.file("wide"));
    // 257 * 255 = 65535 is the top of 16 bits and 65793 * 255 = 16777215 the top of 24; the cases
    // with added above planned force the sums to widen mid-run.
    for (const Case c : {Case{1, 1, 2}, Case{257, 257, 2}, Case{258, 258, 3}, Case{257, 258, 2}, Case{65793, 65793, 3},
                         Case{65794, 65794, 4}, Case{65793, 65794, 3}}) {
        CompositeAccumulator narrow = makeCompositeAccumulator(5, 3, c.planned);
        EXPECT_EQ(narrow.sumBytes, c.sumBytes) << c.planned;
        CompositeAccumulator wide = makeCompositeAccumulatorOfWidth(5, 3, 4);
        for (int i = 0; i < c.added; ++i) {
            // White everywhere but for a few pictures, so that the sums reach the top of their width.
            const ImageView picture = i % 10000 == 3 ? mixed.view() : white.view();
            accumulateComposite(narrow, reference.view(), picture);
            accumulateComposite(wide, reference.view(), picture);
        }
        // This bound, with 2000 to spare for the mixed pictures, shows the sums really reach the
        // top of the width under test.
        EXPECT_GT(std::int64_t{wide.sum(0, 0, 0)}, std::int64_t{c.added} * 255 - 2000);
        test::CapturedConsole captured;
        // The count of added pictures is passed as the count the writer divides by.
        ASSERT_EQ(writeComposite(captured.console, narrow, reference.view(), dir.file("narrow/s.bmp"), c.added), 0);
        ASSERT_EQ(writeComposite(captured.console, wide, reference.view(), dir.file("wide/s.bmp"), c.added), 0);
        for (const char* name : {"sR.fit", "sV.fit", "sB.fit", "s.bmp"})
            EXPECT_TRUE(test::readText(dir.file(std::string("narrow/") + name)) ==
                        test::readText(dir.file(std::string("wide/") + name)))
                << c.planned << " planned, " << c.added << " added: " << name;
    }
}

TEST(Fits, HeaderCardsAndValues) {
    CompositeAccumulator sums = makeCompositeAccumulator(2, 2);
    // Sums are indexed (y * width + x) * 3 + channel.
    sums.sums[(1 * 2 + 0) * 3 + 2] = 1234;  // red of pixel (0, 1)
    const std::vector<std::uint8_t> file = encodeFitsPlane(sums, 2, 10);
    // 5760 bytes are two 2880-byte FITS blocks: the header, then the data padded with zeros.
    ASSERT_EQ(file.size(), 5760u);
    EXPECT_EQ(card(file, 0), "SIMPLE  =                    T" + std::string(50, ' '));
    EXPECT_EQ(card(file, 1), "BITPIX  =                   16" + std::string(50, ' '));
    EXPECT_EQ(card(file, 2), "NAXIS   =                    2" + std::string(50, ' '));
    EXPECT_EQ(card(file, 3), "NAXIS1  =                    2" + std::string(50, ' '));
    EXPECT_EQ(card(file, 4), "NAXIS2  =                    2" + std::string(50, ' '));
    EXPECT_EQ(card(file, 5), "MIPS-HI =                 2560" + std::string(50, ' '));
    EXPECT_EQ(card(file, 6), "MIPS-LO =                    0" + std::string(50, ' '));
    // Card 7 starts at byte 560 and holds END; spaces fill the header block to 2880, leaving 2880
    // - 560 - 3 = 2317.
    EXPECT_EQ(std::string(file.begin() + 560, file.begin() + 2880), "END" + std::string(2317, ' '));
    // Bottom row first: pixel (0, 1) is the first value, 1234 = 0x04D2, high byte first.
    EXPECT_EQ(file[2880], 0x04);
    EXPECT_EQ(file[2881], 0xD2);
    // The other three 16-bit values are zero, and so is the padding to the block's end.
    for (std::size_t i = 2882; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
}

TEST(Fits, ScaleAndFileSizes) {
    CompositeAccumulator one = makeCompositeAccumulator(1, 1);
    one.sums[0] = 51000;
    const std::vector<std::uint8_t> many = encodeFitsPlane(one, 0, 200);
    // With 200 pictures the plane is scaled as if from 127: MIPS-HI is 127 * 256 = 32512 and the
    // value 51000 * 127 / 200.
    EXPECT_EQ(card(many, 5).substr(0, 30), "MIPS-HI =                32512");
    EXPECT_EQ((many[2880] << 8) | many[2881], 32385);  // 51000 * 127 / 200
    EXPECT_EQ(many.size(), 5760u);
    one.sums[0] = 101;
    const std::vector<std::uint8_t> few = encodeFitsPlane(one, 0, 5);
    // With 5 pictures the sum is written unscaled.
    EXPECT_EQ((few[2880] << 8) | few[2881], 101);
    const std::vector<std::uint8_t> none = encodeFitsPlane(one, 0, 0);
    EXPECT_EQ(card(none, 5).substr(0, 30), "MIPS-HI =                    0");
    EXPECT_EQ(none[2881], 0);
    // 1440 pixels at 2 bytes fill exactly one 2880-byte data block; 1441 need a second, giving
    // 8640.
    EXPECT_EQ(encodeFitsPlane(makeCompositeAccumulator(1440, 1), 1, 3).size(), 5760u);
    EXPECT_EQ(encodeFitsPlane(makeCompositeAccumulator(1441, 1), 1, 3).size(), 8640u);
}

// The planes written by the program open in a real FITS reader with the right size and values.
TEST(Fits, AStandardReaderReadsThePlanesBack) {
    test::TempDir dir;
    std::mt19937 random(15);
    const Image reference = test::randomImage(37, 23, random);
    CompositeAccumulator sums = makeCompositeAccumulator(37, 23);
    for (int job = 0; job < 3; ++job) accumulateComposite(sums, reference.view(), test::randomImage(37, 23, random, true).view());
    test::CapturedConsole captured;
    // Four pictures are given though three were added: MIPS-HI becomes 4 * 256 and the BMP divides
    // by 4.
    ASSERT_EQ(writeComposite(captured.console, sums, reference.view(), dir.file("stack.bmp"), 4), 0);
    // Plane index 0, 1, 2 is the sum channel of the same index, so the B, V and R files hold blue,
    // green and red.
    const char* planes[] = {"stackB.fit", "stackV.fit", "stackR.fit"};
    for (int plane = 0; plane < 3; ++plane) {
        fitsfile* fits = nullptr;
        int status = 0;
        // cfitsio returns the status it also writes through the pointer, so a failure stops here
        // with a non-zero value.
        ASSERT_EQ(fits_open_file(&fits, dir.file(planes[plane]).c_str(), READONLY, &status), 0) << planes[plane];
        int bitpix = 0, naxis = 0;
        long naxes[2] = {0, 0};
        fits_get_img_param(fits, 2, &bitpix, &naxis, naxes, &status);
        EXPECT_EQ(bitpix, 16);
        EXPECT_EQ(naxis, 2);
        EXPECT_EQ(naxes[0], 37);
        EXPECT_EQ(naxes[1], 23);
        long mipsHi = 0;
        fits_read_key(fits, TLONG, "MIPS-HI", &mipsHi, nullptr, &status);
        EXPECT_EQ(mipsHi, 4 * 256);
        std::vector<short> values(37 * 23);
        // FITS pixel indices start at 1.
        long first[2] = {1, 1};
        fits_read_pix(fits, TSHORT, first, static_cast<LONGLONG>(values.size()), nullptr, values.data(), nullptr, &status);
        ASSERT_EQ(status, 0);
        int mismatches = 0;
        // FITS row 1 is the picture's bottom row.
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                mismatches += values[static_cast<std::size_t>((22 - y) * 37 + x)] != static_cast<short>(sums.sum(x, y, plane));
        EXPECT_EQ(mismatches, 0) << planes[plane];
        fits_close_file(fits, &status);
        // fitsverify finds neither error nor warning (its exit status counts the errors).
        const std::string command = "fitsverify " + dir.file(planes[plane]) + " > " + dir.file("verify.txt") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << test::readText(dir.file("verify.txt"));
        EXPECT_NE(test::readText(dir.file("verify.txt")).find("Verification found 0 warning(s) and 0 error(s)."), std::string::npos)
            << test::readText(dir.file("verify.txt"));
    }
    EXPECT_EQ(captured.text(), "Sauvegarde de l'image compositee : " + dir.file("stack.bmp") + "\nSauvegarde d'une image " +
                                   dir.file("stack.bmp") + " FIN\n");
    const Image composite = test::loadBmpFile(dir.file("stack.bmp"));
    // The BMP's red byte is the red sum divided by the picture count, truncated.
    EXPECT_EQ(composite.pixel(5, 7)[2], sums.sum(5, 7, 2) / 4);
}

TEST(Composite, FileNamesCutAtTheFirstDotOfTheFileName) {
    struct Case {
        const char* path;
        const char* base;
    };
    // Dots in folder names are kept: "a.b/c.bmp" is named after "a.b/c", not "a".
    for (const Case c : {Case{"stack.bmp", "stack"}, Case{"stack", "stack"}, Case{".bmp", ""}, Case{"a.b/c.bmp", "a.b/c"},
                         Case{"a.b/c", "a.b/c"}, Case{"./x/comp.v2.bmp", "./x/comp"}, Case{"a.b/.bmp", "a.b/"}}) {
        test::TempDir dir;
        std::filesystem::create_directories(dir.file("a.b"));
        std::filesystem::create_directories(dir.file("x"));
        // Each case is built under the temporary folder, so the expected base keeps the folder's
        // own path too.
        const std::string path = dir.path() + "/" + c.path;
        const std::string base = dir.path() + "/" + c.base;
        EXPECT_EQ(compositeBaseName(path), base) << c.path;
        test::CapturedConsole captured;
        const Image reference = makeImage(2, 2, 1, 1);
        // Even with zero pictures all four files are written, and the BMP holds zero.
        EXPECT_EQ(writeComposite(captured.console, makeCompositeAccumulator(2, 2), reference.view(), path, 0), 0) << c.path;
        for (const char* suffix : {"R.fit", "V.fit", "B.fit", ".bmp"})
            EXPECT_TRUE(test::fileExists(base + suffix)) << c.path << " " << suffix;
        const Image composite = test::loadBmpFile(base + ".bmp");
        EXPECT_EQ(composite.pixel(1, 1)[0], 0);
    }
    // Relative names as a script gives them.
    EXPECT_EQ(compositeBaseName("./stack/comp.bmp"), "./stack/comp");
    EXPECT_EQ(compositeBaseName("../run.2/comp"), "../run.2/comp");
    EXPECT_EQ(compositeBaseName("comp.bmp"), "comp");
}

TEST(Composite, FilesThatCannotBeWrittenAreReportedByName) {
    test::TempDir dir;
    test::CapturedConsole captured;
    const std::string path = dir.file("missing/stack.bmp");
    // The folder "missing" is never created, so every write fails; the call returns 4 here, with
    // one error line for each of the four files.
    EXPECT_EQ(writeComposite(captured.console, makeCompositeAccumulator(2, 2), makeImage(2, 2, 1, 1).view(), path, 1), 4);
    const std::string base = dir.file("missing/stack");
    // The writer goes on after a failed plane: R, V and B in that order, then the BMP announcement
    // and its own error.
    EXPECT_EQ(captured.text(), "Sauvegarde de l'image compositee : " + path + "\n" +
                                   "Erreur : impossible d'ecrire le fichier " + base + "R.fit\n" +
                                   "Erreur : impossible d'ecrire le fichier " + base + "V.fit\n" +
                                   "Erreur : impossible d'ecrire le fichier " + base + "B.fit\n" +
                                   "Sauvegarde d'une image " + base + ".bmp\nErreur : impossible d'ecrire le fichier " +
                                   base + ".bmp\n");
}

}  // namespace
}  // namespace qv
