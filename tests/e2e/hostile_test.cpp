// Bad files, failing outputs and settings that would never end a search:
// each gets a clear message and a non-zero exit status, and never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "image/bmp.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The two-line ending every fatal stop is expected to print; the tests compare the tail of the
// console with an error message followed by this text, so nothing may come after it.
const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

// Writes `value` little-endian, lowest byte first: 0x07E0 at 58 puts E0 07 00 00 at 58..61. `at +
// 4` must not pass the string's size, since operator[] is unchecked.
void putU32(std::string& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
}

// A BMP header with the given fields followed by `dataBytes` zero bytes.
std::string header(std::int32_t width, std::int32_t height, std::size_t dataBytes, std::uint32_t offset = 54,
                   int bits = 24, std::uint32_t compression = 0) {
    // Every header field not set below stays zero. For example, header(10, 10, 160) gives a
    // 214-byte file.
    std::string file(54 + dataBytes, '\0');
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 10, offset);
    // A negative size keeps its two's-complement bytes through the cast, so height -4 is stored as
    // FC FF FF FF and reads back as -4.
    putU32(file, 18, static_cast<std::uint32_t>(width));
    putU32(file, 22, static_cast<std::uint32_t>(height));
    // Only the low byte of the bit count is written; the byte after it stays zero, which is enough
    // for 8, 16, 24 and 32.
    file[28] = static_cast<char>(bits);
    putU32(file, 30, compression);
    return file;
}

std::string bitFields(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // A 2 x 2, 32-bit file with compression 3. The 12 bytes at 54..65 hold the three masks, so the
    // pixel offset is 66, and the 16 bytes after them are 2 * 2 pixels of 4 bytes.
    std::string file = header(2, 2, 12 + 16, 66, 32, 3);
    putU32(file, 54, red);
    putU32(file, 58, green);
    putU32(file, 62, blue);
    return file;
}

// The signature and header chunk of a 2 x 2 PNG, and a little more.
std::string png() {
    // The length 33 is given because the literal holds zero bytes; built from the pointer alone,
    // the string would stop at the first of them.
    std::string file("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0\xfd\xd4\x9a\x73", 33);
    return file + std::string(40, '\0');
}

// One bad file per case: `what` labels a failed expectation, `bytes` is written as bad.bmp, and
// `message` is the text expected right after "Chargement du fichier bad.bmp", with no space
// between them.
struct HostileFile {
    const char* what;
    std::string bytes;
    std::string message;
};

std::vector<HostileFile> hostileFiles() {
    const std::string truncated = "Erreur : fichier BMP tronque, les lignes de l'image depassent la fin du fichier\n";
    const std::string badSize = "Erreur : dimensions d'image non supportees (largeur et hauteur doivent etre positives)\n";
    // In the first case each row of 10 pixels takes 30 bytes, padded to 32, so 10 rows need 320
    // bytes while the file holds 160. The two PNG messages start with a newline, unlike the BMP
    // ones.
    return {
        {"truncated rows", header(10, 10, 32 * 5), truncated},
        {"100000 x 100000 in a small file", header(100000, 100000, 1000), truncated},
        {"a pixel-data offset past the end", header(2, 2, 16, 4000000000u), truncated},
        {"zero width", header(0, 10, 100), badSize},
        {"negative height", header(4, -4, 100), badSize},
        {"shorter than its headers", std::string(20, 'B'),
         "Erreur : fichier BMP trop court, en-tete incomplet (20 octets)\n"},
        {"empty", "", "Erreur : fichier BMP trop court, en-tete incomplet (0 octets)\n"},
        {"compressed", header(2, 2, 16, 54, 8, 1), "Fichier BMP compresse: chargement impossible\n"},
        {"16 bits per pixel", header(2, 2, 16, 54, 16),
         "Erreur : mode d'image non supporte (seuls les BMP de 8, 24 et 32 bits sont lus)\n"},
        {"32-bit bit fields with 5-6-5 masks", bitFields(0xF800, 0x07E0, 0x001F),
         "Erreur : BMP 32 bits dont les masques de couleur ne sont pas des octets entiers\n"},
        // Told by its signature whatever its name, and refused by the PNG reader on the next line.
        {"a PNG whose header is followed by zeros", png(),
         "\nErreur : le fichier PNG bad.bmp est corrompu (la somme de controle d'un bloc est fausse)\n"},
        {"not a PNG after its signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, 'x'),
         "\nErreur : le fichier PNG bad.bmp est tronqu\x8E (un bloc d\x8E" "passe la fin du fichier ou IEND manque)\n"},
    };
}

class Hostile : public test::MoonFolder {
protected:
    void SetUp() override {
        MoonFolder::SetUp();
        // Every source job below reads good.bmp, and the shift lists checked below expect "-2 1 "
        // for each such job.
        save(frame(2, 1), "good.bmp");
    }
};

// Each hostile file is tried as the reference: status 1, the console ending with its message and
// the fatal text, and no shift list.
TEST_F(Hostile, BadReferenceFilesStopTheRunWithTheirMessage) {
    for (const HostileFile& bad : hostileFiles()) {
        test::writeText(dir_.file("bad.bmp"), bad.bytes);
        const test::ProgramRun result = run("Reference: bad.bmp\nSource: good.bmp r.bmp\n");
        EXPECT_EQ(result.status, 1) << bad.what;
        const std::string tail = "Chargement du fichier bad.bmp" + bad.message + kFatal;
        // Guards the substr below: if the console were shorter than the tail, the start position
        // would wrap around and substr would throw std::out_of_range.
        ASSERT_GE(result.output.size(), tail.size()) << bad.what;
        EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << bad.what;
        EXPECT_FALSE(test::fileExists(dir_.file("shift.lst"))) << bad.what;
    }
}

// The same files as the second of three sources: the run goes on, but ends with status 2 because
// one job was not done.
TEST_F(Hostile, ABadSourceIsSkippedLikeAMissingOneAndTheRunGoesOn) {
    for (const HostileFile& bad : hostileFiles()) {
        test::writeText(dir_.file("bad.bmp"), bad.bytes);
        const test::ProgramRun result =
            run("Reference: ref.bmp\nSource: good.bmp r1.bmp\nSource: bad.bmp r2.bmp\nSource: good.bmp r3.bmp\nQuitter:\n");
        EXPECT_EQ(result.status, 2) << bad.what;
        // Job 3's heading comes right after the separator that follows the message, so nothing
        // else is printed for job 2.
        EXPECT_NE(result.output.find("Traitement de l'image 2 (bad.bmp)\nChargement du fichier bad.bmp" + bad.message +
                                     "\n**************************************************\n"
                                     "Traitement de l'image 3 (good.bmp)\n"),
                  std::string::npos)
            << bad.what << result.output;
        EXPECT_NE(result.output.find("  - 1 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 2 (bad.bmp)\n"),
                  std::string::npos)
            << bad.what;
        // Two lines, one for each of sources 1 and 3; the skipped source adds none.
        EXPECT_EQ(test::readText(dir_.file("shift.lst")), "-2 1 \n-2 1 \n") << bad.what;
        EXPECT_TRUE(test::fileExists(dir_.file("r3.bmp")));
        EXPECT_FALSE(test::fileExists(dir_.file("r2.bmp")));
    }
}

TEST_F(Hostile, APathThatIsNotARegularFileIsRefusedAtOnce) {
    // A folder, a device that never ends and a pipe nobody writes to: none is
    // read (or waited on), as a picture or as the script.
    std::filesystem::create_directory(dir_.file("folder.bmp"));
    // The pipe is made before the loop so that all three of its uses find it; with no writer, any
    // read of it would wait.
    ASSERT_EQ(mkfifo(dir_.file("pipe.bmp").c_str(), 0600), 0);
    // Each path is tried three ways: as the reference (fatal, status 1), as a source (skipped,
    // status 2), and as the script itself.
    for (const std::string path : {"folder.bmp", "/dev/zero", "pipe.bmp"}) {
        const std::string notRegular = path + " n'est pas un fichier ordinaire (dossier, peripherique ou tube)\n";
        const std::string refused = notRegular + kFatal;
        const test::ProgramRun reference = run("Reference: " + path + "\n");
        EXPECT_EQ(reference.status, 1);
        // The path appears twice: once in the loading line and again inside the error that follows
        // it directly.
        EXPECT_NE(reference.output.find("Chargement du fichier " + path + "Erreur : " + refused), std::string::npos)
            << reference.output;
        // A source is skipped like any unreadable one: the run ends with its work not done.
        const test::ProgramRun source = run("Reference: ref.bmp\nSource: " + path + " r.bmp\n");
        EXPECT_EQ(source.status, 2);
        EXPECT_NE(source.output.find("Chargement du fichier " + path + "Erreur : " + notRegular), std::string::npos)
            << source.output;
        // Here the path is the program's argument in place of a script name, so the refusal comes
        // while reading the settings.
        const test::ProgramRun script = test::runProgram(dir_.path(), {path});
        EXPECT_EQ(script.status, 1);
        EXPECT_NE(script.output.find("Lecture des parametres\nErreur : " + refused), std::string::npos) << script.output;
    }
}

TEST_F(Hostile, APipeAsAResultIsAFailedOutputNotAHang) {
    // A result file that is a pipe no one reads must count as a failed save and end the run with
    // status 2, not block on opening.
    ASSERT_EQ(mkfifo(dir_.file("pipe.bmp").c_str(), 0600), 0);
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: good.bmp pipe.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("Sauvegarde d'une image pipe.bmp\nErreur : impossible d'ecrire le fichier pipe.bmp\n"),
              std::string::npos)
        << result.output;
}

TEST_F(Hostile, ValuesBeyondWhatThePicturesAllowAreRefusedRightAfterLoading) {
    // Grids of thousands of blocks on a 128 x 96 picture, windows wider than
    // it: refused after the reference is loaded, before any search.
    struct Case {
        const char* lines;
        const char* message;
    };
    const Case cases[] = {
        {"Bloc: 2, 1, -6000\n", "Erreur : grille de blocs plus grande que l'image (decalage maxi de bloc trop negatif)\n"},
        {"Bloc: 8, 5000, -5100\n", "Erreur : fen\x90tre de recherche des blocs plus grande que l'image\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun result = run(std::string("Reference: ref.bmp\nSource: good.bmp r.bmp\n") + c.lines);
        EXPECT_EQ(result.status, 1) << c.lines;
        // The refusal follows the reference's loading line directly, so these limits are checked
        // against the loaded picture before any source is taken up.
        EXPECT_NE(result.output.find("Chargement du fichier ref.bmp FIN\n" + std::string(c.message) + kFatal),
                  std::string::npos)
            << c.lines << result.output;
        EXPECT_FALSE(test::fileExists(dir_.file("shift.lst")));
    }
}

TEST_F(Hostile, OutputsThatCannotBeWrittenAreReportedAndTheOtherJobsGoOn) {
    // Folders that stand where the outputs should go: the folder "taken" exists
    // (so the checks before loading let it through) but each output name in it is a folder.
    for (const char* name : {"taken/r1.bmp", "taken/stackR.fit", "taken/stackV.fit", "taken/stackB.fit", "taken/stack.bmp"})
        std::filesystem::create_directories(dir_.file(name));
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: good.bmp taken/r1.bmp\nSource: good.bmp /dev/full\n"
            "Source: good.bmp r3.bmp\nCompositage: taken/stack.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("Sauvegarde d'une image taken/r1.bmp\nErreur : impossible d'ecrire le fichier "
                                 "taken/r1.bmp\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("Sauvegarde d'une image /dev/full\nErreur : impossible d'ecrire le fichier /dev/full\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("Sauvegarde d'une image r3.bmp FIN\n"), std::string::npos);
    EXPECT_NE(result.output.find("Erreur : impossible d'ecrire le fichier taken/stackR.fit\n"), std::string::npos);
    EXPECT_NE(result.output.find("Attention : 6 fichier(s) de sortie n'ont pas pu etre ecrits\n"
                                 "Fin de l'execution de Quorvanel\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(test::fileExists(dir_.file("r3.bmp")));
    // All three jobs are in the shift list, so a failed save does not undo a registration.
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "-2 1 \n-2 1 \n-2 1 \n");
    // The device must still be a character file afterwards, meaning the failed save neither
    // replaced it nor removed it.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(Hostile, AShiftListThatCannotBeWrittenIsReported) {
    // Through the link every write to the shift list fails; with two pictures registered, the
    // error must still appear once, and the results must still be written.
    std::filesystem::create_symlink("/dev/full", dir_.file("shift.lst"));
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: good.bmp r1.bmp\nSource: good.bmp r2.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    const std::string output = result.output;
    const std::size_t first = output.find("Erreur : ecriture impossible dans le fichier shift.lst\n");
    EXPECT_NE(first, std::string::npos) << output;
    // Searching again after the first match proves there is no second report.
    EXPECT_EQ(output.find("Erreur : ecriture impossible dans le fichier shift.lst\n", first + 1), std::string::npos);
    EXPECT_TRUE(test::fileExists(dir_.file("r2.bmp")));
}

TEST_F(Hostile, SettingsThatWouldNeverEndASearchAreRefusedBeforeAnyLoading) {
    struct Case {
        const char* lines;
        const char* message;
    };
    // 16777216 is 2^24, the largest bound under which a float holds every integer exactly; points,
    // shifts and widths beyond it are refused with their own message.
    const Case cases[] = {
        {"Translation: 10, -1\n", "Erreur : le pas de translation doit etre positif\n"},
        {"Angle: -2, 2, -0.1\n", "Erreur : la resolution angulaire doit etre positive\n"},
        {"Angle: 0, 0, -0.1\n", "Erreur : la resolution angulaire doit etre positive\n"},
        {"Angle: -2, 2, 1e-9\n", "Erreur : resolution angulaire trop fine pour l'intervalle d'angles\n"},
        {"Angle: -1e40, 2\n", "Erreur : angle ou resolution angulaire hors des valeurs possibles\n"},
        {"Angle: -3e7, 3e7\n", "Erreur : les angles doivent rester entre -360 et 360 degres\n"},
        {"Angle: 0, 361\n", "Erreur : les angles doivent rester entre -360 et 360 degres\n"},
        {"Bloc: 16, 4, 2, 0\n", "Erreur : le pas de decalage de bloc doit etre positif\n"},
        {"Bloc: 16, 4, 2, -0.5\n", "Erreur : le pas de decalage de bloc doit etre positif\n"},
        {"Bloc: 16, -1, 2, 1\n", "Erreur : la largeur de recherche des blocs doit etre positive ou nulle\n"},
        {"Bloc: 16, 4, 2, 1e-9\n", "Erreur : pas de decalage de bloc trop fin pour l'intervalle de decalage\n"},
        {"Bloc: 16, 4, 2, 0.0009\n", "Erreur : pas de decalage de bloc trop fin pour l'intervalle de decalage\n"},
        {"Angle: 0, 0, 0\n", "Erreur : resolution angulaire nulle\n"},
        {"Angle: -3, 3, 0\n", "Erreur : resolution angulaire nulle\n"},
        // Points, block sizes and shifts whose sums would leave an int or a float's exact range.
        {"Reference: ref.bmp 2147483647 2147483647\nAngle: -3, 3, 0.5\n",
         "Erreur : le point de l'image de reference doit rester entre -16777216 et 16777216\n"},
        {"Reference: ref.bmp 0 -16777217\n",
         "Erreur : le point de l'image de reference doit rester entre -16777216 et 16777216\n"},
        {"Source: good.bmp r2.bmp -2147483647 -2147483647\n",
         "Erreur : le point d'une image source doit rester entre -16777216 et 16777216\n"},
        {"Bloc: 1, 4, -2147483648\n", "Erreur : le decalage maxi de bloc doit rester entre -16777216 et 16777216\n"},
        {"Reference: ref.bmp 2147483647 -2147483647\nBloc: 1 4 -2147483648 225.7\n",
         "Erreur : le point de l'image de reference doit rester entre -16777216 et 16777216\n"},
        {"Bloc: 16, 2000000000, 2\n", "Erreur : la largeur de recherche des blocs ne doit pas depasser 16777216\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun result = run(std::string("Reference: ref.bmp\nSource: good.bmp r.bmp\n") + c.lines);
        EXPECT_EQ(result.status, 1) << c.lines;
        const std::string tail = std::string(c.message) + kFatal;
        ASSERT_GE(result.output.size(), tail.size()) << c.lines;
        EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << c.lines << result.output;
        // No "Chargement" at all proves the refusal came before the reference was read.
        EXPECT_EQ(result.output.find("Chargement"), std::string::npos) << c.lines;
    }
    // Large but finite ranges run: a block stage switched off ignores its step, a full turn
    // of angles is scanned, and a translation range far beyond the picture only costs its
    // overlapping shifts.
    const test::ProgramRun large = run("Reference: ref.bmp\nSource: ref.bmp r.bmp\nBloc: 0, -1, 2, 0\n"
                                       "Translation: 2000000000\nQuitter:\n");
    // The source is the reference itself, so the search must find a null shift even over a very
    // wide translation range.
    EXPECT_EQ(large.status, 0) << large.output;
    EXPECT_NE(large.output.find("\nDeltaX=0   DeltaY=0\n"), std::string::npos);
    // Angles from -360 to 360 in steps of 1 are the widest range accepted, and the run ends
    // normally.
    EXPECT_EQ(run("Reference: ref.bmp\nSource: good.bmp r.bmp\nAngle: -360, 360, 1\nQuitter:\n").status, 0);
}

TEST_F(Hostile, PathsAreFileNamesOnly) {
    // A path with shell characters is used as it stands, never interpreted.
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: good.bmp $(touch_pwned)`x`;r.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 0);
    // The file exists under its full name, characters and all, so the name was neither split at
    // ';' nor expanded.
    EXPECT_TRUE(test::fileExists(dir_.file("$(touch_pwned)`x`;r.bmp")));
}

}  // namespace
}  // namespace qv
