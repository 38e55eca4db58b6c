// The real program on real files in a temporary folder: console bytes, exit
// status and the files it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "image/bmp.h"
#include "image/file_output.h"
#include "support/test_support.h"

namespace qv {
namespace {

using test::fileExists;
using test::readText;

// Printed at the start of every script's run, before anything is read; the tests compare the
// console byte for byte, so any change to the program's banner must be made here too.
const std::string kBanner =
    "**************************************\n"
    "****        Quorvanel v2.1        ****\n"
    "****         Brevantoli           ****\n"
    "****        24 Avril 2002         ****\n"
    "**************************************\n"
    "\n";
// Printed after each error that stops a script; in every case shown here the run then ends with
// status 1.
const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";
// Fifty dashes: the length of the progress bar, whose asterisk marks are printed on the line below
// it.
const std::string kRuler = "--------------------------------------------------\n";
const std::string kStars = "**************************************************\n";

// Expected console up to the first echoed directive: banner, the parameter reading line, the
// script's name, then three newlines.
std::string scriptHead(const std::string& script) {
    return kBanner + "Lecture des parametres\n\nFichier de script : " + script + "\n\n\n";
}

// Job numbers count from 1 in script order and include sources that fail to load, so the job after
// a missing one keeps its own number.
std::string jobHeading(int number, const std::string& source) {
    return "\n" + kStars + "Traitement de l'image " + std::to_string(number) + " (" + source + ")\n";
}

// Durations appear as '#' because run() masks them; `wait` adds the closing prompt that is printed
// when the script has no Quitter: line.
std::string ending(bool wait = false) {
    return "\nTemps pour l'ensemble du calcul: # secondes\nFin de l'execution de Quorvanel\n" +
           std::string(wait ? "Appuyez sur entree pour quitter\n" : "");
}

// A folder holding a reference and frames whose content lies at known shifts.
class RunFolder : public test::MoonFolder {
protected:
    // The default name matches run()'s default argument, so a test can write a script and run it
    // without naming it twice.
    void script(const std::string& text, const std::string& name = "s.txt") const {
        test::writeText(dir_.file(name), text);
    }
    // The program with `arguments` and `input` (the script written before).
    test::ProgramRun run(const std::vector<std::string>& arguments = {"s.txt"}, const std::string& input = "") const {
        // The program runs in the fixture's folder, so the script's relative names and outputs
        // such as shift.lst are found there.
        test::ProgramRun result = test::runProgram(dir_.path(), arguments, input);
        // Any text on the error stream fails the test, even when the exit status is meant to be
        // nonzero.
        EXPECT_EQ(result.errors, "");
        // Masking the timings here lets every expected string use '#' in place of a duration.
        result.output = test::maskDurations(result.output);
        return result;
    }
};

// Two whole-pixel shifts run through the translation search, checked against the full console,
// shift.lst and the registered pixels.
TEST_F(RunFolder, TranslationJobsByteForByte) {
    save(frame(5, -3), "a.bmp");
    save(frame(-11, 14), "b.bmp");
    // Rem lines echo nothing, and the comma between source and result file is accepted with a
    // space on either side ("a.bmp, ra.bmp", "b.bmp ,rb.bmp").
    script("Rem: two frames\nReference: ref.bmp\nSource: a.bmp, ra.bmp\nSource: b.bmp ,rb.bmp\nTranslation: 16\nQuitter:\n");
    const test::ProgramRun result = run();
    EXPECT_EQ(result.status, 0);
    // One job's expected block: heading, loading, translation search bar, global adjustment bar,
    // the deltas, its time and the save of the result file.
    auto job = [](int number, const std::string& source, const std::string& resultFile, int dx, int dy) {
        return jobHeading(number, source) + "Chargement du fichier " + source + " FIN\n" +
               "Recherche de la meilleure translation : \n" + kRuler + "(Temps Phase1 : #)\n" +
               "Ajustement global : \n" + kRuler + "\nDeltaX=" + std::to_string(dx) + "   DeltaY=" + std::to_string(dy) +
               "\n" + "Temps total de calcul pour l'image: # secondes\n" + "Sauvegarde d'une image " + resultFile +
               " FIN\n";
    };
    // All directives are echoed before the reference is loaded once; only then do the jobs run, in
    // script order.
    EXPECT_EQ(result.output, scriptHead("s.txt") + "Image de reference: ref.bmp\n" +
                                 "Image source: a.bmp Fichier resultat: ra.bmp\n" +
                                 "Image source: b.bmp Fichier resultat: rb.bmp\n" + "Decalage global maximum=16  \n" +
                                 "Chargement du fichier ref.bmp FIN\n" + job(1, "a.bmp", "ra.bmp", 5, -3) +
                                 job(2, "b.bmp", "rb.bmp", -11, 14) + ending());
    // One line per job: the negated DeltaX, then DeltaY, each followed by a space; frame(5, -3)
    // gives "-5 -3 " and frame(-11, 14) gives "11 14 ".
    EXPECT_EQ(readText(file("shift.lst")), "-5 -3 \n11 14 \n");
    // The registered frame holds the reference's content where it has data, and zeros elsewhere.
    const Image reference = test::loadBmpFile(file("ref.bmp"));
    // The registered frame has the reference's size, not the source's, whatever its shift.
    const Image registered = test::loadBmpFile(file("ra.bmp"));
    ASSERT_EQ(registered.width, 128);
    ASSERT_EQ(registered.height, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            // With the shift (5, -3), column 123 is already uncovered (123 + 5 = 128), and so are
            // rows 0 to 2.
            const bool covered = x + 5 < 128 && y - 3 >= 0;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(registered.pixel(x, y)[c], covered ? reference.pixel(x, y)[c] : 0) << x << "," << y;
        }
}

// A job's point is compared with the reference's point: x0 69 against 64 gives DeltaX -5, while
// the missing y0 takes 40 and gives DeltaY 0, although the frame itself is unshifted.
TEST_F(RunFolder, AJobPointWithoutY0TakesTheReferencesY0) {
    save(frame(0, 0), "a.bmp");
    script("Reference: ref.bmp 64 40\nSource: a.bmp ra.bmp 69\nQuitter:\n");
    const test::ProgramRun result = run();
    EXPECT_NE(result.output.find("\nDeltaX=-5   DeltaY=0\n"), std::string::npos) << result.output;
}

// A missing source in the middle of a stack: the run goes on with the next job, and the composite
// still counts the missing job.
TEST_F(RunFolder, StackingWithAMissingJob) {
    save(frame(2, 1), "a.bmp");
    save(frame(-3, 2), "b.bmp");
    script("Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: gone.bmp rg.bmp\nSource: b.bmp rb.bmp\n"
           "Compositage: pile.bmp\nQuitter:\n");
    const test::ProgramRun result = run();
    // A source that could not be read is work not done: it is summed up at the end, status 2.
    EXPECT_EQ(result.status, 2);
    // A failed load prints its error right after the file name, with no space and no FIN, and the
    // next job's heading follows at once.
    EXPECT_NE(result.output.find(jobHeading(2, "gone.bmp") +
                                 "Chargement du fichier gone.bmpErreur : impossible d'ouvrir l'image gone.bmp\n" +
                                 jobHeading(3, "b.bmp")),
              std::string::npos);
    EXPECT_NE(result.output.find("Sauvegarde de l'image compositee : pile.bmp\nSauvegarde d'une image pile.bmp FIN\n"
                                 "\nTemps pour l'ensemble du calcul: # secondes\n"
                                 "Attention : une partie du travail demande n'a pas ete faite :\n"
                                 "  - 1 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 2 (gone.bmp)\n"
                                 "    (elles comptent dans la moyenne de l'image compositee, qui en est plus sombre)\n"
                                 "Fin de l'execution de Quorvanel\n"),
              std::string::npos)
        << result.output;
    // Only jobs that loaded write a line, so job 2 leaves no gap: "-2 1" comes from frame(2, 1)
    // and "3 2" from frame(-3, 2).
    EXPECT_EQ(readText(file("shift.lst")), "-2 1 \n3 2 \n");
    // A source that was never read produces no registered file.
    EXPECT_FALSE(fileExists(file("rg.bmp")));
    // Two registered frames over three jobs: where both cover, the composite is 2/3 of the reference.
    const Image reference = test::loadBmpFile(file("ref.bmp"));
    const Image composite = test::loadBmpFile(file("pile.bmp"));
    // Integer truncation: a reference value of 200 gives 400 / 3 = 133.
    EXPECT_EQ(composite.pixel(60, 50)[1], reference.pixel(60, 50)[1] * 2 / 3);
    const std::string red = readText(file("pileR.fit"));
    // Each colour of the composite is also written as its own plane, named from the composite's
    // base name plus R, V or B.
    ASSERT_EQ(red.size(), 2880u * 10);  // 2880 + 128 * 96 * 2 = 27456, filled to 28800
    EXPECT_NE(red.find("MIPS-HI =                  768"), std::string::npos);
    // The V and B planes are written beside the R plane.
    for (const char* name : {"pileV.fit", "pileB.fit"}) EXPECT_TRUE(fileExists(file(name)));
}

TEST_F(RunFolder, RotationRangeRegistersAndLogs) {
    save(frame(4, -2), "a.bmp");
    // The rotation range is given as three numbers after the word Angle.
    script("Reference: ref.bmp\nSource: a.bmp ra.bmp\nTranslation: 6\nAngle: -1, 1, 0.5\nQuitter:\n");
    const test::ProgramRun result = run();
    EXPECT_EQ(result.status, 0);
    // Angles -1, 0, 1 degrees: marks to 1, 9 and 17; a bracket of 2 x 1 degree down to 0.25 takes 6 steps.
    EXPECT_NE(result.output.find("Ajustement global : \n" + kRuler + std::string(17, '*') + std::string(18, '*') +
                                 "\ntheta="),
              std::string::npos)
        << result.output;
    // With a rotation range, the deltas come after two spaces on the angle's line instead of after
    // a newline.
    EXPECT_NE(result.output.find("  DeltaX=4   DeltaY=-2\n"), std::string::npos) << result.output;
    // shift.lst keeps the same form as without rotation: negated DeltaX, then DeltaY.
    EXPECT_EQ(readText(file("shift.lst")), "-4 -2 \n");
}

// A block stage after the global match: checks the block grid size, the length of its progress bar
// and that the warp leaves the pixels unchanged.
TEST_F(RunFolder, BlockStageOnEveryJob) {
    save(frame(3, 3), "a.bmp");
    script("Reference: ref.bmp\nSource: a.bmp ra.bmp\nBloc: 16, 6, 2, 1\nQuitter:\n");
    const test::ProgramRun result = run();
    EXPECT_EQ(result.status, 0);
    // 128 wide: columns from 9 below 117 every 16 -> 7; 96 high: rows from 9 below 85 -> 5;
    // the bar ends with 6 * 50 / 7 + 1 = 43 marks.
    EXPECT_NE(result.output.find("\nDeltaX=3   DeltaY=3\nAjustage par blocs\nCalcul du meilleur ajustage (7 blocs en "
                                 "largeur 5 blocs en hauteur)\n" +
                                 kRuler + std::string(43, '*') + "\nDeformation de l'image\nTemps total de calcul"),
              std::string::npos)
        << result.output;
    // An exact global match leaves every block at (0, 0): the warp is a copy.
    EXPECT_EQ(test::loadBmpFile(file("ra.bmp")).pixel(50, 50)[0], test::loadBmpFile(file("ref.bmp")).pixel(50, 50)[0]);
}

// With no arguments the program reads a fixed default script name; the "\n" input answers the
// prompt shown after the fatal error.
TEST_F(RunFolder, StartWithoutArgumentsReadsTheDefaultScriptAndWaits) {
    const test::ProgramRun missing = run({}, "\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, kBanner + "Lecture des parametres\nImpossible d'ouvrir le fichier ScriptQuorvanel2.txt\n" + kFatal);

    // A script with only a reference and no Quitter: line still ends with status 0 and an empty
    // shift.lst, even with no input to answer the closing prompt.
    script("Reference: ref.bmp\n", "ScriptQuorvanel2.txt");
    const test::ProgramRun waiting = run({}, "");
    EXPECT_EQ(waiting.status, 0);
    EXPECT_EQ(waiting.output, scriptHead("ScriptQuorvanel2.txt") + "Image de reference: ref.bmp\n" +
                                  "Chargement du fichier ref.bmp FIN\n" + ending(true));
    // shift.lst is created once the reference has loaded, even with no jobs; runs that stop
    // earlier leave none.
    EXPECT_EQ(readText(file("shift.lst")), "");

    // Adding Quitter: removes the closing prompt.
    script("Reference: ref.bmp\nQuitter:\n", "ScriptQuorvanel2.txt");
    EXPECT_EQ(run({}, "").output.find("Appuyez"), std::string::npos);
}

// Several scripts run one after the other, each as if alone; a missing one
// stops its own run only, and the worst status is the program's.
TEST_F(RunFolder, EveryScriptOfTheCommandLineRunsInTurn) {
    // other.txt is never written, so the second of the three scripts fails to open.
    script("Reference: ref.bmp\n");
    script("Reference: ref.bmp\nQuitter:\n", "third.txt");
    const test::ProgramRun result = run({"s.txt", "other.txt", "third.txt"});
    // The worst status among the scripts wins: one script failing with 1 beside two that end with
    // 0 gives 1.
    EXPECT_EQ(result.status, 1);
    const std::string alone = "Image de reference: ref.bmp\nChargement du fichier ref.bmp FIN\n" + ending();
    // Each script's output is preceded by a "=== Script name ===" line, and a summary of every
    // script's outcome follows the last one.
    EXPECT_EQ(result.output, "\n=== Script s.txt ===\n" + scriptHead("s.txt") + alone +
                                 "\n=== Script other.txt ===\n" + kBanner +
                                 "Lecture des parametres\nImpossible d'ouvrir le fichier other.txt\n" + kFatal +
                                 "\n=== Script third.txt ===\n" + scriptHead("third.txt") + alone +
                                 "\nBilan des 3 traitements :\n  s.txt : termin\x8E\n"
                                 "  other.txt : arr\x90t\x8E sur une erreur (statut 1)\n  third.txt : termin\x8E\n");
}

TEST_F(RunFolder, NoReferenceOrAnUnreadableOneStopsTheRun) {
    // A Rem line without a colon and a blank line are both accepted and print nothing.
    script("Rem nothing\n\nSource: a.bmp b.bmp\n");
    const test::ProgramRun none = run();
    EXPECT_EQ(none.status, 1);
    // The source line is still echoed; the missing reference is reported only once all the
    // directives have been read.
    EXPECT_EQ(none.output, scriptHead("s.txt") + "Image source: a.bmp Fichier resultat: b.bmp\n" +
                               "Erreur : pas d'image de reference\n" + kFatal);
    // A run that stops before the reference loads writes no shift.lst.
    EXPECT_FALSE(fileExists(file("shift.lst")));

    script("Reference: nowhere.bmp\n");
    const test::ProgramRun unreadable = run();
    EXPECT_EQ(unreadable.status, 1);
    // The loading error is appended to the loading line with no space or newline, the same as for
    // a source.
    EXPECT_EQ(unreadable.output, scriptHead("s.txt") + "Image de reference: nowhere.bmp\n" +
                                     "Chargement du fichier nowhere.bmpErreur : impossible d'ouvrir l'image nowhere.bmp\n" +
                                     kFatal);
    EXPECT_FALSE(fileExists(file("shift.lst")));
}

TEST_F(RunFolder, CompositeWithoutJobsWritesZeros) {
    // A composite name without an extension still gives empty.bmp and emptyV.fit, so the base name
    // is used as is.
    script("Reference: ref.bmp\nCompositage: empty\nQuitter:\n");
    const test::ProgramRun result = run();
    // A composite with nothing in it is pointed out at the end, status 2.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("  - aucune image n'a ete ajoutee \x88 l'image compositee, qui est noire\n"),
              std::string::npos);
    const std::string plane = readText(file("emptyV.fit"));
    // The planes start with a 2880-byte header; from there on, every byte must be zero.
    EXPECT_NE(plane.find("MIPS-HI =                    0"), std::string::npos);
    EXPECT_EQ(plane.find_first_not_of('\0', 2880), std::string::npos);
    EXPECT_EQ(test::loadBmpFile(file("empty.bmp")).pixel(3, 3)[2], 0);

    // The 16-bit composite asked for alone is pointed out the same way.
    std::remove(file("shift.lst").c_str());
    // The 16-bit composite alone, with no 8-bit composite, is tested separately.
    script("Reference: ref.bmp\nCompositage16: empty16\nQuitter:\n");
    const test::ProgramRun alone = run();
    EXPECT_EQ(alone.status, 2) << alone.output;
    EXPECT_NE(alone.output.find("  - aucune image n'a ete ajoutee \x88 l'image compositee, qui est noire\n"),
              std::string::npos)
        << alone.output;
}

}  // namespace
}  // namespace qv
