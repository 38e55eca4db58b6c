// Whole runs of the real program on AVI captures, compared with the same runs
// on the same frames as BMP files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "image/file_output.h"
#include "support/test_support.h"
#include "video/avi_reader.h"
#include "video/avi_writer.h"
#include "video/frame_loader.h"

namespace qv {
namespace {

// A reference and three frames at known shifts, 128 x 96, cut from a real picture.
std::vector<Image> capture() {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    std::vector<Image> frames;
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {5, -3}, {-7, 4}, {2, 9}})
        frames.push_back(test::cropImage(picture, 64 - dx, 48 - dy, 128, 96));
    return frames;
}

std::vector<ImageView> viewsOf(const std::vector<Image>& frames) {
    std::vector<ImageView> views;
    for (const Image& frame : frames) views.push_back(frame.view());
    return views;
}

test::ProgramRun runIn(const test::TempDir& dir, const std::string& script) {
    test::writeText(dir.file("s.txt"), script);
    test::ProgramRun result = test::runProgram(dir.path(), {"s.txt"});
    EXPECT_EQ(result.errors, "");
    result.output = test::maskDurations(result.output);
    return result;
}

const char* const kSettings = "Translation: 16\nOptiTranslation: 2\nCompositage: pile.bmp\nQuitter:\n";

// Grey through OpenDML, colour through the old index and a capture that
// never wrote its index: each runs like its frames as BMP files and finds
// the shifts the frames were cut at.
TEST(AviRun, ACaptureRegistersAndStacksLikeItsBmpFrames) {
    const std::vector<Image> colour = capture();
    struct Kind {
        AviPixels pixels;
        AviIndexKind index;
    };
    for (const Kind kind : {Kind{AviPixels::Grey8, AviIndexKind::OpenDml}, Kind{AviPixels::Bgr24, AviIndexKind::Old},
                            Kind{AviPixels::Bgrx32, AviIndexKind::Walked}}) {
        SCOPED_TRACE(static_cast<int>(kind.pixels));
        AviLayout layout;
        layout.pixels = kind.pixels;
        layout.index = kind.index;
        test::TempDir bmpRun, aviRun;
        ASSERT_TRUE(writeWholeFile(aviRun.file("cap.avi"), encodeAvi(layout, viewsOf(colour))));
        for (int n = 1; n <= 4; ++n) {
            Image frame;
            FrameReader reader;
            ASSERT_EQ(reader.load(aviRun.file("cap.avi"), FrameFormat::Avi, n, frame, nullptr, false), FrameLoad::Loaded);
            test::saveFixture(frame, bmpRun.file("f" + std::to_string(n) + ".bmp"));
        }
        const test::ProgramRun bmp = runIn(bmpRun, std::string("Reference: f1.bmp\nSourcesbmp: f, r, 2, 4\n") + kSettings);
        ASSERT_EQ(bmp.status, 0) << bmp.output;
        const test::ProgramRun avi =
            runIn(aviRun, std::string("Referenceavi: cap.avi, 1\nSourceavi: cap.avi, r, 2, 4\n") + kSettings);
        ASSERT_EQ(avi.status, 0) << avi.output;
        EXPECT_NE(avi.output.find("Film AVI: cap.avi   sortie: r   Debut=2  Fin=4\n"), std::string::npos) << avi.output;
        EXPECT_NE(avi.output.find("Traitement de l'image 1 (cap.avi, image 2)\nChargement du fichier cap.avi, image 2 FIN\n"),
                  std::string::npos)
            << avi.output;
        for (const char* output : {"shift.lst", "r2.bmp", "r4.bmp", "pile.bmp"})
            EXPECT_EQ(test::readText(aviRun.file(output)), test::readText(bmpRun.file(output))) << output;
        EXPECT_EQ(test::readText(aviRun.file("shift.lst")), "-5 -3 \n7 4 \n-2 9 \n");
    }
}

// With Selection and no reference the sharpest AVI frame is the reference;
// a frame the file does not hold is work not done.
TEST(AviRun, SelectionTakesItsReferenceFromTheVideoAndAMissingFrameIsNamed) {
    test::TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("cap.avi"), encodeAvi(AviLayout{}, viewsOf(capture()))));
    const test::ProgramRun run = runIn(dir, std::string("Sourceavi: cap.avi, r, 1, 5\nSelection: 100\n") + kSettings);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("Reference automatique : image "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Image 5 (cap.avi, image 5) illisible"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  - 1 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 5 (cap.avi, image 5)\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(test::fileExists(dir.file("r4.bmp")));
}

TEST(AviRun, APipeIsRefusedAtOnce) {
    // A pipe nobody writes to is neither waited on nor read, as the reference
    // or as a source.
    test::TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("cap.avi"), encodeAvi(AviLayout{}, viewsOf(capture()))));
    ASSERT_EQ(mkfifo(dir.file("pipe.avi").c_str(), 0600), 0);
    const std::string refused = "Erreur : pipe.avi n'est pas un fichier ordinaire\n";
    for (const auto& [script, status] :
         {std::pair<std::string, int>{"Referenceavi: pipe.avi, 1\nSourceavi: cap.avi, r, 2, 2\nQuitter:\n", 1},
          std::pair<std::string, int>{"Referenceavi: cap.avi, 1\nSourceavi: pipe.avi, r, 1, 1\nQuitter:\n", 1}}) {
        test::writeText(dir.file("s.txt"), script);
        const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"}, "", QUORVANEL_BINARY, 30);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.status, status) << script;
        EXPECT_NE(run.output.find(refused), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace qv
