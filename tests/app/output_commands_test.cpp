// The commands that choose what a run writes: Dimension's two modes,
// Resultats, Compositage16 and Tableau, their echo, their settings and their
// refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/output_commands.h"
#include "app/run_plan.h"
#include "app/script_reader.h"
#include "support/test_support.h"

namespace qv {
namespace {

const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

using Interpreted = test::InterpretedScript;
// The script as a run with a reference would read and plan it.
void planWithReference(Console& console, const RunSettings& settings) {
    // This is a copy because the caller's settings are const. Adding a reference keeps the
    // reference-missing problem out of the plan, so only the output commands' own problems reach
    // enforcePlan.
    RunSettings withReference = settings;
    withReference.referencePath = "ref.bmp";
    enforcePlan(console, planRun(withReference));
}
// The script is read first and then planned through the hook above. Folder checks therefore run
// only after every line has been read.
Interpreted interpret(const std::string& script) { return test::interpretScriptText(script, planWithReference); }

// The cases make OutputSettings{} equal to what Dimension Libre, Resultats Oui and Recadrage Non
// leave: {false, true, {}, {}, false}. "Dimension: Origine" flips only the first field, and
// "Resultats: Non" only the second.
TEST(OutputCommands, EchoAndSettings) {
    // The escaped bytes in these echo strings are compared byte for byte, exactly as the reader
    // prints them.
    const std::string canvas =
        "La taille de sortie des images sera celle de l'image de reference : toutes les images recalees auront la "
        "m\x90me taille\n";
    const std::string free = "La taille de sortie des images peut \x90tre differente de la taille d'origine\n";
    // expected is brace-initialized in field order: referenceCanvas, writeRegistered,
    // composite16Base, tablePath, cropComposites. The checks below compare them in the same order.
    struct Case {
        const char* script;
        std::string echo;
        OutputSettings expected;
    };
    // When a command is repeated, the last line sets the value but every line is echoed.
    // Compositage16 keeps only its first argument ("pile, extra" gives pile) and names three files
    // by adding .fit, .tif and .png to the base.
    const Case cases[] = {
        {"", "", OutputSettings{}},
        {"Dimension: Origine\n", canvas, OutputSettings{true, true, {}, {}}},
        {"dimension: origine\n", canvas, OutputSettings{true, true, {}, {}}},
        // The last Dimension line wins.
        {"Dimension: Origine\nDimension: Libre\n", canvas + free, OutputSettings{}},
        {"Resultats: Non\n", "Images recalees : aucune ne sera ecrite (seuls shift.lst et les compositages)\n",
         OutputSettings{false, false, {}, {}}},
        {"resultats: non\nResultats: Oui\n",
         "Images recalees : aucune ne sera ecrite (seuls shift.lst et les compositages)\n"
         "Images recalees : chacune sera ecrite dans son fichier resultat\n",
         OutputSettings{}},
        {"Compositage16: ./jupiter\n", "Compositage 16 bits normalise : ./jupiter.fit, ./jupiter.tif et ./jupiter.png\n",
         OutputSettings{false, true, std::string("./jupiter"), {}}},
        {"compositage16: pile, extra\n", "Compositage 16 bits normalise : pile.fit, pile.tif et pile.png\n",
         OutputSettings{false, true, std::string("pile"), {}}},
        {"Tableau: recalage.csv\n", "Tableau des images : recalage.csv\n",
         OutputSettings{false, true, {}, std::string("recalage.csv")}},
        {"tableau: a.csv\ntableau: b.csv\n", "Tableau des images : a.csv\nTableau des images : b.csv\n",
         OutputSettings{false, true, {}, std::string("b.csv")}},
        {"Recadrage: Oui\n", "Recadrage des images compositees : sur la zone que toutes les images couvrent\n",
         OutputSettings{false, true, {}, {}, true}},
        {"recadrage: oui\nRecadrage: Non\n",
         "Recadrage des images compositees : sur la zone que toutes les images couvrent\n"
         "Recadrage des images compositees : non, cadre entier de la reference\n",
         OutputSettings{}},
    };
    for (const Case& c : cases) {
        const Interpreted run = interpret(c.script);
        EXPECT_FALSE(run.stopped) << c.script;
        EXPECT_EQ(run.console, c.echo) << c.script;
        // Each field is compared on its own, so a failure names the field that differs.
        const OutputSettings& got = run.settings.outputs;
        EXPECT_EQ(got.referenceCanvas, c.expected.referenceCanvas) << c.script;
        EXPECT_EQ(got.writeRegistered, c.expected.writeRegistered) << c.script;
        EXPECT_EQ(got.composite16Base, c.expected.composite16Base) << c.script;
        EXPECT_EQ(got.tablePath, c.expected.tablePath) << c.script;
        EXPECT_EQ(got.cropComposites, c.expected.cropComposites) << c.script;
    }
}

// Value errors stop the run during reading and name their line. A missing folder is found only by
// the plan, so it is reported after the command's echo and without a line number.
TEST(OutputCommands, BadValuesStopBeforeAnythingIsLoaded) {
    test::TempDir dir;
    struct Case {
        std::string script;
        std::string message;
    };
    // This path is never created inside the temporary folder, so any file placed under it fails
    // the folder check.
    const std::string missing = dir.file("nowhere");
    const Case cases[] = {
        {"Resultats: Peut-etre\n", "Erreur : la commande Resultats attend Oui ou Non. Ligne 1\n"},
        {"Rem: x\nresultats:\n", "Erreur : la commande Resultats attend Oui ou Non. Ligne 2\n"},
        {"Compositage16:\n", "Erreur : commande Compositage16 sans nom de base. Ligne 1\n"},
        {"Compositage16: stack/\n",
         "Erreur : le nom de base de Compositage16 est un dossier, pas un nom de fichier. Ligne 1\n"},
        {"Tableau:\n", "Erreur : commande Tableau sans nom de fichier. Ligne 1\n"},
        {"Tableau: out/\n", "Erreur : le fichier du Tableau est un dossier. Ligne 1\n"},
        {"Recadrage: 1\n", "Erreur : la commande Recadrage attend Oui ou Non. Ligne 1\n"},
        {"Rem:\nrecadrage:\n", "Erreur : la commande Recadrage attend Oui ou Non. Ligne 2\n"},
        // Folders are checked once the whole script is read.
        {"Compositage16: " + missing + "/pile\n",
         "Compositage 16 bits normalise : " + missing + "/pile.fit, " + missing + "/pile.tif et " + missing +
             "/pile.png\nErreur : le dossier " +
             missing + " n'existe pas (fichier " + missing + "/pile.fit)\n"},
        {"Tableau: " + missing + "/t.csv\n", "Tableau des images : " + missing + "/t.csv\nErreur : le dossier " +
                                                 missing + " n'existe pas (fichier " + missing + "/t.csv)\n"},
    };
    // Every refusal is followed by the same two-line fatal tail.
    for (const Case& c : cases) {
        const Interpreted run = interpret(c.script);
        EXPECT_TRUE(run.stopped) << c.script;
        EXPECT_EQ(run.console, c.message + kFatal) << c.script;
    }
    // An existing folder, and a bare file name, pass.
    std::filesystem::create_directory(dir.file("out"));
    // A bare file name like t.csv has no folder to check. A Compositage16 base inside a folder
    // that exists is accepted.
    EXPECT_FALSE(interpret("Compositage16: " + dir.file("out") + "/pile\nTableau: t.csv\n").stopped);
}

}  // namespace
}  // namespace qv
