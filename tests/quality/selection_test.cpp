// Ranking the frames, how many a percentage keeps, and the text of qualite.lst.
#include <gtest/gtest.h>

#include "quality/selection.h"

namespace qv {
namespace {

TEST(Selection, KeptFrameCount) {
    struct Case {
        int percent, jobs, kept;
    };
    const Case cases[] = {
        {50, 40, 20}, {1, 40, 1}, {1, 150, 2}, {1, 100, 1}, {33, 10, 4}, {100, 7, 7},
        {99, 1000, 990}, {1, 1, 1}, {100, 30000, 30000}, {1, 30000, 300}, {50, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(keptFrameCount(c.percent, c.jobs), c.kept) << c.percent << "% of " << c.jobs;
}

FrameScore readable(float quality) { return {true, quality, 0, false}; }
const FrameScore kUnreadable{false, 0.0f, 0, false};

TEST(Selection, RanksByQualityTiesToTheEarlierJobUnreadableLast) {
    const FrameSelection selection =
        selectFrames({readable(2.0f), kUnreadable, readable(5.0f), readable(2.0f), readable(0.0f), kUnreadable,
                      readable(7.5f)},
                     50);
    const int ranks[] = {3, 6, 2, 4, 5, 7, 1};
    // The share is of the five readable frames: ceil(50 x 5 / 100) = 3.
    const bool kept[] = {true, false, true, false, false, false, true};
    ASSERT_EQ(selection.frames.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(selection.frames[i].rank, ranks[i]) << "job " << i + 1;
        EXPECT_EQ(selection.frames[i].selected, kept[i]) << "job " << i + 1;
        EXPECT_EQ(selection.selected(static_cast<int>(i) + 1), kept[i]);
    }
    EXPECT_EQ(selection.selectedCount, 3);
    EXPECT_EQ(selection.sharpestJob, 7);
}

TEST(Selection, UnreadableSourcesAreNeverKept) {
    const FrameSelection all = selectFrames({kUnreadable, readable(1.0f), kUnreadable}, 100);
    EXPECT_EQ(all.selectedCount, 1);
    EXPECT_EQ(all.sharpestJob, 2);
    EXPECT_FALSE(all.selected(1));
    EXPECT_TRUE(all.selected(2));

    const FrameSelection none = selectFrames({kUnreadable, kUnreadable}, 100);
    EXPECT_EQ(none.selectedCount, 0);
    EXPECT_EQ(none.sharpestJob, 0);
    EXPECT_EQ(none.frames[0].rank, 1);
    EXPECT_EQ(none.frames[1].rank, 2);

    EXPECT_EQ(selectFrames({}, 10).sharpestJob, 0);
}

TEST(Selection, QualityListText) {
    const FrameSelection selection = selectFrames({readable(3.25f), kUnreadable, readable(12.5f)}, 33);
    EXPECT_EQ(formatQualityList(selection, {"a.bmp", "dir/b c.bmp", "cap.ser, image \"3\""}),
              "1 2 3.2500 0 a.bmp\n"
              "2 3 -1.0000 0 \"dir/b c.bmp\"\n"
              "3 1 12.5000 1 \"cap.ser, image \"\"3\"\"\"\n");
}

}  // namespace
}  // namespace qv
