/*
 * Checks the whole-picture translation and rotation searches on frames cut from a real picture
 * with known shifts and angles. Scene builds the reference and the frames, translationSettings
 * gives a square shift range, and runSearch calls one search with a captured console and an
 * in-memory shift list. runSearch returns what was printed, what was listed and what was left in
 * the frame. A RunStopped thrown by a search is caught and recorded, so a fatal stop can be tested
 * like any other outcome. The tests compare console text, shift list lines and registered pixels
 * with the values that follow from each scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The line that follows each search heading in the console text.
const char* const kRuler = "--------------------------------------------------\n";

// What one search leaves behind: console text, shift list text, the frame after the search, and
// whether it stopped with RunStopped.
struct SearchOutcome {
    std::string console;
    std::string shiftList;
    Image registered;
    bool stopped = false;
};

enum class Search { Translation, Rotation };

// current is taken by value because the search works on it in place, and whatever it holds
// afterwards is returned as registered. Console and shift list are read after the catch, so a
// stopped search still reports what it printed.
SearchOutcome runSearch(Search search, const GlobalSearchSettings& settings, const Image& reference, Image current) {
    test::CapturedConsole captured;
    std::ostringstream list;
    ShiftList shiftList(&list);
    SearchOutcome outcome;
    try {
        if (search == Search::Translation)
            searchTranslation(captured.console, shiftList, settings, reference.view(), current);
        else
            searchRotation(captured.console, shiftList, settings, reference.view(), current);
    } catch (const RunStopped&) {
        outcome.stopped = true;
    }
    outcome.console = captured.text();
    outcome.shiftList = list.str();
    outcome.registered = std::move(current);
    return outcome;
}

// A reference and frames cut from a real picture; the frames' content lies
// (deltaX, deltaY) from the reference's, turned by angle degrees. The
// default is a 240 x 180 part of a Saturn crop; full() gives full 640 x 480
// frames of the whole picture, as a camera gives them.
struct Scene {
    Image picture = test::loadFixture("saturn-320x240.bmp");
    int left = 40, top = 30, width = 240, height = 180;
    // Declared after picture and the cut box, so frame() finds them already initialised when the
    // reference is built.
    Image reference = frame(0, 0, 0);

    // Replaces the picture and the box, then rebuilds the reference, which was built from the
    // default ones.
    static Scene full() {
        Scene scene;
        scene.picture = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/../../data/saturn.bmp");
        scene.left = scene.top = 0;
        scene.width = 640;
        scene.height = 480;
        scene.reference = scene.frame(0, 0, 0);
        return scene;
    }
    Image frame(double deltaX, double deltaY, double angle) const {
        Image f = test::renderFrame(picture, left, top, width, height, deltaX, deltaY, angle);
        // The origin sits at the centre of the cut: 120, 90 for the default 240 x 180.
        f.originX = width / 2;
        f.originY = height / 2;
        return f;
    }
};

// Allows shifts from -range to range on both axes and leaves the other settings at their defaults.
GlobalSearchSettings translationSettings(int range) {
    GlobalSearchSettings s;
    s.translationMinX = s.translationMinY = -range;
    s.translationMaxX = s.translationMaxY = range;
    return s;
}

// The phase 1 bounds fit bound / 8 rounded down: 20, 21 and 23 give -2..2, 8 gives -1..1, and 7
// and 0 give 0. Narrowing a range of 20 around the coarse shift (-2, 1) gives X -26..-6 and Y
// -2..18, that is, eight times each coarse value with 10 on either side.
TEST(TranslationSearch, PhaseOneAndPhaseTwoRanges) {
    struct Case {
        int bound;
        std::int64_t low, high;
    };
    for (const Case c : {Case{20, -2, 2}, {21, -2, 2}, {23, -2, 2}, {7, 0, 0}, {0, 0, 0}, {8, -1, 1}}) {
        const ShiftRange range = coarseShiftRange(translationSettings(c.bound));
        EXPECT_EQ(range.minX, c.low) << c.bound;
        EXPECT_EQ(range.maxX, c.high) << c.bound;
        EXPECT_EQ(range.minY, c.low) << c.bound;
        EXPECT_EQ(range.maxY, c.high) << c.bound;
        EXPECT_EQ(range.step, 1);
    }
    const GlobalSearchSettings narrowed = narrowedSettings(translationSettings(20), -2, 1);
    EXPECT_EQ(narrowed.translationMinX, -26);
    EXPECT_EQ(narrowed.translationMaxX, -6);
    EXPECT_EQ(narrowed.translationMinY, -2);
    EXPECT_EQ(narrowed.translationMaxY, 18);
}

TEST(TranslationSearch, RecoversKnownShiftsExactly) {
    const Scene scene;
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{5, -3}, std::pair{-25, 25}, std::pair{17, 9},
                                 std::pair{-12, -24}}) {
        const SearchOutcome outcome =
            runSearch(Search::Translation, translationSettings(30), scene.reference, scene.frame(dx, dy, 0));
        std::ostringstream console;
        console << "Recherche de la meilleure translation : \n" << kRuler << "(Temps Phase1 : #)\n"
                << "Ajustement global : \n" << kRuler << "\nDeltaX=" << dx << "   DeltaY=" << dy << "\n";
        EXPECT_EQ(test::maskDurations(outcome.console), console.str()) << dx << "," << dy;
        // The shift list holds -dx followed by dy.
        EXPECT_EQ(outcome.shiftList, std::to_string(-dx) + " " + std::to_string(dy) + " \n");
        // The registered picture laid on the reference matches it where it has data.
        const Image& r = outcome.registered;
        int compared = 0, mismatches = 0;
        for (int y = 0; y < scene.reference.height; ++y)
            for (int x = 0; x < scene.reference.width; ++x) {
                // Finds the position in the registered picture of reference pixel (x, y) by lining
                // up the two origins. Pixels outside the picture, or with coverage byte 0, are
                // skipped.
                const int sx = x + r.originX - scene.reference.originX, sy = y + r.originY - scene.reference.originY;
                if (sx < 0 || sy < 0 || sx >= r.width || sy >= r.height || r.pixel(sx, sy)[3] == 0) continue;
                ++compared;
                // A pixel counts as wrong only if its green level differs by more than 1.
                mismatches += std::abs(r.pixel(sx, sy)[1] - scene.reference.pixel(x, y)[1]) > 1;
            }
        // More than half of the 240 x 180 reference must have been compared, so a nearly empty
        // result cannot pass.
        EXPECT_GT(compared, 240 * 180 / 2);
        EXPECT_EQ(mismatches, 0) << dx << "," << dy;
    }
}

TEST(TranslationSearch, AShiftOnTheEdgeOfTheNarrowedRangeIsMarked) {
    const Scene scene;
    // A range of 0 keeps phase 1 at (0, 0) and phase 2 at -10 .. 10.
    const SearchOutcome outcome =
        runSearch(Search::Translation, translationSettings(0), scene.reference, scene.frame(10, 0, 0));
    EXPECT_NE(outcome.console.find("\nDeltaX=10   DeltaY=0\n\n!!! Attention : la valeur maximum de decalage autoris\x8E"
                                   "e a ete atteinte.\n"),
              std::string::npos);
    // For a shift found on the edge, the shift list line adds Non optimal after -10 0.
    EXPECT_EQ(outcome.shiftList, "-10 0   Non optimal\n");
}

TEST(RotationSearch, RecoversATurnedAndShiftedFrame) {
    const Scene scene = Scene::full();
    struct Case {
        double angle, dx, dy;
    };
    GlobalSearchSettings settings = translationSettings(10);
    // Angles are given in radians: plus or minus 3 degrees in 0.25-degree steps. The theta printed
    // is compared in degrees within one step, and the shifts within a pixel.
    settings.angleMin = static_cast<float>(-3.0 * 3.141592654 / 180.0);
    settings.angleMax = static_cast<float>(3.0 * 3.141592654 / 180.0);
    settings.angleResolution = static_cast<float>(0.25 * 3.141592654 / 180.0);
    // The refinement lays its probes with the scan's shift: with shifts of several pixels a
    // refinement that ignored them would wander far from the true angle.
    for (const Case c : {Case{1.3, 6, -4}, Case{-2.2, -7, 5}, Case{0.6, 8, 8}, Case{2.7, -9, -6}, Case{-1.4, 9, 3}, Case{-0.4, -5, -9}}) {
        const SearchOutcome outcome = runSearch(Search::Rotation, settings, scene.reference, scene.frame(c.dx, c.dy, c.angle));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(outcome.console, m, std::regex(R"(theta=(-?[0-9.]+)  DeltaX=(-?\d+)   DeltaY=(-?\d+)\n)")));
        EXPECT_NEAR(std::stod(m[1]), c.angle, 0.25) << c.angle;
        EXPECT_NEAR(std::stoi(m[2]), c.dx, 1.0) << c.angle;
        EXPECT_NEAR(std::stoi(m[3]), c.dy, 1.0) << c.angle;
    }
}

TEST(RotationSearch, ConsoleMarksAndRefinementSteps) {
    const Scene scene;
    struct Case {
        double resolution;
        int steps;
    };
    // A finer resolution adds refinement steps, each printed as three stars: 1 degree gives 5
    // steps, 0.1 gives 8 and 0.01 gives 14.
    for (const Case c : {Case{1.0, 5}, Case{0.1, 8}, Case{0.01, 14}}) {
        GlobalSearchSettings settings;  // a single point: no shift list line
        settings.angleMin = static_cast<float>(-3.0 * 3.141592654 / 180.0);
        settings.angleMax = static_cast<float>(3.0 * 3.141592654 / 180.0);
        settings.angleResolution = static_cast<float>(c.resolution * 3.141592654 / 180.0);
        const SearchOutcome outcome = runSearch(Search::Rotation, settings, scene.reference, scene.frame(0, 0, 0));
        // Angles -3 .. 3 degrees: targets 0, 2, 5, 8, 11, 13, 16, so 17 marks.
        const std::string refinement = [&] {
            std::string s;
            for (int i = 0; i < c.steps; ++i) s += "***";
            return s;
        }();
        // Everything before theta= must be the heading, the ruler, 17 scan marks and the
        // refinement marks, followed by one newline.
        EXPECT_EQ(outcome.console.substr(0, outcome.console.find("theta=")),
                  std::string("Ajustement global : \n") + kRuler + std::string(17, '*') + refinement + "\n")
            << c.resolution;
        EXPECT_EQ(outcome.shiftList, "");
    }
}

TEST(RotationSearch, AnEmptyAngleRangeRefinesAroundZero) {
    const Scene scene;
    GlobalSearchSettings settings = translationSettings(4);
    // With angleMin above angleMax, the scan covers no angle.
    settings.angleMin = 0.05f;
    settings.angleMax = -0.05f;
    settings.angleResolution = 0.1f;
    const SearchOutcome outcome = runSearch(Search::Rotation, settings, scene.reference, scene.frame(3, 3, 0));
    // No angle is scanned, so no mark: the ruler is followed by the four refinement steps
    // that take a bracket of 2 x (0.1 + 0.0087) down to 0.05.
    EXPECT_EQ(outcome.console.substr(0, outcome.console.find("theta=")),
              std::string("Ajustement global : \n") + kRuler + "************\n");
    EXPECT_NE(outcome.console.find("  DeltaX=0   DeltaY=0\n"), std::string::npos);
    EXPECT_EQ(outcome.shiftList, "0 0 \n");
}

TEST(RotationSearch, AZeroResolutionStopsBeforeAnySearch) {
    const Scene scene;
    GlobalSearchSettings settings;
    settings.angleResolution = 0.0f;
    const SearchOutcome outcome = runSearch(Search::Rotation, settings, scene.reference, scene.frame(0, 0, 0));
    EXPECT_TRUE(outcome.stopped);
    // The error text runs straight into the fatal lines with no newline between them, and nothing
    // follows.
    EXPECT_EQ(outcome.console, "Ajustement global : \nErreur : resolution angulaire nulle"
                               "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n");
}

}  // namespace
}  // namespace qv
