// The settings the report page lists: one line for every command of the
// language, each showing the value the script gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "app/local_stack_commands.h"
#include "app/run_plan.h"
#include "app/run_report_log.h"
#include "app/script_reader.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Searches every setting line for one whose command list holds the word. The comparison is
// case-sensitive, so "OptiTranslation" and "Optitranslation" must each be listed. Returns nullptr
// when no line claims the word.
const SettingLine* lineOf(const std::string& command) {
    for (const SettingLine& line : settingLines())
        for (const char* word : line.commands)
            if (command == word) return &line;
    return nullptr;
}

// A script line for each command, and what its setting line then shows.
struct Sample {
    // The script text; it may hold several lines, such as two Source lines or a Bloc line before
    // SelectionLocale.
    const char* line;
    const char* shown;
};
// Each sample is added after a base that already holds one Source (f.bmp), so counts include it:
// two more Source lines show 3 images, and Sourcesbmp 1 to 3 shows 4. "08" in Sourcestif sets
// width 2, which gives img09.tif.
const std::map<std::string, Sample> kSamples = {
    {"Source", {"Source: a.bmp ra.bmp\nSource: b.bmp rb.bmp", "3 image(s) : f.bmp \u00e0 b.bmp"}},
    {"Sourcesbmp", {"Sourcesbmp: img, reg, 1, 3", "4 image(s) : f.bmp \u00e0 img"}},
    {"Sourcespng", {"Sourcespng: img, reg, 1, 3", "4 image(s) : f.bmp \u00e0 img3.png"}},
    {"Sourcestif", {"Sourcestif: img, reg, 08, 9", "3 image(s) : f.bmp \u00e0 img09.tif"}},
    {"Sourcesfit", {"Sourcesfit: img, reg, 1, 2", "3 image(s) : f.bmp \u00e0 img2.fit"}},
    {"Sourceser", {"Sourceser: cap.ser, r, 2, 400", "400 image(s) : f.bmp ; cap.ser, images 2 \u00e0 400"}},
    {"Sourceavi", {"Sourceavi: cap.avi, r, 5, 6", "cap.avi, images 5 \u00e0 6"}},
    {"Reference", {"Reference: other.bmp 10 20", "other.bmp, point de r\u00e9f\u00e9rence (10, 20)"}},
    {"Referenceser", {"Referenceser: cap.ser, 7", "cap.ser, image 7"}},
    {"Referenceavi", {"Referenceavi: cap.avi, 3", "cap.avi, image 3"}},
    {"Resultats", {"Resultats: Non", "non \u00e9crites"}},
    {"Compositage", {"Compositage: pile.bmp", "pile.bmp, pileR.fit, pileV.fit, pileB.fit"}},
    {"Compositage16", {"Compositage16: pile16", "pile16.fit, pile16.tif, pile16.png"}},
    {"Tableau", {"Tableau: t.csv", "t.csv"}},
    {"Rapport", {"Rapport: page.html", "page.html"}},
    {"Dimension", {"Dimension: Origine", "Origine"}},
    {"OptiTranslation", {"OptiTranslation: 3", "1/3 "}},
    {"Optitranslation", {"Optitranslation: 4", "1/4 "}},
    {"Angle", {"Angle: -2, 2, 0.5", "de -2.00 \u00e0 2.00 degr\u00e9s, r\u00e9solution 0.500"}},
    {"Translation", {"Translation: 12, 2", "de -12 \u00e0 12 pixels en x, de -12 \u00e0 12 en y, pas 2"}},
    {"Bloc", {"Bloc: 32, 8, 2, 1", "grille de 32 pixels, demi-largeur 8, d\u00e9calage de -2 \u00e0 2, pas 1"}},
    {"Selection", {"Selection: 50", "les 50 % les plus nettes"}},
    {"Souspixel", {"Souspixel:", "centi\u00e8me de pixel"}},
    {"SelectionLocale", {"Bloc: 32, 8, 2\nSelectionLocale: 30", "les 30 % les plus nettes dans chaque bloc"}},
    {"Selectionlocale", {"Bloc: 32, 8, 2\nSelectionlocale: 40", "les 40 % les plus nettes dans chaque bloc"}},
    {"ReferenceComposee", {"ReferenceComposee: 5", "moyenne des 5 images"}},
    {"Referencecomposee", {"Referencecomposee: 6", "moyenne des 6 images"}},
    {"Interpolation", {"Interpolation: Lanczos", "Lanczos-3, une seule fois par image"}},
    {"Quitter", {"Quitter:", "sans attendre"}},
    {"Recadrage", {"Recadrage: Oui", "toutes les images couvrent"}},
    {"Noir", {"Noir: darks.ser", "darks.ser"}},
    {"Plu", {"Plu: \"flat field.fit\"", "flat field.fit"}},
    {"Normalisation", {"Normalisation:", "ramen\u00e9e"}},
    {"Dematricage", {"Dematricage: Gradient", "gradient"}},
};

// Problems stay inside the returned plan because enforcePlan is never called, so samples with
// unusual values still yield a plan.
RunPlan planOf(const std::string& script) {
    test::CapturedConsole captured;
    RunSettings settings;
    // Local stack settings are applied before planning, the same step that in the samples follows
    // Bloc and SelectionLocale.
    interpretScript(captured.console, settings, script);
    applyLocalStackSettings(settings);
    return planRun(settings);
}

// Every command word except Rem needs both a setting line and a sample in kSamples, so a new
// command fails here until both exist.
TEST(ReportSettings, EveryCommandOfTheLanguageHasItsLine) {
    for (const std::string& word : scriptCommandWords()) {
        if (word == "Rem") continue;  // a remark sets nothing
        EXPECT_NE(lineOf(word), nullptr) << word << ": the report would not list what it sets";
        EXPECT_EQ(kSamples.count(word), 1u) << word << ": give it a sample line here";
    }
}

// For each sample, the shown text must appear with the command and be absent without it. The
// described page must also name every output path of that plan.
TEST(ReportSettings, EachLineShowsWhatTheScriptGaveAndEveryFileOfThePlan) {
    // The reference and the one source make every plan start with a result file and no
    // missing-reference problem.
    const std::string base = "Reference: r.bmp\nSource: f.bmp rf.bmp\n";
    const RunPlan plain = planOf(base);
    for (const auto& [command, sample] : kSamples) {
        const SettingLine* line = lineOf(command);
        ASSERT_NE(line, nullptr) << command;
        const RunPlan plan = planOf(base + sample.line + "\n");
        // value renders the setting for this plan; finding the sample's text in it is enough, and
        // the rest of the line is not compared.
        const std::string value = line->value(plan);
        EXPECT_NE(value.find(sample.shown), std::string::npos) << command << ": " << value;
        // Without the command the line says something else: the default.
        EXPECT_EQ(line->value(plain).find(sample.shown), std::string::npos) << command;

        // Every file the run writes is named, results only by their first and last.
        std::string page;
        // This joins every described setting into one text, so a path can be found whichever line
        // it appears in.
        for (const ReportSetting& setting : describeSettings(plan)) page += setting.value + "\n";
        // Pointers into plan.outputs, in job order; they are compared by address below.
        const std::vector<const PlannedOutput*> results = plan.outputsOf(OutputRole::Result);
        for (const PlannedOutput& output : plan.outputs) {
            // front() and back() are reached only when the output is a Result, so an empty list
            // (as with "Resultats: Non") is never touched. Middle results need not be named.
            if (output.role == OutputRole::Result && &output != results.front() && &output != results.back()) continue;
            EXPECT_NE(page.find(output.path), std::string::npos) << command << ": " << output.path;
        }
    }
}

}  // namespace
}  // namespace qv
