// The real program with several frames in flight: the console and every file
// it leaves are those of the strictly serial run, also when a source is
// missing or damaged in the middle of the run or an output cannot be written.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>

#include "support/test_support.h"

namespace qv {
namespace {

struct Outcome {
    int status = -1;
    std::string console;
    std::map<std::string, std::string> files;  // every file of the folder, by name
};

// Runs `script` on the frames `sources` (name -> bytes) in a fresh folder
// with QUORVANEL_THREADS set to `threads`.
Outcome runWithThreads(const std::map<std::string, std::string>& sources, const std::string& script, int threads) {
    test::TempDir dir;
    for (const auto& [name, bytes] : sources) test::writeText(dir.file(name), bytes);
    test::writeText(dir.file("s.txt"), script);
    setenv("QUORVANEL_THREADS", std::to_string(threads).c_str(), 1);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    unsetenv("QUORVANEL_THREADS");
    EXPECT_EQ(run.errors, "");
    Outcome outcome;
    outcome.status = run.status;
    outcome.console = test::maskDurations(run.output);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            outcome.files[std::filesystem::relative(entry.path(), dir.path()).string()] = test::readText(entry.path());
    return outcome;
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        const Image picture = test::loadFixture("moon-photo-256x192.bmp");
        add("ref.bmp", test::cropImage(picture, 64, 48, 128, 96));
        const int shifts[][2] = {{2, -1}, {-3, 4}, {5, 2}, {0, -5}, {-4, -2}, {1, 3}, {3, 3}, {-2, 0}};
        for (int i = 0; i < 8; ++i)
            add("f" + std::to_string(i + 1) + ".bmp",
                test::renderFrame(picture, 64, 48, 128, 96, shifts[i][0], shifts[i][1], 0.3 * (i % 3) - 0.3));
        test::TempDir dir;
        test::saveFixture(test::cropImage(picture, 60, 50, 128, 96), dir.file("good.bmp"));
        const std::string good = test::readText(dir.file("good.bmp"));
        sources_["truncated.bmp"] = good.substr(0, good.size() / 2);
    }
    void add(const std::string& name, const Image& image) {
        test::TempDir dir;
        test::saveFixture(image, dir.file("x.bmp"));
        sources_[name] = test::readText(dir.file("x.bmp"));
    }
    // Every thread count gives the serial run's console, exit status and files.
    Outcome expectSameForEveryThreadCount(const std::string& script) const {
        const Outcome serial = runWithThreads(sources_, script, 1);
        for (const int threads : {2, 4}) {
            const Outcome parallel = runWithThreads(sources_, script, threads);
            EXPECT_EQ(parallel.status, serial.status) << threads << " threads";
            EXPECT_EQ(parallel.console, serial.console) << threads << " threads";
            EXPECT_EQ(parallel.files, serial.files) << threads << " threads";
        }
        return serial;
    }

    std::map<std::string, std::string> sources_;
};

std::string jobs(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "Source: f" + std::to_string(i) + ".bmp r" + std::to_string(i) + ".bmp\n";
    return text;
}

TEST_F(Pipeline, RotationBlocksAndCompositeAreTheSameForEveryThreadCount) {
    const Outcome serial = expectSameForEveryThreadCount(
        "Reference: ref.bmp\n" + jobs(1, 8) +
        "Translation: 6\nAngle: -1, 1, 0.5\nBloc: 16, 6, 2, 1\nCompositage: stack.bmp\nQuitter:\n");
    EXPECT_EQ(serial.status, 0);
    EXPECT_EQ(serial.files.count("r8.bmp"), 1u);
    EXPECT_EQ(serial.files.count("stackV.fit"), 1u);
}

TEST_F(Pipeline, TranslationWithAMissingSourceAndAFailingOutput) {
    const Outcome serial = expectSameForEveryThreadCount(
        "Reference: ref.bmp\n" + jobs(1, 3) + "Source: missing.bmp rm.bmp\n" + jobs(4, 5) +
        "Source: f6.bmp /dev/full\n" + jobs(7, 8) + "Translation: 8\nBloc: 16, 6, 2, 0.5\n"
        "Compositage: stack.bmp\nQuitter:\n");
    EXPECT_EQ(serial.status, 2);
    EXPECT_NE(serial.console.find("Erreur : impossible d'ouvrir l'image missing.bmp\n"), std::string::npos);
    EXPECT_NE(serial.console.find("Erreur : impossible d'ecrire le fichier /dev/full\n"), std::string::npos);
    EXPECT_EQ(serial.files.count("r8.bmp"), 1u);
}

TEST_F(Pipeline, ADamagedSourceIsSkippedAndTheLaterJobsGoOnInOrder) {
    const Outcome serial = expectSameForEveryThreadCount(
        "Reference: ref.bmp\n" + jobs(1, 2) + "Source: truncated.bmp rt.bmp\n" + jobs(3, 8) +
        "Translation: 8\nCompositage: stack.bmp\nQuitter:\n");
    EXPECT_EQ(serial.status, 2);
    EXPECT_NE(serial.console.find("Traitement de l'image 3 (truncated.bmp)\nChargement du fichier truncated.bmpErreur : "
                                  "fichier BMP tronque, les lignes de l'image depassent la fin du fichier\n\n" +
                                  std::string(50, '*') + "\nTraitement de l'image 4 (f3.bmp)\n"),
              std::string::npos)
        << serial.console;
    EXPECT_EQ(serial.files.count("r2.bmp"), 1u);
    EXPECT_EQ(serial.files.count("r3.bmp"), 1u);
    EXPECT_EQ(serial.files.count("rt.bmp"), 0u);
    EXPECT_EQ(serial.files.count("stack.bmp"), 1u);
    EXPECT_EQ(std::count(serial.files.at("shift.lst").begin(), serial.files.at("shift.lst").end(), '\n'), 8);
}

// The composite divides its sums by the number of jobs: with every frame a
// copy of the reference it is the reference itself only when each frame was
// added exactly once, whatever the order the workers finished and committed in.
TEST_F(Pipeline, EachFrameGoesIntoTheCompositeOnce) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    const Image reference = test::cropImage(picture, 64, 48, 128, 96);
    std::map<std::string, std::string> sources = {{"ref.bmp", sources_.at("ref.bmp")}};
    std::string script = "Reference: ref.bmp\n";
    for (int i = 1; i <= 7; ++i) {
        sources["f" + std::to_string(i) + ".bmp"] = sources_.at("ref.bmp");
        script += "Source: f" + std::to_string(i) + ".bmp r" + std::to_string(i) + ".bmp\n";
    }
    script += "Translation: 4\nCompositage: stack.bmp\nQuitter:\n";
    for (const int threads : {1, 2, 3, 5}) {
        const Outcome outcome = runWithThreads(sources, script, threads);
        ASSERT_EQ(outcome.status, 0) << threads << " threads";
        test::TempDir dir;
        test::writeText(dir.file("stack.bmp"), outcome.files.at("stack.bmp"));
        EXPECT_EQ(test::loadBmpFile(dir.file("stack.bmp")).pixels, reference.pixels) << threads << " threads";
    }
}

}  // namespace
}  // namespace qv
