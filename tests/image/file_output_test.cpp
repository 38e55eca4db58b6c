// A result written ahead of its turn: nothing under its final name until it
// is published, the previous file whole until then, and no temporary file
// left when it is never published.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "image/file_output.h"
#include "support/test_support.h"

namespace qv {
namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(StagedFile, NothingIsVisibleBeforeItIsPublishedAndNothingStaysWhenItIsNot) {
    test::TempDir dir;
    const std::string path = dir.file("r.bmp");
    const std::vector<std::uint8_t> first = {1, 2, 3}, second = {4, 5};
    test::writeText(path, "previous");
    {
        StagedFile a, b;
        // Two staged files for one name (a result named by two frames) stay apart.
        a.stage(path, first, 1);
        b.stage(path, second, 2);
        ASSERT_TRUE(a.staged() && b.staged());
        EXPECT_EQ(namesIn(dir.path()).size(), 3u);
        EXPECT_EQ(test::readText(path), "previous");
        EXPECT_TRUE(a.publish(path, first));
        EXPECT_EQ(test::readText(path), "\x01\x02\x03");
        // b is never published: the run stopped before its turn.
    }
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>({"r.bmp"}));
    EXPECT_EQ(test::readText(path), "\x01\x02\x03");

    // What cannot be staged is written in its turn, as writeWholeFile does.
    StagedFile c;
    c.stage(dir.file("missing/r.bmp"), first, 3);
    EXPECT_FALSE(c.staged());
    EXPECT_FALSE(c.publish(dir.file("missing/r.bmp"), first));
    c.stage("/dev/null", first, 4);
    EXPECT_FALSE(c.staged());
    EXPECT_TRUE(c.publish("/dev/null", first));
    // A name that became a folder after the file was staged is refused, and the staged file removed.
    c.stage(dir.file("d"), second, 5);
    ASSERT_TRUE(c.staged());
    std::filesystem::create_directory(dir.file("d"));
    EXPECT_FALSE(c.publish(dir.file("d"), second));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>({"r.bmp", "d"}));
}

}  // namespace
}  // namespace qv
