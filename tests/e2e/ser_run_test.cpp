// Whole runs of the real program on SER captures, compared with the same runs
// on the same frames as BMP files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "image/file_output.h"
#include "support/test_support.h"
#include "video/frame_loader.h"
#include "video/ser_reader.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

// The exact two-line text printed before a fatal stop; tests search for it directly after an error
// line, which shows that the error was the last thing reported before the program quit with status
// 1.
const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";
// Separator the program prints between the load of one frame and the processing of the next; the
// depth test below expects it right after the reference's blank line.
const std::string kStars = "**************************************************\n";

// A reference and three frames at known shifts, 128 x 96, cut from a real picture.
std::vector<Image> capture() {
    // Each frame is a 128 x 96 crop of the 256 x 192 fixture at (64 - dx, 48 - dy), so frame 1 is
    // the centred crop; for {5, -3} the crop starts at (59, 51), and every offset stays inside the
    // picture.
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    std::vector<Image> frames;
    // The program reports these shifts with x negated and y kept: frames 2 to 4 come back as "-5
    // -3", "7 4" and "-2 9" in shift.lst.
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {5, -3}, {-7, 4}, {2, 9}})
        frames.push_back(test::cropImage(picture, 64 - dx, 48 - dy, 128, 96));
    return frames;
}

// What a mono camera records of a colour frame: the mean of the three colours.
Image gray(const Image& colour) {
    // Pixels are 4 bytes apiece; only the first three are averaged, and the fourth keeps its value
    // from the copy.
    Image out = copyImage(colour.view());
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        // Adding 1 before dividing by 3 rounds the mean: 10, 11, 11 gives 33 / 3 = 11. The largest
        // sum, 766, still divides to 255, so the cast cannot wrap.
        const auto mean = static_cast<std::uint8_t>((out.pixels[i] + out.pixels[i + 1] + out.pixels[i + 2] + 1) / 3);
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = mean;
    }
    return out;
}

// The shared tail of both scripts, so the BMP and SER runs differ only in how the reference and
// sources are named.
const char* const kSettings = "Translation: 16\nOptiTranslation: 2\nBloc: 32, 8, 2\nCompositage: pile.bmp\nQuitter:\n";
// Files each run must leave behind, compared byte for byte: r2 to r4 come from prefix r and frames
// 2 to 4, and the pile files come from the Compositage name.
const char* const kOutputs[] = {"shift.lst", "r2.bmp", "r3.bmp", "r4.bmp", "pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"};

// Writes the script as s.txt, runs the program in that folder, and requires an empty error stream.
// Durations are masked so two runs' outputs can be compared as text.
test::ProgramRun runIn(const test::TempDir& dir, const std::string& script) {
    test::writeText(dir.file("s.txt"), script);
    test::ProgramRun result = test::runProgram(dir.path(), {"s.txt"});
    EXPECT_EQ(result.errors, "");
    result.output = test::maskDurations(result.output);
    return result;
}

// Every kind of capture runs exactly like its frames written as BMP files
// (as the reader gives them: for a mosaic, demosaiced), and finds the shifts
// the frames were cut at; a Bayer mosaic samples each colour at every other
// pixel, so its shifts may be one pixel off on a picture this detailed.
TEST(SerRun, ACaptureRegistersAndStacksLikeItsBmpFrames) {
    // Frame 1 is the reference, and frames 2 to 4 carry the known shifts.
    const std::vector<Image> colour = capture();
    struct Kind {
        SerColour colour;
        int depth;
    };
    // Five encodings cover three channel layouts, two mosaics, and depths of 8, 12 and 16 bits;
    // the 8-bit frames are written at each depth.
    for (const Kind kind : {Kind{SerColour::Rgb, 8}, Kind{SerColour::Bgr, 16}, Kind{SerColour::Mono, 8},
                            Kind{SerColour::BayerRggb, 12}, Kind{SerColour::BayerGbrg, 8}}) {
        SCOPED_TRACE(serColourId(kind.colour));
        std::vector<ImageView> views;
        for (const Image& frame : colour) views.push_back(frame.view());
        test::TempDir bmpRun, serRun;
        ASSERT_TRUE(writeWholeFile(serRun.file("cap.ser"), encodeSer(kind.colour, kind.depth, views, true)));
        for (int n = 1; n <= 4; ++n) {
            Image frame;
            FrameReader reader;
            // Frame numbers are 1-based: n runs from 1 to 4 over the four encoded frames.
            ASSERT_EQ(reader.load(serRun.file("cap.ser"), FrameFormat::Ser, n, frame, nullptr, false), FrameLoad::Loaded);
            // RGB and BGR must read back as exactly the original pixels even at 16 bits, and mono
            // as the rounded grey mean; a mosaic is demosaiced, so its pixels are not checked
            // against the original.
            const bool sameAsColour = kind.colour == SerColour::Rgb || kind.colour == SerColour::Bgr;
            const Image& original = colour[static_cast<std::size_t>(n - 1)];
            if (sameAsColour) {
                EXPECT_EQ(frame.pixels, original.pixels);
            } else if (kind.colour == SerColour::Mono) {
                EXPECT_EQ(frame.pixels, gray(original).pixels);
            }
            // The BMP run gets the frames exactly as the SER reader returned them, which is what
            // lets every output of the two runs match byte for byte.
            test::saveFixture(frame, bmpRun.file("f" + std::to_string(n) + ".bmp"));
        }
        // Reference f1.bmp and sources f2 to f4, with results written under prefix r, mirror
        // cap.ser frame 1 and frames 2 to 4.
        const test::ProgramRun bmp = runIn(bmpRun, std::string("Reference: f1.bmp\nSourcesbmp: f, r, 2, 4\n") + kSettings);
        ASSERT_EQ(bmp.status, 0) << bmp.output;
        const test::ProgramRun ser =
            runIn(serRun, std::string("Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 2, 4\n") + kSettings);
        ASSERT_EQ(ser.status, 0) << ser.output;
        // A capture of more than 8 bits says once that it is narrowed.
        const std::string depth = std::to_string(kind.depth);
        // For the 12-bit kind this names 12 twice; at 8 bits the line is empty, so the FIN line is
        // followed directly by the blank line.
        const std::string depthLine = kind.depth > 8 ? "Profondeur de cap.ser : " + depth +
                                                           " bits, ramenes aux 8 bits de poids fort (Compositage16 "
                                                           "garde les " + depth + " bits)\n"
                                                     : "";
        // The depth line must appear between the reference's load and the processing of image 1,
        // which is frame 2 of cap.ser.
        EXPECT_NE(ser.output.find("Chargement du fichier cap.ser, image 1 FIN\n" + depthLine + "\n" + kStars +
                                  "Traitement de l'image 1 (cap.ser, image 2)\nChargement du fichier cap.ser, image 2 FIN\n"),
                  std::string::npos)
            << ser.output;
        // shift.lst is among these, so even a mosaic run must find the same shifts as its BMP
        // twin; the tolerance below applies only against the cut shifts.
        for (const char* output : kOutputs) {
            ASSERT_TRUE(test::fileExists(serRun.file(output))) << output;
            EXPECT_EQ(test::readText(serRun.file(output)), test::readText(bmpRun.file(output))) << output;
        }

        const std::string shifts = test::readText(serRun.file("shift.lst"));
        // Frame 2 was cut at dx 5, dy -3 and must come back as "-5 -3"; frames 3 and 4 follow the
        // same sign rule.
        if (kind.colour == SerColour::Rgb || kind.colour == SerColour::Bgr || kind.colour == SerColour::Mono) {
            EXPECT_EQ(shifts, "-5 -3 \n7 4 \n-2 9 \n");
        } else {
            // For a mosaic, each number may be one off: -5 is accepted as anything from -6 to -4.
            std::istringstream lines(shifts);
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-5, -3}, {7, 4}, {-2, 9}}) {
                int gotX = 0, gotY = 0;
                ASSERT_TRUE(lines >> gotX >> gotY) << shifts;
                EXPECT_LE(std::abs(gotX - x), 1) << shifts;
                EXPECT_LE(std::abs(gotY - y), 1) << shifts;
            }
        }
    }
}

TEST(SerRun, AMissingFrameIsSkippedAndABadReferenceStopsTheRun) {
    const std::vector<Image> frames = capture();
    test::TempDir dir;
    std::vector<ImageView> views;
    for (const Image& frame : frames) views.push_back(frame.view());
    // Four 8-bit RGB frames, numbered 1 to 4.
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), encodeSer(SerColour::Rgb, 8, views)));

    // A video that is not there is refused before anything is loaded.
    test::ProgramRun run = runIn(dir, "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 3, 5\nSourceser: gone.ser, g, 1, 1\n"
                                      "Translation: 16\nCompositage: pile.bmp\nQuitter:\n");
    // The missing gone.ser is reported right after the composite name is echoed, before any frame
    // is loaded.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Image compositee: pile.bmp\nErreur : le fichier gone.ser n'existe pas\n" + kFatal),
              std::string::npos)
        << run.output;
    // No shift.lst means no registration ran before the stop.
    EXPECT_FALSE(test::fileExists(dir.file("shift.lst")));
    // Frames 3 to 5 of a capture with only 4 frames: frame 5 does not exist.
    run = runIn(dir, "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 3, 5\n"
                     "Translation: 16\nCompositage: pile.bmp\nQuitter:\n");
    EXPECT_EQ(run.status, 2);  // frames were skipped
    // The missing frame is reported with the valid range 1 to 4, and the run goes on to save the
    // composite instead of stopping.
    EXPECT_NE(run.output.find("Traitement de l'image 3 (cap.ser, image 5)\nChargement du fichier cap.ser, image 5\n"
                              "Erreur : pas d'image 5 dans le fichier cap.ser (images 1 \x88 4)\n"
                              "Sauvegarde de l'image compositee"),
              std::string::npos)
        << run.output;
    // Only frames 3 and 4 are listed, with the shifts they were cut at: {-7, 4} gives "7 4" and
    // {2, 9} gives "-2 9".
    EXPECT_EQ(test::readText(dir.file("shift.lst")), "7 4 \n-2 9 \n");
    EXPECT_FALSE(test::fileExists(dir.file("r5.bmp")));

    // Removing the previous run's list keeps the check at the end of the next run from seeing a
    // stale file.
    std::remove(dir.file("shift.lst").c_str());
    // A reference frame beyond the last one, 9 of 4, is fatal, unlike a missing source frame.
    run = runIn(dir, "Referenceser: cap.ser, 9\nSourceser: cap.ser, r, 2, 2\nQuitter:\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Chargement du fichier cap.ser, image 9\nErreur : pas d'image 9 dans le fichier cap.ser "
                              "(images 1 \x88 4)\n" + kFatal),
              std::string::npos)
        << run.output;
    // Neither the shift list nor the result for frame 2 is written once the reference fails.
    EXPECT_FALSE(test::fileExists(dir.file("shift.lst")));
    EXPECT_FALSE(test::fileExists(dir.file("r2.bmp")));
}

TEST(SerRun, APathThatIsNotARegularFileIsRefusedAtOnce) {
    // A pipe nobody writes to, a folder and a device that never ends: none
    // is waited on or read, as the reference or as a source.
    const std::vector<Image> frames = capture();
    test::TempDir dir;
    std::vector<ImageView> views;
    for (const Image& frame : frames) views.push_back(frame.view());
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), encodeSer(SerColour::Rgb, 8, views)));
    // A FIFO with no writer: opening it for reading would block, so it is refused without being
    // opened.
    ASSERT_EQ(mkfifo(dir.file("pipe.ser").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.ser"));
    // /dev/zero is a character device that yields zero bytes without end, so reading it as a
    // capture would never stop.
    for (const std::string path : {"pipe.ser", "folder.ser", "/dev/zero"}) {
        const std::string refused = "Erreur : " + path + " n'est pas un fichier ordinaire\n";
        test::writeText(dir.file("s.txt"), "Referenceser: " + path + ", 1\nSourceser: cap.ser, r, 2, 2\nQuitter:\n");
        const test::ProgramRun reference = test::runProgram(dir.path(), {"s.txt"}, "", QUORVANEL_BINARY, 30);
        EXPECT_EQ(reference.errors, "");
        // Refused before anything is loaded, as the reference or as a source.
        EXPECT_EQ(reference.status, 1);
        EXPECT_NE(reference.output.find(refused + kFatal), std::string::npos) << reference.output;
        // No "Chargement" anywhere shows the bad path is refused before even the valid cap.ser is
        // loaded.
        EXPECT_EQ(reference.output.find("Chargement"), std::string::npos) << reference.output;
        // The same path is tried again, this time as a source with a valid reference.
        test::writeText(dir.file("s.txt"), "Referenceser: cap.ser, 1\nSourceser: " + path + ", r, 1, 1\nQuitter:\n");
        const test::ProgramRun source = test::runProgram(dir.path(), {"s.txt"}, "", QUORVANEL_BINARY, 30);
        EXPECT_EQ(source.errors, "");
        EXPECT_EQ(source.status, 1);
        EXPECT_NE(source.output.find(refused + kFatal), std::string::npos) << source.output;
        EXPECT_EQ(source.output.find("Chargement"), std::string::npos) << source.output;
    }
}

// A capture cut short in its third frame gives its two whole frames, even
// with Selection; the frames it lacks are work not done. A capture whose
// samples are twice the size its header says is refused, never read as garbage.
TEST(SerRun, ACaptureCutShortGivesItsWholeFramesAndAMislabelledOneIsRefused) {
    const std::vector<Image> frames = capture();
    std::vector<ImageView> views;
    for (const Image& frame : frames) views.push_back(frame.view());
    // Mono at 8 bits: one byte a sample, so each frame takes 128 * 96 = 12288 bytes.
    const std::vector<std::uint8_t> whole = encodeSer(SerColour::Mono, 8, views, true);
    const std::size_t frameBytes = 128 * 96;
    test::TempDir dir;
    // Cut at 178 + 5 * 12288 / 2 = 30898 bytes: a 178-byte header, two whole frames, and half of
    // the third.
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"),
                               std::vector<std::uint8_t>(whole.begin(), whole.begin() + 178 + 5 * frameBytes / 2)));
    // There is no Reference line here, so Selection chooses among frames 1 to 4 of the cut
    // capture.
    test::ProgramRun run = runIn(dir, "Sourceser: cap.ser, r, 1, 4\nSelection: 100\nTranslation: 16\n"
                                      "Compositage: pile.bmp\nQuitter:\n");
    // Frames that are never read make the run end with status 2, as skipped frames do, not with a
    // fatal error.
    EXPECT_EQ(run.status, 2) << run.output;
    // The warning gives the announced count (4), the whole count (2) and the missing range (3 to
    // 4), before the sharpness measure begins.
    EXPECT_NE(run.output.find("Attention : cap.ser est tronqu\x8E : il annonce 4 images et n'en contient que 2 "
                              "enti\x8Ere(s) ; les images 3 \x88 4 manquent\n\nMesure de la nettet\x8E"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  - 2 image(s) source non lue(s), ni recalee(s) ni compositee(s) : "
                              "3 (cap.ser, image 3), 4 (cap.ser, image 4)\n"),
              std::string::npos)
        << run.output;
    const std::string shifts = test::readText(dir.file("shift.lst"));
    // Two lines only, one for each whole frame.
    EXPECT_EQ(std::count(shifts.begin(), shifts.end(), '\n'), 2) << shifts;
    EXPECT_TRUE(test::fileExists(dir.file("r2.bmp")));
    EXPECT_FALSE(test::fileExists(dir.file("r3.bmp")));

    // Two bytes a sample under an 8-bit header: the file is twice as long.
    std::vector<std::uint8_t> doubled = encodeSer(SerColour::Mono, 16, views, true);
    // Sets header byte 34 to 8, so the header announces 8 bits while the samples are still 16-bit;
    // the file is then about twice the size that header allows.
    doubled[34] = 8;
    test::TempDir deepDir;
    ASSERT_TRUE(writeWholeFile(deepDir.file("deep.ser"), doubled));
    run = runIn(deepDir, "Referenceser: deep.ser, 1\nSourceser: deep.ser, d, 2, 2\nQuitter:\n");
    EXPECT_EQ(run.status, 1) << run.output;
    // Refused whole before anything is loaded.
    EXPECT_EQ(run.output.find("Chargement"), std::string::npos) << run.output;
    // The allowed maximum is 178 + 4 * (12288 + 8) = 49362 bytes, which the doubled file exceeds.
    EXPECT_NE(run.output.find("\nErreur : fichier SER trop long : deep.ser a "
                              + std::to_string(doubled.size()) + " octets, et l'en-t\x90te en annonce " +
                              std::to_string(178 + 4 * (frameBytes + 8)) + " au plus (4 images de 128x96, 1 plan(s) "
                              "de 8 bits, et leurs dates) ; les tailles font penser \x88 des images de 16 bits "
                              "annonc\x8E" "es en 8 bits\n" + kFatal),
              std::string::npos)
        << run.output;
    // The refusal comes before any source frame is written.
    EXPECT_FALSE(test::fileExists(deepDir.file("d2.bmp")));
}

TEST(SerRun, SelectionReadsTheFramesOfAVideo) {
    // The reference is the sharp frame 1; frames 2 and 3 are its content
    // shifted and blurred, so frame 1 wins and becomes the reference.
    const std::vector<Image> frames = capture();
    // Frame 1 (index 0) stays sharp; indices 1 to 3 are overwritten below.
    std::vector<Image> blurred = frames;
    // A 3 x 3 box mean over the interior of each later frame; the one-pixel border keeps its
    // values.
    for (std::size_t n = 1; n < blurred.size(); ++n)
        for (int y = 1; y < 95; ++y)
            for (int x = 1; x < 127; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) sum += frames[n].pixel(x + dx, y + dy)[c];
                    // Integer division truncates; nine samples of 255 give 255, which fits the
                    // byte.
                    blurred[n].pixel(x, y)[c] = static_cast<std::uint8_t>(sum / 9);
                }
    test::TempDir dir;
    std::vector<ImageView> views;
    for (const Image& frame : blurred) views.push_back(frame.view());
    // Only four frames are encoded, while the script asks for frames 1 to 5.
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), encodeSer(SerColour::Rgb, 8, views)));
    const test::ProgramRun run =
        runIn(dir, "Sourceser: cap.ser, r, 1, 5\nSelection: 60\nTranslation: 16\nOptiTranslation: 2\nQuitter:\n");
    // Asking for a fifth frame from a four-frame capture gives status 2, not a fatal stop.
    EXPECT_EQ(run.status, 2) << run.output;  // frame 5 could not be read
    // With no Reference line, Selection picks the sharpest frame, which must be the unblurred
    // frame 1.
    EXPECT_NE(run.output.find("Reference automatique : image 1 (cap.ser, image 1), la plus nette\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Image 5 (cap.ser, image 5) illisible"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Chargement du fichier cap.ser, image 1 FIN\n"), std::string::npos);
    const std::string list = test::readText(dir.file("qualite.lst"));
    // qualite.lst names frame 1 with the same "cap.ser, image 1" label the output uses.
    EXPECT_NE(list.find(" 1 \"cap.ser, image 1\"\n"), std::string::npos) << list;
    // The unreadable frame 5 still gets its own line, with the values the test expects.
    EXPECT_NE(list.find("5 5 -1.0000 0 \"cap.ser, image 5\"\n"), std::string::npos) << list;
    EXPECT_TRUE(test::fileExists(dir.file("r1.bmp")));
}

TEST(SerRun, TheSimulatorWritesItsCaptureAsSerToo) {
    test::TempDir dir;
    const std::string picture = std::string(QUORVANEL_TEST_DATA) + "/moon-photo-256x192.bmp";
    // The simulator writes three 128 x 96 frames both as BMP files and as a 10-bit BGR capture, so
    // a depth above 8 is exercised.
    const test::ProgramRun made = test::runProgram(
        dir.path(), {"--source", picture, "--out", ".", "--frames", "3", "--size", "128x96", "--max-shift", "6",
                     "--range", "8", "--ser", "bgr", "--ser-depth", "10", "--script-line", "OptiTranslation: 2"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    // --range 8 becomes "Translation: 8", and each --script-line is placed before Quitter:.
    EXPECT_EQ(test::readText(dir.file("script-ser.txt")),
              "Rem: simulated capture, seed 1\nReferenceser: reference.ser, 1\nSourceser: capture.ser, registered, 1, 3\n"
              "Translation: 8\nOptiTranslation: 2\nQuitter:\n");
    // The BMP script runs first and its results are kept; the SER script then overwrites the same
    // files in the same folder, and they must come out identical.
    ASSERT_EQ(test::runProgram(dir.path(), {"script.txt"}).status, 0);
    const std::string bmpShifts = test::readText(dir.file("shift.lst"));
    const std::string bmpResult = test::readText(dir.file("registered3.bmp"));
    ASSERT_EQ(test::runProgram(dir.path(), {"script-ser.txt"}).status, 0);
    EXPECT_EQ(test::readText(dir.file("shift.lst")), bmpShifts);
    EXPECT_EQ(test::readText(dir.file("registered3.bmp")), bmpResult);
}

}  // namespace
}  // namespace qv
