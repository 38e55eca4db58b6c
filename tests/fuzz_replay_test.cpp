// Every seed and every input a fuzz run ever found troublesome, through the
// same entry points as the fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_entries.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Feeds every file under the corpus and regressions folders for target to entry, one call per
// file, and skips a folder that does not exist. SCOPED_TRACE puts the file's path in any failure
// raised during the call.
void replay(const std::string& target, void (*entry)(const std::uint8_t*, std::size_t)) {
    int files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const std::filesystem::path folder = std::filesystem::path(QUORVANEL_FUZZ_DIR) / kind / target;
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry_file : std::filesystem::directory_iterator(folder)) {
            const std::string bytes = test::readText(entry_file.path().string());
            SCOPED_TRACE(entry_file.path().string());
            entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    // At least one file must have been replayed in all, so a wrong folder name cannot pass with
    // nothing run.
    EXPECT_GT(files, 0) << target;
}

// Each folder name pairs with the entry point of the same fuzz target.
TEST(FuzzReplay, BmpReader) { replay("bmp", fuzz::bmpReader); }
TEST(FuzzReplay, SerReader) { replay("ser", fuzz::serReader); }
TEST(FuzzReplay, AviReader) { replay("avi", fuzz::aviReader); }
TEST(FuzzReplay, FrameFiles) { replay("frames", fuzz::frameFiles); }
TEST(FuzzReplay, ScriptReader) { replay("script", fuzz::scriptReader); }
TEST(FuzzReplay, Registration) { replay("registration", fuzz::registration); }

}  // namespace
}  // namespace qv
