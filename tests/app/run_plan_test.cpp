// The plan of a run: every file it writes and every reason it refuses to
// start, in the order the run looks for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_plan.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Runs the test from `folder`, back to the previous working folder after.
class InFolder {
public:
    // Saves the current folder before switching, and the destructor restores it. Relative paths in
    // the scripts then resolve inside the temporary folder, and later tests start from where they
    // were.
    explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    // The folder to return to, taken before the switch.
    std::filesystem::path previous_;
};

// Outputs come in a fixed order: shift list, quality list (only with Selection), results in job
// order, composite planes R, V and B then the picture, the three 16-bit files, the table, then the
// report.
TEST(RunPlan, ListsEveryFileTheRunWrites) {
    test::TempDir dir;
    // Both folders exist, so no output here raises a folder-missing problem.
    std::filesystem::create_directory(dir.file("reg"));
    std::filesystem::create_directory(dir.file("st.v2"));
    InFolder inside(dir.path());
    const test::InterpretedScript script = test::interpretScriptText(
        "Reference: ref.bmp\nSource: a.bmp reg/r1.bmp\nSource: b.bmp r2.bmp\nSelection: 50\n"
        "Compositage: st.v2/comp.v2.bmp\nCompositage16: st.v2/p\nTableau: t.csv\nRapport: page.html\n");
    // The plan is built from the read settings without enforcePlan, so an empty problem list is
    // checked directly.
    const RunPlan plan = planRun(script.settings);
    EXPECT_TRUE(plan.problems.empty());
    EXPECT_TRUE(plan.warnings.empty());
    std::vector<std::pair<OutputRole, std::string>> files;
    for (const PlannedOutput& output : plan.outputs) files.emplace_back(output.role, output.path);
    // The composite base "st.v2/comp.v2.bmp" gives "st.v2/compR.fit" and "st.v2/comp.bmp".
    // Everything from the first dot of the file name is cut off, while the dot in the folder
    // "st.v2" is kept.
    const std::vector<std::pair<OutputRole, std::string>> expected = {
        {OutputRole::ShiftList, "shift.lst"},
        {OutputRole::QualityList, "qualite.lst"},
        {OutputRole::Result, "reg/r1.bmp"},
        {OutputRole::Result, "r2.bmp"},
        {OutputRole::CompositePlane, "st.v2/compR.fit"},
        {OutputRole::CompositePlane, "st.v2/compV.fit"},
        {OutputRole::CompositePlane, "st.v2/compB.fit"},
        {OutputRole::CompositePicture, "st.v2/comp.bmp"},
        {OutputRole::Composite16, "st.v2/p.fit"},
        {OutputRole::Composite16, "st.v2/p.tif"},
        {OutputRole::Composite16, "st.v2/p.png"},
        {OutputRole::Table, "t.csv"},
        {OutputRole::Report, "page.html"},
    };
    EXPECT_EQ(files, expected);
    // Jobs are numbered from 1, so the second result belongs to job 2 and its description says
    // "image 2".
    EXPECT_EQ(plan.outputsOf(OutputRole::Result).at(1)->description, "le fichier resultat r2.bmp (image 2)");
    EXPECT_EQ(plan.outputsOf(OutputRole::Result).at(1)->job, 2);
    // outputPaths lists the same paths in the same order as outputs.
    EXPECT_EQ(plan.outputPaths().size(), expected.size());
    EXPECT_EQ(plan.outputPaths().at(2), "reg/r1.bmp");

    // Without Selection and with "Resultats: Non": neither the quality list nor a result.
    const RunPlan fewer =
        planRun(test::interpretScriptText("Reference: ref.bmp\nSource: a.bmp reg/r1.bmp\nResultats: Non\n").settings);
    // Without Selection there is no quality list, and "Resultats: Non" drops every result, so
    // shift.lst is the only output.
    ASSERT_EQ(fewer.outputs.size(), 1u);
    EXPECT_EQ(fewer.output(OutputRole::ShiftList)->path, "shift.lst");
    EXPECT_EQ(fewer.output(OutputRole::Result), nullptr);
}

// The first plan has five problems of different kinds, checked in order. The second plan, which
// keeps the Selection setting, shows that problem taking the reference's place.
TEST(RunPlan, GathersEveryProblemInTheOrderTheRunLooksForThem) {
    test::TempDir dir;
    InFolder inside(dir.path());
    // An empty a.bmp exists, and "Source: a.bmp a.bmp" writes its result onto its own source,
    // which raises OutputWouldDestroy.
    test::writeText(dir.file("a.bmp"), "");
    const test::InterpretedScript script = test::interpretScriptText(
        "Source: a.bmp a.bmp\nTranslation: 4, -1\nSelection: beaucoup\nCompositage: none/c.bmp\nTableau: gone/t.csv\n");
    RunSettings settings = script.settings;
    settings.selectionGiven = false;  // else the sharpest frame would stand in for the reference
    RunPlan plan = planRun(settings);
    std::vector<SettingsProblem> kinds;
    for (const PlannedProblem& problem : plan.problems) kinds.push_back(problem.problem);
    // A missing Compositage folder (OutputFolderMissing) and a missing Tableau folder
    // (CommandFolderMissing) are different kinds, and their messages differ too.
    EXPECT_EQ(kinds, (std::vector<SettingsProblem>{SettingsProblem::ReferenceMissing,
                                                    SettingsProblem::TranslationStepNotPositive,
                                                    SettingsProblem::OutputWouldDestroy,
                                                    SettingsProblem::OutputFolderMissing,
                                                    SettingsProblem::CommandFolderMissing}));
    // The reference problem comes first because no reference was given and selection is turned
    // off.
    EXPECT_EQ(plan.problems[0].message, "Erreur : pas d'image de reference\n");
    EXPECT_EQ(plan.problems[2].message,
              "Erreur : le fichier resultat a.bmp (image 1) ecraserait l'image source a.bmp (image 1)\n");
    EXPECT_EQ(plan.problems[3].message,
              "Erreur : le dossier none n'existe pas, le fichier de l'image compositee none/cR.fit ne pourrait pas y "
              "etre ecrit\n");
    EXPECT_EQ(plan.problems[4].message, "Erreur : le dossier gone n'existe pas (fichier gone/t.csv)\n");

    // With the Selection setting restored, there is no reference problem, and the bad percentage
    // comes second after the translation step.
    plan = planRun(script.settings);
    ASSERT_GE(plan.problems.size(), 2u);
    EXPECT_EQ(plan.problems[1].message,
              "Erreur : Selection attend un pourcentage entier de 1 \x88 100 (lu : \"beaucoup\")\n");

    // The run prints every problem, in that order, and stops.
    test::CapturedConsole captured;
    // enforcePlan prints every problem of the plan, then the fatal tail, and throws RunStopped.
    EXPECT_THROW(enforcePlan(captured.console, plan), RunStopped);
    // These are the same five messages as the second plan, in its order, ending with the same
    // fatal tail.
    EXPECT_EQ(captured.text(), "Erreur : le pas de translation doit etre positif\n"
                               "Erreur : Selection attend un pourcentage entier de 1 \x88 100 (lu : \"beaucoup\")\n"
                               "Erreur : le fichier resultat a.bmp (image 1) ecraserait l'image source a.bmp (image 1)\n"
                               "Erreur : le dossier none n'existe pas, le fichier de l'image compositee none/cR.fit ne "
                               "pourrait pas y etre ecrit\n"
                               "Erreur : le dossier gone n'existe pas (fichier gone/t.csv)\n"
                               "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n");
}

}  // namespace
}  // namespace qv
