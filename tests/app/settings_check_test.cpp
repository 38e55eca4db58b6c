// The validation layer: each bound refuses just past its edge and accepts its
// edge, so safe settings keep running as before.
#include <gtest/gtest.h>

#include "app/settings_check.h"

namespace qv {
namespace {

// Default settings with the given grid and half-width, and a square shift range from -maxShift to
// maxShift. A negative maxShift puts the minimum above the maximum, so the range is empty.
RunSettings withBlocks(int grid, int halfWidth, int maxShift) {
    RunSettings settings;
    settings.blocks.blockGridWidth = grid;
    settings.blocks.blockSearchHalfWidth = halfWidth;
    settings.blocks.blockShiftMinX = settings.blocks.blockShiftMinY = -maxShift;
    settings.blocks.blockShiftMaxX = settings.blocks.blockShiftMaxY = maxShift;
    return settings;
}

// Each case starts from default RunSettings, makes one change and names the single problem
// findSettingsProblem must return.
TEST(SettingsCheck, EachBoundAcceptsItsEdgeAndRefusesPastIt) {
    // In these cases kMaxPoint is the largest accepted magnitude for points, block shifts and
    // half-widths: the edge value passes and one more is refused.
    const int edge = static_cast<int>(kMaxPoint);
    struct Case {
        const char* what;
        RunSettings settings;
        SettingsProblem expected;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, SettingsProblem expected) {
        RunSettings settings;
        change(settings);
        cases.push_back({what, settings, expected});
    };
    add("defaults", [](RunSettings&) {}, SettingsProblem::None);
    add("reference point at the edge", [&](RunSettings& s) { s.referenceX0 = -edge; s.referenceX0Given = true; },
        SettingsProblem::None);
    add("reference point past it", [&](RunSettings& s) { s.referenceY0 = edge + 1; s.referenceY0Given = true; },
        SettingsProblem::ReferencePointOutOfRange);
    // A coordinate is checked only when its Given flag is set.
    add("point not given is not checked", [&](RunSettings& s) { s.referenceX0 = 2147483647; },
        SettingsProblem::None);
    add("job point past the edge", [&](RunSettings& s) {
            s.jobs.push_back({"a.bmp", "b.bmp", -2147483647, 0, true, false});
        }, SettingsProblem::JobPointOutOfRange);
    // Translation bounds are not held to kMaxPoint; two billion either way is accepted.
    add("translation of two billion", [](RunSettings& s) {
            s.global.translationMinX = s.global.translationMinY = -2000000000;
            s.global.translationMaxX = s.global.translationMaxY = 2000000000;
        }, SettingsProblem::None);
    add("zero resolution", [](RunSettings& s) { s.global.angleResolution = 0.0f; },
        SettingsProblem::AngleResolutionZero);
    add("block shift at the edge", [&](RunSettings& s) { s = withBlocks(1, 4, edge); }, SettingsProblem::None);
    // A maxShift of -2147483647 gives a minimum of 2147483647 and a maximum of -2147483647, both
    // far past the edge.
    add("block shift past it", [&](RunSettings& s) { s = withBlocks(1, 4, -2147483647); },
        SettingsProblem::BlockShiftOutOfRange);
    add("half-width past the edge", [&](RunSettings& s) { s = withBlocks(1, edge + 1, 0); },
        SettingsProblem::BlockHalfWidthTooLarge);
    // With a grid width of 0 no block check runs, so a negative half-width and out-of-range shifts
    // pass.
    add("block checks off without a grid", [&](RunSettings& s) { s = withBlocks(0, -5, -2147483647); },
        SettingsProblem::None);
    for (const Case& c : cases) {
        EXPECT_EQ(findSettingsProblem(c.settings), c.expected) << c.what;
        // The message is empty exactly when the problem is None and is non-empty for every other
        // problem in the table.
        EXPECT_EQ(std::string(settingsProblemMessage(c.expected)).empty(), c.expected == SettingsProblem::None);
    }
}

TEST(SettingsCheck, TheBlockGridIsBoundedByThePicture) {
    // A negative maximum shift empties the shift range and widens the grid
    // past the picture: a few columns more are accepted as before, thousands not.
    EXPECT_EQ(findPictureProblem(withBlocks(2, 1, -1), 64, 48), SettingsProblem::None);
    // Ordinary block settings fit a 64 by 48 picture.
    EXPECT_EQ(findPictureProblem(withBlocks(16, 4, 3), 64, 48), SettingsProblem::None);
    EXPECT_EQ(findPictureProblem(withBlocks(2, 1, -6000), 64, 48), SettingsProblem::BlockGridTooLarge);
    EXPECT_EQ(findPictureProblem(withBlocks(1, 4, -6), 64, 48), SettingsProblem::BlockGridTooLarge);
    EXPECT_EQ(findPictureProblem(withBlocks(8, 5000, -5100), 128, 96), SettingsProblem::BlockWindowTooLarge);
    // A half-width wider than the picture with a shift range that is not negative leaves no block.
    EXPECT_EQ(findPictureProblem(withBlocks(8, 100000, 0), 128, 96), SettingsProblem::None);
    // A width of kMaxPoint is accepted; a height one more than kMaxPoint is refused as
    // PictureTooLarge.
    EXPECT_EQ(findPictureProblem(RunSettings{}, static_cast<int>(kMaxPoint), 1), SettingsProblem::None);
    EXPECT_EQ(findPictureProblem(RunSettings{}, 1, static_cast<int>(kMaxPoint) + 1), SettingsProblem::PictureTooLarge);
}

}  // namespace
}  // namespace qv
