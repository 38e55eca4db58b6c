// Whole runs on frame folders of every format, several scripts in one
// command and one script over a pattern of videos.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "image/file_output.h"
#include "image/fits_reader.h"
#include "image/png.h"
#include "support/test_support.h"
#include "video/avi_writer.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

// Every generated capture is 96 by 72 pixels. Frame k is the scene moved by kShifts[k], and the
// first entry is zero so frame 1 (f1, or SER frame 1) is the unshifted reference.
constexpr int kWidth = 96, kHeight = 72;
const int kShifts[][2] = {{0, 0}, {3, -2}, {-4, 1}, {2, 3}};
// Derived from the shift table, so it is 4. Adding a shift adds a frame to every capture and every
// script range built from it.
constexpr int kFrames = static_cast<int>(std::size(kShifts));

// A 16-bit colour scene whose planes differ, moved by the frame's shift:
// red, green, blue of pixel (x, y) of frame k.
void sceneAt(int k, int x, int y, unsigned rgb[3]) {
    // Frame k's pixel samples the scene at (x + 20 - dx, y + 20 - dy). For frame 1 with shift (3,
    // -2), pixel (0, 0) reads u = 17, v = 22.
    const double u = x + 20 - kShifts[k][0], v = y + 20 - kShifts[k][1];
    // The planes add the same hills with different signs and weights, so each channel carries its
    // own pattern.
    const double hills = 9000.0 * std::sin(u / 7.0) * std::cos(v / 5.0);
    // Over every frame u stays in 17..119 and v in 17..93. That keeps red in about 22530..49710,
    // green in about 17000..39700 and blue in about 16800..32400, so the cast to 16 bits never
    // wraps.
    rgb[0] = static_cast<unsigned>(std::lround(30000.0 + hills + 90.0 * u));
    rgb[1] = static_cast<unsigned>(std::lround(25000.0 - hills + 61.0 * v));
    rgb[2] = static_cast<unsigned>(std::lround(20000.0 + 0.5 * hills + 37.0 * (u + v)));
}

// Builds one frame as interleaved RGB, row-major and top row first: 96 * 72 * 3 = 20736 samples.
std::vector<std::uint16_t> frameRgb(int k) {
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned p[3];
            sceneAt(k, x, y, p);
            // Sample c of pixel (x, y) sits at (y * 96 + x) * 3 + c. For example, green of pixel
            // (1, 0) is at index 4.
            for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = static_cast<std::uint16_t>(p[c]);
        }
    return rgb;
}

// Writes a 16-bit RGB SER of kFrames frames, each sample low byte first. firstFrame rotates which
// shift opens the video, so captures built with different values hold the same frames in a
// different order.
void writeSer(const std::string& path, int firstFrame = 0) {
    std::vector<std::uint8_t> file = encodeSerHeader(SerColour::Rgb, 16, kWidth, kHeight, kFrames);
    for (int k = 0; k < kFrames; ++k)
        for (std::uint16_t v : frameRgb((k + firstFrame) % kFrames)) {
            file.push_back(static_cast<std::uint8_t>(v & 0xFF));
            file.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    ASSERT_TRUE(writeWholeFile(path, file));
}

// Writes one frame as a 16-bit contiguous RGB TIFF, LZW-compressed with horizontal differencing
// (predictor 2). Scanlines go out in order from y = 0.
void writeTiff(const std::string& path, const std::vector<std::uint16_t>& rgb) {
    TIFF* file = TIFFOpen(path.c_str(), "w");
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(file, TIFFTAG_PREDICTOR, 2);
    // libtiff's differencing works in place: each row goes through a copy.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        // Each scanline is 96 * 3 = 288 samples taken from row y of the interleaved frame.
        std::copy_n(&rgb[static_cast<std::size_t>(y) * kWidth * 3], row.size(), row.begin());
        TIFFWriteScanline(file, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(file);
}

// With cfitsio, each call does nothing once status is non-zero, so the single check at the end
// reports the first failure of the whole sequence.
void writeFits(const std::string& path, const std::vector<std::uint16_t>& rgb) {
    int status = 0;
    fitsfile* file = nullptr;
    fits_create_file(&file, path.c_str(), &status);
    // The axes are width, height, planes: the file holds a plane-major cube, not interleaved
    // pixels.
    long axes[3] = {kWidth, kHeight, 3};
    fits_create_img(file, USHORT_IMG, 3, axes, &status);  // BITPIX 16, BZERO 32768
    std::vector<std::uint16_t> planes(rgb.size());
    // Splits the interleaved top-down frame into three planes, each stored bottom row first. Row 0
    // of each plane takes image row 71.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < kHeight; ++row)  // the bottom row first
            for (int x = 0; x < kWidth; ++x)
                planes[(static_cast<std::size_t>(c) * kHeight + row) * kWidth + x] =
                    rgb[(static_cast<std::size_t>(kHeight - 1 - row) * kWidth + x) * 3 + c];
    // Writes all 20736 samples from the first pixel. The unsigned type lets cfitsio apply the
    // BZERO offset set by USHORT_IMG.
    fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(planes.size()), planes.data(), &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
}

// The full-depth samples of a composite file (FITS or PNG) as this program reads them.
std::vector<std::uint16_t> compositeSamples(const std::string& path) {
    // Reads the whole file as bytes and hands them to the program's own decoder, so the
    // comparisons see what the program itself would load.
    const std::string text = test::readText(path);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    Image image;
    DeepImage deep;
    // Paths ending in ".fit" go to the FITS decoder and all others to PNG. The length test keeps
    // compare from starting before the first character.
    const bool fits = path.size() > 4 && path.compare(path.size() - 4, 4, ".fit") == 0;
    const bool loaded = fits ? decodeFits(data, text.size(), image, &deep) == FitsStatus::Loaded
                             : decodePng(data, text.size(), image, &deep) == PngStatus::Loaded;
    // EXPECT rather than ASSERT, so a load failure is reported and a vector is still returned for
    // the caller's comparison.
    EXPECT_TRUE(loaded) << path;
    return deep.samples;
}

// The common tail of the scripts. The base name pile16 yields both pile16.fit and pile16.png,
// which the tests read, and the table is named t.csv.
const char* const kSettings = "Translation: 8\nSelection: 100\nTableau: t.csv\nCompositage16: pile16\nQuitter:\n";

// The 16-bit capture as SER and as frame folders of each format stacks to
// the same composite, with the same registered frames and shift list.
TEST(FrameFormatsRun, EveryFormatStacksA16BitCaptureAsItsSerDoes) {
    test::TempDir dir;
    // One folder per format, so each run writes its shift list, table and composites apart from
    // the others.
    const std::string ser = dir.file("ser"), png = dir.file("png"), tif = dir.file("tif"), fit = dir.file("fit");
    for (const std::string& folder : {ser, png, tif, fit}) std::filesystem::create_directory(folder);
    writeSer(ser + "/cap.ser");
    // Files are numbered from 1: f1..f4 hold shifts 0..3, the same frames in the same order as the
    // SER.
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<std::uint16_t> rgb = frameRgb(k);
        const std::string n = std::to_string(k + 1);
        ASSERT_TRUE(writeWholeFile(png + "/f" + n + ".png", encodePng16(rgb.data(), kWidth, kHeight, {})));
        writeTiff(tif + "/f" + n + ".tif", rgb);
        writeFits(fit + "/f" + n + ".fit", rgb);
    }
    test::writeText(ser + "/s.txt", "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 4\n" + std::string(kSettings));
    const test::ProgramRun serRun = test::runProgram(ser, {"s.txt"});
    ASSERT_EQ(serRun.status, 0) << serRun.output;
    const std::string shifts = test::readText(ser + "/shift.lst");
    // The SER run is the baseline. Its shift list must contain the pair "-3 -2", and its text must
    // then match every folder's list byte for byte.
    EXPECT_NE(shifts.find("-3 -2"), std::string::npos) << shifts;
    // The TIFF entry spells its command in lower case, so this run passes only if that spelling is
    // accepted.
    for (const auto& [folder, command, extension] :
         {std::tuple<std::string, std::string, std::string>{png, "Sourcespng", ".png"}, {tif, "sourcestif", ".tif"},
          {fit, "Sourcesfit", ".fit"}}) {
        SCOPED_TRACE(command);
        // Reference f1 plus sources with file prefix f, output prefix r, frames 1 to 4.
        test::writeText(folder + "/s.txt",
                        "Reference: f1" + extension + "\n" + command + ": f, r, 1, 4\n" + kSettings);
        const test::ProgramRun run = test::runProgram(folder, {"s.txt"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("source: f4" + extension + " -> resultat: r4.bmp\n"), std::string::npos);
        EXPECT_NE(run.output.find("Chargement du fichier f3" + extension + " FIN\n"), std::string::npos);
        EXPECT_EQ(test::readText(folder + "/shift.lst"), shifts);
        // The lists and the table name each frame by its file, as a BMP frame.
        EXPECT_NE(test::readText(folder + "/qualite.lst").find("f3" + extension), std::string::npos);
        EXPECT_NE(test::readText(folder + "/t.csv").find("f3" + extension), std::string::npos);
        // Each registered frame r1..r4 must equal the SER run's BMP byte for byte.
        for (int k = 1; k <= kFrames; ++k)
            EXPECT_EQ(test::readText(folder + "/r" + std::to_string(k) + ".bmp"),
                      test::readText(ser + "/r" + std::to_string(k) + ".bmp"));
        EXPECT_EQ(compositeSamples(folder + "/pile16.fit"), compositeSamples(ser + "/pile16.fit"));
        // The folder's PNG composite is compared with the SER's FITS composite, so both containers
        // must carry identical full-depth samples.
        EXPECT_EQ(compositeSamples(folder + "/pile16.png"), compositeSamples(ser + "/pile16.fit"));
    }
}

// PIL and OpenCV open the 16-bit PNG composite and find its samples and notes.
TEST(FrameFormatsRun, The16BitPngCompositeOpensInPilAndOpenCv) {
    test::TempDir dir;
    writeSer(dir.file("cap.ser"));
    test::writeText(dir.file("s.txt"), "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 4\n" + std::string(kSettings));
    ASSERT_EQ(test::runProgram(dir.path(), {"s.txt"}).status, 0);
    const std::vector<std::uint16_t> samples = compositeSamples(dir.file("pile16.png"));
    long long sum = 0;
    unsigned largest = 0;
    // The decoded samples hold four values per pixel. The fourth is left out, so the sum and
    // maximum cover the three samples the Python script totals.
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (i % 4 != 3) {
            sum += samples[i];
            largest = std::max<unsigned>(largest, samples[i]);
        }
    const std::string out = dir.file("read.txt");
    // The interpreter and script folder come from build-time macros. Both output streams go to
    // read.txt, so a failing script's message appears in the assertion.
    const std::string command = std::string(QUORVANEL_PYTHON3) + " " + QUORVANEL_E2E_DIR + "/read_png16.py " +
                                dir.file("pile16.png") + " > " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readText(out);
    // Checks the size and mode PIL sees, the exact Software and Comment notes, OpenCV's rows,
    // columns and channels, and that both libraries agree with the program's own decoder on sum
    // and maximum.
    EXPECT_EQ(test::readText(out), "PIL 96 72 RGB\nSoftware Quorvanel 2.1\nComment 4 images empilees\n"
                                   "OpenCV uint16 72 96 3\nSUM " + std::to_string(sum) + " MAX " +
                                       std::to_string(largest) + "\n");
}

// A malformed frame is that job's failure, with its reason, and the run goes on.
TEST(FrameFormatsRun, AMalformedFrameIsToldAndSkipped) {
    test::TempDir dir;
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::uint16_t> rgb = frameRgb(k);
        ASSERT_TRUE(writeWholeFile(dir.file("f" + std::to_string(k + 1) + ".png"), encodePng16(rgb.data(), kWidth, kHeight, {})));
    }
    std::string cut = test::readText(dir.file("f2.png"));
    // Keeps only the first half of f2.png, so its decoding fails partway through.
    cut.resize(cut.size() / 2);
    test::writeText(dir.file("f2.png"), cut);
    test::writeText(dir.file("s.txt"), "Reference: f1.png\nSourcespng: f, r, 1, 2\nQuitter:\n");
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    // Status 2 rather than 0: the bad frame counts as a failure even though the run carries on.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("Chargement du fichier f2.png\nErreur : le fichier PNG f2.png est tronqu\x8E"),
              std::string::npos)
        << run.output;
    // Frame 1 was still registered before the bad frame was met.
    EXPECT_TRUE(test::fileExists(dir.file("r1.bmp")));
}

// Two scripts in their own folders: the first fails, the second still runs
// there, and the summary tells both.
TEST(FrameFormatsRun, TwoScriptsInOneCommandEachInItsFolder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    // Only folder b gets a capture. Script a names a missing file, so it fails at its first load.
    writeSer(dir.file("b/cap.ser"));
    test::writeText(dir.file("a/s.txt"), "Referenceser: missing.ser, 1\nSourceser: missing.ser, r, 1, 2\nQuitter:\n");
    test::writeText(dir.file("b/s.txt"), "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 2\nQuitter:\n");
    // Scripts are given relative to the run folder, and each one runs inside its own folder.
    const test::ProgramRun run = test::runProgram(dir.path(), {"a/s.txt", "b/s.txt"});
    // The overall status is the failed script's status, 1, although the second script finished.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("\n=== Script a/s.txt ===\n"), std::string::npos);
    // The script is named relative to its own folder, not as a/s.txt.
    EXPECT_NE(run.output.find("Fichier de script : s.txt\n"), std::string::npos);
    const std::string summary = "\nBilan des 2 traitements :\n  a/s.txt : arr\x90t\x8E sur une erreur (statut 1)\n"
                                "  b/s.txt : termin\x8E\n";
    // Guards the substr below: if the output were shorter than the summary, the start position
    // would underflow and substr would throw.
    ASSERT_GE(run.output.size(), summary.size());
    EXPECT_EQ(run.output.substr(run.output.size() - summary.size()), summary) << run.output;
    EXPECT_TRUE(test::fileExists(dir.file("b/shift.lst")));
    EXPECT_TRUE(test::fileExists(dir.file("b/r2.bmp")));
    // Nothing is written in the top folder, where neither script ran.
    EXPECT_FALSE(test::fileExists(dir.file("shift.lst")));
}

// One script over three videos: each capture's outputs are named after it
// and are those of a script written for that capture alone.
TEST(FrameFormatsRun, APatternRunsTheScriptOverEveryVideo) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("reg"));
    // cap1..cap3 are rotated by 1, 2 and 3. Since each video opens on a different frame, the
    // outputs are distinct per capture.
    for (int v = 1; v <= 3; ++v) writeSer(dir.file("cap" + std::to_string(v) + ".ser"), v);
    // The name ends in .txt, so *.ser must not pick it up even though its content is a SER.
    writeSer(dir.file("other.avi.txt"));  // not matched
    // Reference frame 2 and no frame range. The console's Debut=1 Fin=4 shows that a pattern takes
    // the whole video.
    test::writeText(dir.file("s.txt"), "Referenceser: *.ser, 2\nSourceser: *.ser, reg/\nTranslation: 8\n"
                                       "Compositage: pile.bmp\nQuitter:\n");
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Film SER: cap2.ser   sortie: reg/cap2_   Debut=1  Fin=4\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nBilan des 3 traitements :\n  s.txt, cap1.ser : termin\x8E\n  s.txt, cap2.ser : "
                              "termin\x8E\n  s.txt, cap3.ser : termin\x8E\n"),
              std::string::npos);
    test::TempDir alone;
    std::filesystem::create_directory(alone.file("reg"));
    writeSer(alone.file("cap3.ser"), 3);
    // The baseline run names cap3 explicitly, with the cap3_ frame prefix and range 1 to 4. Its
    // lists and composite keep their plain names.
    test::writeText(alone.file("s.txt"), "Referenceser: cap3.ser, 2\nSourceser: cap3.ser, reg/cap3_, 1, 4\n"
                                         "Translation: 8\nCompositage: pile.bmp\nQuitter:\n");
    ASSERT_EQ(test::runProgram(alone.path(), {"s.txt"}).status, 0);
    // In a pattern run the top-level outputs take the capture's name as a prefix, and their
    // contents equal the single-capture run's unprefixed files.
    EXPECT_EQ(test::readText(dir.file("cap3_shift.lst")), test::readText(alone.file("shift.lst")));
    EXPECT_EQ(test::readText(dir.file("cap3_pile.bmp")), test::readText(alone.file("pile.bmp")));
    EXPECT_EQ(test::readText(dir.file("reg/cap3_4.bmp")), test::readText(alone.file("reg/cap3_4.bmp")));
    // Spot checks for the other captures. cap1_pileR.fit is not named in the script, yet it gets
    // the prefix too.
    for (const char* name : {"cap1_shift.lst", "cap2_pile.bmp", "cap1_pileR.fit", "reg/cap2_1.bmp"})
        EXPECT_TRUE(test::fileExists(dir.file(name))) << name;
    EXPECT_FALSE(test::fileExists(dir.file("shift.lst")));
}

// A pattern over AVI videos takes every frame of each, as over SER videos.
TEST(FrameFormatsRun, APatternTakesEveryFrameOfEachAvi) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("reg"));
    // A fixed seed makes the random frames identical on every run.
    std::mt19937 random(5);
    std::vector<Image> frames;
    std::vector<ImageView> views;
    for (int n = 0; n < 3; ++n) frames.push_back(test::randomImage(24, 16, random));
    // Views are taken only after frames stops growing, so no later push_back can move a frame out
    // from under a view.
    for (const Image& frame : frames) views.push_back(frame.view());
    // Two identical AVIs with the default layout.
    for (int v = 1; v <= 2; ++v)
        ASSERT_TRUE(writeWholeFile(dir.file("cap" + std::to_string(v) + ".avi"), encodeAvi(AviLayout{}, views)));
    test::writeText(dir.file("s.txt"), "Referenceavi: *.avi, 1\nSourceavi: *.avi, reg/\nTranslation: 2\nQuitter:\n");
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Fin=3 shows that all three frames of each AVI are taken.
    EXPECT_NE(run.output.find("Film AVI: cap2.avi   sortie: reg/cap2_   Debut=1  Fin=3\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(test::fileExists(dir.file("reg/cap2_3.bmp")));
}

// A pattern no video matches stops with its line.
TEST(FrameFormatsRun, APatternWithoutVideoIsRefused) {
    test::TempDir dir;
    test::writeText(dir.file("s.txt"), "Rem\nSourceser: *.ser, r\nQuitter:\n");
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    // An unmatched pattern stops the script with status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Erreur : aucun film ne correspond \x88 *.ser (script s.txt, ligne 2)\n"), std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace qv
