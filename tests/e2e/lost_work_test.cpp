// Mistakes that would cost a night's work, tried on the real program: a
// good stack is never replaced by an empty one, every cause is said before
// anything is loaded, and a run driven by another program never waits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "image/file_output.h"
#include "support/test_support.h"
#include "video/avi_writer.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

using test::fileExists;
using test::readText;

const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

class LostWork : public test::MoonFolder {
protected:
    // A mono 8-bit SER of frames at these shifts.
    std::vector<std::uint8_t> serOf(const std::vector<std::pair<int, int>>& shifts) const {
        std::vector<Image> frames;
        for (const auto& [dx, dy] : shifts) frames.push_back(frame(dx, dy));
        std::vector<ImageView> views;
        for (const Image& picture : frames) views.push_back(picture.view());
        return encodeSer(SerColour::Mono, 8, views);
    }
    void saveBytes(const std::vector<std::uint8_t>& bytes, const std::string& name) const {
        ASSERT_TRUE(writeWholeFile(file(name), bytes));
    }
};

// A mistyped source gives a composite without any frame: the stack of the
// earlier run stays, every file of it, and the summary says so.
TEST_F(LostWork, AnEmptyCompositeNeverReplacesAnEarlierStack) {
    save(frame(3, -2), "jup1.bmp");
    save(frame(-4, 1), "jup2.bmp");
    const std::string outputs = "Translation: 6\nCompositage: pile.bmp\nCompositage16: pile16\nQuitter:\n";
    ASSERT_EQ(run("Reference: ref.bmp\nSourcesbmp: jup, r, 1, 2\n" + outputs).status, 0);
    const char* const files[] = {"pile.bmp",   "pileR.fit",  "pileV.fit", "pileB.fit",
                                 "pile16.fit", "pile16.tif", "pile16.png"};
    std::vector<std::string> good;
    for (const char* name : files) good.push_back(readText(file(name)));

    const test::ProgramRun typo = run("Reference: ref.bmp\nSourcesbmp: jupp, r, 1, 2\n" + outputs);
    EXPECT_EQ(typo.status, 2);
    for (std::size_t i = 0; i < good.size(); ++i) EXPECT_EQ(readText(file(files[i])), good[i]) << files[i];
    EXPECT_NE(typo.output.find("Attention : aucune image compositee, le fichier pile.bmp deja present est garde tel quel\n"),
              std::string::npos)
        << typo.output;
    EXPECT_NE(typo.output.find("  - aucune image n'a ete ajoutee \x88 l'image compositee : 7 fichier(s) deja present(s) "
                               "garde(s) tel(s) quel(s) : pileR.fit, pileV.fit, pileB.fit, pile.bmp, pile16.fit, "
                               "pile16.tif, pile16.png\n"),
              std::string::npos)
        << typo.output;
    // Where no file is there, the empty composite is written as before.
    const test::ProgramRun fresh = run("Reference: ref.bmp\nSourcesbmp: jupp, r, 1, 2\nCompositage: neuf.bmp\nQuitter:\n");
    EXPECT_EQ(fresh.status, 2);
    EXPECT_TRUE(fileExists(file("neuf.bmp")));
    EXPECT_NE(fresh.output.find("aucune image n'a ete ajoutee \x88 l'image compositee, qui est noire\n"),
              std::string::npos);
}

// Every mistake of the script is listed at once, before anything is read or
// written: a word a letter away from a command, a bad value, a video that
// is not there.
TEST_F(LostWork, EveryRefusalIsListedBeforeLoading) {
    save(frame(1, 1), "a.bmp");
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nTranslaton: 12\nResultats: Peut-etre\nSelection: 120\n"
            "Sourcser: jup.ser, r, 1, 3\nSourceser: gone.ser, g, 1, 2\nFrobnicate: 2\nQuitter:\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("*********** Commande inconnue ligne 3 : \"Translaton\"\n"), std::string::npos);
    EXPECT_NE(result.output.find("*********** Commande inconnue ligne 8 : \"Frobnicate\"\n"
                                 "Erreur : commande inconnue \"Translaton\", vouliez-vous dire \"Translation\" ? Ligne 3\n"
                                 "Erreur : la commande Resultats attend Oui ou Non. Ligne 4\n"
                                 "Erreur : commande inconnue \"Sourcser\", vouliez-vous dire \"Sourceser\" ? Ligne 6\n"
                                 "Erreur : Selection attend un pourcentage entier de 1 \x88 100 (lu : \"120\")\n"
                                 "Erreur : le fichier gone.ser n'existe pas\n" +
                                 kFatal),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Chargement"), std::string::npos);
    EXPECT_FALSE(fileExists(file("shift.lst")));
    EXPECT_FALSE(fileExists(file("ra.bmp")));
}

// A video its reader refuses whole is named once, plainly, before the
// selection pass would have ranked all its frames last.
TEST_F(LostWork, AVideoRefusedWholeIsNamedBeforeTheSelection) {
    AviLayout layout;
    layout.pixels = AviPixels::Bgr24;
    const Image frames[] = {frame(0, 0), frame(2, 1), frame(-1, 3)};
    std::vector<std::uint8_t> avi = encodeAvi(layout, {frames[0].view(), frames[1].view(), frames[2].view()});
    const char strf[] = "strf";
    const std::size_t format = static_cast<std::size_t>(std::search(avi.begin(), avi.end(), strf, strf + 4) - avi.begin()) + 8;
    std::copy_n("MJPG", 4, avi.begin() + static_cast<std::ptrdiff_t>(format + 16));
    saveBytes(avi, "cam.avi");
    // Frames of 8-bit samples under a header that says 16 bits, with their dates.
    std::vector<std::uint8_t> ser = serOf({{0, 0}, {2, 1}, {-1, 3}, {1, 1}});
    ser[34] = 16;
    saveBytes(ser, "jup.ser");
    const test::ProgramRun result =
        run("Sourceavi: cam.avi, r, 1, 3\nSourceser: jup.ser, s, 1, 4\nSelection: 50\nTranslation: 6\nQuitter:\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Erreur : vid\x8Eo AVI compress\x8E" "e (codec MJPG)"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Erreur : fichier SER incoh\x8Erent : jup.ser a "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("illisible"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Mesure de la nettet"), std::string::npos) << result.output;
}

// A capture cut short: the percentage is of the frames it holds, and the
// selection says why each missing frame is left out.
TEST_F(LostWork, SelectionTakesItsShareOfTheReadableFrames) {
    std::vector<std::uint8_t> ser = serOf({{0, 0}, {2, 1}, {-1, 3}, {1, 1}, {3, 0}, {0, 2}, {-2, -2}, {1, -3}});
    const int announced = 20;  // the header's count: twelve frames never reached the file
    for (int i = 0; i < 4; ++i) ser[38 + i] = static_cast<std::uint8_t>(announced >> (8 * i));
    saveBytes(ser, "cut.ser");
    const test::ProgramRun result =
        run("Referenceser: cut.ser, 1\nSourceser: cut.ser, r, 1, 20\nSelection: 25\nTranslation: 6\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("Selection : 2 image(s) gardee(s) sur 20\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Image 9 (cut.ser, image 9) illisible (pas d'image 9 dans le fichier cut.ser, "
                                 "tronqu\x8E apr\x8Es l'image 8) : classee derniere, non retenue\n"),
              std::string::npos)
        << result.output;
}

// Shifts on the limit of the range are summed up with what to do; the run
// did all it was asked, so its status stays 0.
TEST_F(LostWork, ShiftsOnTheTranslationLimitAreSummedUp) {
    // Translation: 5 searches the shifts within 10 pixels of the first, coarse guess.
    save(frame(1, 1), "f1.bmp");
    save(frame(-2, -13), "f2.bmp");
    const test::ProgramRun result = run("Reference: ref.bmp\nSourcesbmp: f, r, 1, 2\nTranslation: 5\nQuitter:\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Temps pour l'ensemble du calcul: # secondes\n"
                                 "Attention : 1 image(s) ont leur decalage sur la limite de Translation (image(s) 2) : "
                                 "ce decalage n'est pas sur, elargissez Translation\n"
                                 "Fin de l'execution de Quorvanel\n"),
              std::string::npos)
        << result.output;
}

// Started by another program with its script, and a standard input that
// stays open and says nothing: a fatal stop ends the run at once.
TEST_F(LostWork, AFatalStopDoesNotWaitOnAnOpenPipe) {
    ASSERT_EQ(mkfifo(file("input").c_str(), 0600), 0);
    test::writeText(file("s.txt"), "Reference: nowhere.bmp\nQuitter:\n");
    // "<>" opens the pipe for reading and writing: it never ends.
    const test::ProgramRun result = test::runProgram(dir_.path(), {"-c", "exec \"$0\" s.txt <> input", QUORVANEL_BINARY},
                                                     "", "/bin/sh", 60);
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(result.output.find(kFatal), std::string::npos);
}

// A mono capture gives a mono 16-bit composite: one FITS plane, a grey TIFF.
// Picture files keep the three colours of the documented composite.
TEST_F(LostWork, AMonoCaptureGivesAMono16BitComposite) {
    saveBytes(serOf({{0, 0}, {2, 1}, {-1, 3}}), "mono.ser");
    ASSERT_EQ(run("Referenceser: mono.ser, 1\nSourceser: mono.ser, r, 2, 3\nTranslation: 6\nResultats: Non\n"
                  "Compositage16: pile16\nQuitter:\n")
                  .status,
              0);
    const std::string fits = readText(file("pile16.fit"));
    std::string naxis = "NAXIS   =                    2 / one grey plane";
    naxis.resize(80, ' ');
    EXPECT_EQ(fits.substr(160, 80), naxis);
    EXPECT_EQ(fits.find("NAXIS3"), std::string::npos);
    EXPECT_EQ(fits.size(), (2880 + 128 * 96 * 2 + 2879) / 2880 * 2880);
    const std::string tiff = readText(file("pile16.tif"));
    EXPECT_NE(tiff.find(std::string("\x15\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10)), std::string::npos);  // SamplesPerPixel 1
    save(frame(2, 1), "c.bmp");
    ASSERT_EQ(run("Reference: ref.bmp\nSource: c.bmp rc.bmp\nTranslation: 6\nCompositage16: couleur\nQuitter:\n").status,
              0);
    EXPECT_NE(readText(file("couleur.fit")).find("NAXIS3"), std::string::npos);
}

// "Recadrage: Oui" keeps the part of the frame every stacked frame covers.
TEST_F(LostWork, TheCompositesAreCroppedToTheAreaEveryFrameCovers) {
    save(frame(3, -2), "f1.bmp");
    save(frame(-4, 1), "f2.bmp");
    const std::string frames = "Reference: ref.bmp\nSourcesbmp: f, r, 1, 2\nTranslation: 6\n";
    const test::ProgramRun cropped = run(frames + "Compositage: pile.bmp\nCompositage16: pile16\nRecadrage: Oui\nQuitter:\n");
    ASSERT_EQ(cropped.status, 0) << cropped.output;
    EXPECT_NE(cropped.output.find("Recadrage des images compositees : 121x93 pixels a partir de (4, 2)\n"),
              std::string::npos)
        << cropped.output;
    const Image pile = test::loadBmpFile(file("pile.bmp"));
    EXPECT_EQ(pile.width, 121);
    EXPECT_EQ(pile.height, 93);
    // The same pixels as the whole composite has there.
    ASSERT_EQ(run(frames + "Compositage: whole.bmp\nQuitter:\n").status, 0);
    const Image whole = test::loadBmpFile(file("whole.bmp"));
    for (int y = 0; y < pile.height; ++y)
        for (int x = 0; x < pile.width; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(pile.pixel(x, y)[c], whole.pixel(x + 4, y + 2)[c]) << x << "," << y;
    EXPECT_NE(readText(file("pile16.fit")).find("NAXIS1  =                  121"), std::string::npos);
}

// The simulator makes the folder it is told to write into.
TEST_F(LostWork, TheSimulatorCreatesItsFolder) {
    const test::ProgramRun made =
        test::runProgram(dir_.path(), {"--source", "ref.bmp", "--out", "new/capture", "--frames", "2", "--size", "64x48"},
                         "", QUORVANEL_SIMULATOR);
    EXPECT_EQ(made.status, 0) << made.errors;
    EXPECT_TRUE(fileExists(file("new/capture/frame2.bmp")));
    const test::ProgramRun help = test::runProgram(dir_.path(), {"--help"}, "", QUORVANEL_SIMULATOR);
    EXPECT_NE(help.output.find("defaults: --frames 8, --seed 1, --size 320x240"), std::string::npos) << help.output;
}

}  // namespace
}  // namespace qv
