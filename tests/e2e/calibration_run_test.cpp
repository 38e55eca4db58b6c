// Whole runs with master darks and flats, and with brightness normalisation.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "image/file_output.h"
#include "support/test_support.h"
#include "video/ser_reader.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

constexpr int kWidth = 96, kHeight = 72;

// A smooth scene with hills for the searches, as 12-bit values.
double scene(int x, int y) { return 400.0 + 9.0 * x + 500.0 * std::sin(x / 7.0) * std::cos(y / 6.0) + 2.0 * y; }

// The sensor: vignetting and a dust ring, per colour light levels for the
// flat, an offset with hot pixels for the dark.
double flatField(int x, int y) {
    const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) / 60.0;
    const double ring = std::hypot(x - 30.0, y - 40.0);
    return (1.0 - 0.4 * r * r) * (1.0 - 0.3 * std::exp(-(ring - 8.0) * (ring - 8.0) / 6.0));
}
double darkField(int x, int y) { return 40.0 + ((x * 7 + y * 13) % 97 == 0 ? 1500.0 : 0.0); }

const int kShifts[][2] = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}, {4, 2}};

std::vector<std::uint8_t> sample(std::vector<std::uint8_t> file, unsigned v, int depth) {
    const unsigned largest = (1u << depth) - 1u;
    v = v > largest ? largest : v;
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
    return file;
}

struct Capture {
    SerColour colour;
    int depth;
};

unsigned clampRound(double v, int depth) {
    const double largest = (1u << depth) - 1u;
    return static_cast<unsigned>(v <= 0 ? 0 : v >= largest ? largest : std::floor(v + 0.5));
}

// Writes cap.ser (the camera's frames), dark.ser and flat.ser (two frames
// each), and hand.ser: the frames calibrated here, by the definition.
void writeCapture(const test::TempDir& dir, const Capture& c) {
    const int frames = static_cast<int>(std::size(kShifts));
    // The flat's light differs by colour site, as under a coloured light.
    auto light = [&](int x, int y) {
        return c.colour == SerColour::Mono ? 3000.0 : 1000.0 * (1 + bayerSiteColour(c.colour, x, y));
    };
    auto flatValue = [&](int x, int y) { return static_cast<double>(clampRound(light(x, y) * flatField(x, y), c.depth)); };
    double sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int site = c.colour == SerColour::Mono ? 1 : bayerSiteColour(c.colour, x, y);
            sum[site] += flatValue(x, y);
            count[site] += 1;
        }
    std::vector<std::uint8_t> capture = encodeSerHeader(c.colour, c.depth, kWidth, kHeight, frames);
    std::vector<std::uint8_t> hand = capture;
    std::vector<std::uint8_t> dark = encodeSerHeader(c.colour, c.depth, kWidth, kHeight, 2);
    std::vector<std::uint8_t> flat = dark;
    for (const auto& shift : kShifts)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double d = clampRound(darkField(x, y), c.depth);
                const unsigned raw =
                    clampRound(scene(x + 10 - shift[0], y + 10 - shift[1]) * flatField(x, y) + d, c.depth);
                const int site = c.colour == SerColour::Mono ? 1 : bayerSiteColour(c.colour, x, y);
                const double normalised = flatValue(x, y) / (sum[site] / count[site]);
                capture = sample(std::move(capture), raw, c.depth);
                hand = sample(std::move(hand), clampRound((raw - d) / normalised, c.depth), c.depth);
            }
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                dark = sample(std::move(dark), clampRound(darkField(x, y), c.depth), c.depth);
                flat = sample(std::move(flat), static_cast<unsigned>(flatValue(x, y)), c.depth);
            }
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), capture));
    ASSERT_TRUE(writeWholeFile(dir.file("hand.ser"), hand));
    ASSERT_TRUE(writeWholeFile(dir.file("dark.ser"), dark));
    ASSERT_TRUE(writeWholeFile(dir.file("flat.ser"), flat));
}

std::string script(const char* video, const char* extra) {
    return std::string("Referenceser: ") + video + ", 1\nSourceser: " + video + ", r, 1, 6\n" + extra +
           "Translation: 8\nResultats: Non\nCompositage: pile.bmp\nCompositage16: pile16\nQuitter:\n";
}

// The composite's files, the 16-bit one without its header, which holds the
// date (the TIFF and PNG hold it too and the same samples).
std::string composites(const test::TempDir& dir) {
    return test::readText(dir.file("pile.bmp")) + test::readText(dir.file("pileR.fit")) +
           test::readText(dir.file("pile16.fit")).substr(2880);
}

// With Noir and Plu the run stacks exactly what it stacks from frames
// calibrated by hand beforehand: the same shifts and the same composite,
// byte for byte, for a mono and a Bayer capture of 12 and 10 bits.
TEST(CalibrationRun, NoirAndPluStackTheFramesAsCalibratedByHand) {
    const Capture captures[] = {{SerColour::Mono, 12}, {SerColour::BayerRggb, 10}};
    for (const Capture& c : captures) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        test::TempDir dir;
        writeCapture(dir, c);
        test::writeText(dir.file("a.txt"), script("cap.ser", "Noir: dark.ser\nPlu: flat.ser\nTableau: t.csv\n"));
        const test::ProgramRun calibrated = test::runProgram(dir.path(), {"a.txt"});
        ASSERT_EQ(calibrated.status, 0) << calibrated.output;
        EXPECT_NE(calibrated.output.find("Noir maitre : dark.ser\n"), std::string::npos);
        EXPECT_NE(calibrated.output.find("Noir : dark.ser, moyenne de 2 images de 96x72\n"), std::string::npos)
            << calibrated.output;
        EXPECT_NE(test::readText(dir.file("t.csv")).find(",dark.ser,flat.ser\n"), std::string::npos);
        const std::string withMasters = composites(dir);
        const std::string shifts = test::readText(dir.file("shift.lst"));

        test::writeText(dir.file("b.txt"), script("hand.ser", ""));
        const test::ProgramRun byHand = test::runProgram(dir.path(), {"b.txt"});
        ASSERT_EQ(byHand.status, 0) << byHand.output;
        EXPECT_EQ(test::readText(dir.file("shift.lst")), shifts);
        EXPECT_TRUE(composites(dir) == withMasters);

        // Without the masters the dust and hot pixels stay: another stack.
        test::writeText(dir.file("c.txt"), script("cap.ser", ""));
        ASSERT_EQ(test::runProgram(dir.path(), {"c.txt"}).status, 0);
        EXPECT_FALSE(composites(dir) == withMasters);
    }
}

// A master that cannot calibrate the capture, or a command without its
// path, is refused with its line before any frame is read or any output
// written.
TEST(CalibrationRun, MisfitMastersAreRefusedWithTheirLineBeforeLoading) {
    test::TempDir dir;
    writeCapture(dir, {SerColour::Mono, 12});
    Image small = makeImage(kWidth, kHeight - 1, 0, 0);
    test::saveFixture(small, dir.file("small.bmp"));
    test::saveFixture(makeImage(kWidth, kHeight, 0, 0), dir.file("eight.bmp"));
    std::vector<std::uint8_t> black = encodeSerHeader(SerColour::Mono, 12, kWidth, kHeight, 1);
    black.resize(black.size() + 2 * kWidth * kHeight, 0);
    ASSERT_TRUE(writeWholeFile(dir.file("black.ser"), black));
    struct Case {
        const char* lines;
        const char* message;
    };
    const Case cases[] = {
        {"Noir: small.bmp\n",
         "Erreur : Noir ligne 3 : small.bmp ne convient pas : ses images font 96x71 pixels, celles de la capture "
         "96x72 (cap.ser)\n"},
        {"Rem: x\nPlu: eight.bmp\n",
         "Erreur : Plu ligne 4 : eight.bmp ne convient pas : il a 8 bits par valeur, la capture 12 (cap.ser)\n"},
        {"Plu: black.ser\n", "Erreur : Plu ligne 3 : black.ser ne convient pas : plus de la moiti\x8E de ses valeurs"},
        {"Noir: absent.ser\n", "Erreur : Noir ligne 3 : absent.ser ne convient pas : impossible d'ouvrir"},
        {"Noir:\n", "Erreur : Noir demande le chemin d'une image ou d'un film maitre. Ligne 3\n"},
        {"Plu: a.ser b.ser\n", "Erreur : Plu prend un seul chemin"},
        {"Dematricage: lineaire\n", "Erreur : Dematricage attend Bilineaire, Gradient ou Mosaique (lu : \"lineaire\"). Ligne 3\n"},
        {"Normalisation: oui\n", "Erreur : la commande Normalisation ne prend pas d'argument (\"oui\" ligne 3)\n"},
        {"Dematricage: Mosaique\n",
         "Erreur : Dematricage: Mosaique fait les couleurs du compositage 16 bits : il demande Compositage16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        test::writeText(dir.file("s.txt"), std::string("Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 6\n") +
                                               c.lines + "Compositage: pile.bmp\nQuitter:\n");
        const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Chargement"), std::string::npos) << run.output;
        EXPECT_FALSE(test::fileExists(dir.file("shift.lst")));
        EXPECT_FALSE(test::fileExists(dir.file("pile.bmp")));
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class NormalisationRun : public test::MoonFolder {
protected:
    // The mean absolute difference of the colours of two registered frames.
    double difference(const std::string& a, const std::string& b) const {
        const Image first = test::loadBmpFile(file(a)), second = test::loadBmpFile(file(b));
        double sum = 0;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
                for (int c = 0; c < 3; ++c) sum += std::abs(first.pixel(x, y)[c] - second.pixel(x, y)[c]);
        return sum / (3.0 * first.width * first.height);
    }
};

// A frame dimmed by 20 % (thin cloud) is brought back to the reference's
// brightness before it is registered and stacked: its registered picture is
// that of the same frame undimmed, to within rounding, and the table gives
// its factor, 1.25.
TEST_F(NormalisationRun, AFrameDimmedByTwentyPercentIsRestored) {
    const Image bright = frame(3, -2);
    Image dim = bright;
    for (int y = 0; y < dim.height; ++y)
        for (int x = 0; x < dim.width; ++x)
            for (int c = 0; c < 3; ++c) dim.pixel(x, y)[c] = static_cast<std::uint8_t>(std::lround(0.8 * dim.pixel(x, y)[c]));
    save(bright, "a.bmp");
    save(dim, "b.bmp");
    const std::string base = "Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: b.bmp rb.bmp\nTranslation: 6\n";
    const test::ProgramRun plain = run(base + "Quitter:\n");
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_GT(difference("ra.bmp", "rb.bmp"), 10.0);

    const test::ProgramRun normalised = run(base + "Normalisation:\nTableau: t.csv\nQuitter:\n");
    ASSERT_EQ(normalised.status, 0) << normalised.output;
    EXPECT_NE(normalised.output.find("Normalisation de la luminosit\x8E de chaque image"), std::string::npos);
    EXPECT_LT(difference("ra.bmp", "rb.bmp"), 0.8);
    const std::string table = test::readText(file("t.csv"));
    const std::size_t header = table.find('\n');
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(table.substr(header - 11, 11), ",brightness");
    const std::size_t second = table.find("\n2,");
    ASSERT_NE(second, std::string::npos) << table;
    const double factor = std::atof(table.c_str() + table.find('\n', second + 1) - 6);
    EXPECT_NEAR(factor, 1.25, 0.01) << table;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Each colour of a 16-bit RGB TIFF against the same colour of a picture,
// over the middle (16 pixels from each side): the PSNR on the 8-bit scale.
std::vector<double> colourPsnr(const std::string& tiffPath, const Image& scene) {
    TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
    EXPECT_NE(tiff, nullptr) << tiffPath;
    if (!tiff) return {0, 0, 0};
    std::vector<std::uint16_t> row(static_cast<std::size_t>(scene.width) * 3);
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = 16; y < scene.height - 16; ++y) {
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y)), 1);
        for (int x = 16; x < scene.width - 16; ++x, ++count)
            for (int c = 0; c < 3; ++c) {
                const double d = row[static_cast<std::size_t>(x) * 3 + c] / 257.0 - scene.pixel(x, y)[2 - c];
                sum[c] += d * d;
            }
    }
    TIFFClose(tiff);
    std::vector<double> psnr;
    for (int c = 0; c < 3; ++c) psnr.push_back(10 * std::log10(255.0 * 255.0 * count / sum[c]));
    return psnr;
}

// On a simulated Bayer capture of Saturn, the stack that takes its colours
// from the mosaic sites is closer to the colour scene than bilinear
// demosaicing then stacking, by more than 1 dB in every colour, and the
// gradient-corrected demosaicing closer than bilinear too.
TEST(MosaicStack, CloserToTheColourSceneThanBilinearDemosaicingThenStacking) {
    test::TempDir dir;
    const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/saturn.bmp";
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", source, "--out", dir.path(), "--size", "192x144", "--frames", "16", "--max-shift", "8",
         "--subpixel", "--blur", "0.3,0.8", "--noise", "2", "--seed", "3", "--ser", "rggb"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const Image scene = test::loadBmpFile(dir.file("reference.bmp"));
    std::map<std::string, std::vector<double>> psnr;
    for (const char* rule : {"Bilineaire", "Gradient", "Mosaique"}) {
        test::writeText(dir.file("s.txt"), std::string("Referenceser: reference.ser, 1\nSourceser: capture.ser, r, "
                                                       "1, 16\nTranslation: 10\nSouspixel:\nResultats: Non\n"
                                                       "Dematricage: ") +
                                               rule + "\nCompositage16: pile\nQuitter:\n");
        const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
        ASSERT_EQ(run.status, 0) << run.output;
        psnr[rule] = colourPsnr(dir.file("pile.tif"), scene);
    }
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(psnr["Mosaique"][c], psnr["Bilineaire"][c] + 1.0);
        EXPECT_GT(psnr["Gradient"][c], psnr["Bilineaire"][c]);
    }
}

// The mosaic stack goes with the rest of the quality path: under Bloc and
// SelectionLocale (each frame's sites weighted as the local selection
// weighs the frame) it is closer to the colour scene than bilinear
// demosaicing under the same commands, in every colour (by 0.15 to 0.55 dB
// on this capture: the block field's own noise moves the sites); with
// Recadrage its
// composite is cut as the others are; the 16-bit files count the frames
// stacked.
TEST(MosaicStack, GoesWithTheLocalSelectionAndTheCut) {
    test::TempDir dir;
    const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/saturn.bmp";
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", source, "--out", dir.path(), "--size", "192x144", "--frames", "12", "--max-shift", "8",
         "--subpixel", "--blur", "0.3,0.8", "--noise", "2", "--seed", "3", "--ser", "rggb"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const Image scene = test::loadBmpFile(dir.file("reference.bmp"));
    auto stackWith = [&](const char* rule, const std::string& lines) {
        test::writeText(dir.file("s.txt"), std::string("Referenceser: reference.ser, 1\nSourceser: capture.ser, r, "
                                                       "1, 12\nTranslation: 10\nSouspixel:\nResultats: Non\n") +
                                               lines + "Dematricage: " + rule + "\nCompositage16: pile\nQuitter:\n");
        const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
        EXPECT_EQ(run.status, 0) << run.output;
        return run;
    };
    const std::string local = "Bloc: 24, 4, 2, 1\nSelectionLocale: 50\n";
    stackWith("Bilineaire", local);
    const std::vector<double> bilinear = colourPsnr(dir.file("pile.tif"), scene);
    stackWith("Mosaique", local);
    const std::vector<double> mosaic = colourPsnr(dir.file("pile.tif"), scene);
    for (int c = 0; c < 3; ++c) EXPECT_GT(mosaic[static_cast<std::size_t>(c)], bilinear[static_cast<std::size_t>(c)]) << c;

    const test::ProgramRun cut = stackWith("Mosaique", "Recadrage: Oui\n");
    const std::size_t at =
        cut.output.rfind("Recadrage des images compositees : ", cut.output.find(" pixels a partir de ("));
    ASSERT_NE(at, std::string::npos) << cut.output;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(cut.output.c_str() + at, "Recadrage des images compositees : %ix%i", &width, &height), 2);
    EXPECT_LT(width, scene.width);
    TIFF* tiff = TIFFOpen(dir.file("pile.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t tiffWidth = 0, tiffHeight = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tiffWidth);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tiffHeight);
    TIFFClose(tiff);
    EXPECT_EQ(static_cast<int>(tiffWidth), width);
    EXPECT_EQ(static_cast<int>(tiffHeight), height);
    EXPECT_NE(test::readText(dir.file("pile.fit")).find("NCOMBINE= " + std::string(18, ' ') + "12 "), std::string::npos);
}

}  // namespace
}  // namespace qv
