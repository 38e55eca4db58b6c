// Runs that end early or meet another run: only whole files are left under
// their final names, the previous shift list survives a killed run, and a
// second run in the same folder is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "image/bmp.h"
#include "support/test_support.h"

namespace qv {
namespace {

constexpr int kJobs = 200;

class InterruptedRun : public ::testing::Test {
protected:
    void SetUp() override {
        const Image picture = test::loadFixture("moon-photo-256x192.bmp");
        test::saveFixture(test::cropImage(picture, 64, 48, 128, 96), dir_.file("ref.bmp"));
        test::saveFixture(test::cropImage(picture, 62, 47, 128, 96), dir_.file("good.bmp"));
        std::string script = "Reference: ref.bmp\nTranslation: 4\nAngle: -2, 2, 0.05\n";
        for (int k = 1; k <= kJobs; ++k) script += "Source: good.bmp r" + std::to_string(k) + ".bmp\n";
        test::writeText(dir_.file("s.txt"), script);
        test::writeText(dir_.file("shift.lst"), "previous\n");
    }

    // Starts the program on s.txt, sends `signal` once `ready` holds (by
    // default: the first result is under its final name), and returns the
    // exit status (128 + signal when killed).
    int runAndSignal(int signal, const std::function<bool()>& ready = {}) {
        const pid_t child = fork();
        if (child == 0) {
            if (!std::freopen(streams_.file("out").c_str(), "wb", stdout) || chdir(dir_.path().c_str()) != 0) _exit(127);
            execl(QUORVANEL_BINARY, QUORVANEL_BINARY, "s.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto started = ready ? ready : [this] { return test::fileExists(dir_.file("r1.bmp")); };
        while (!started() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Starts the program on a run of two large pictures and returns once its
    // shift list is open (its temporary file is there), before or just as its
    // first picture is taken up. `extraLine` is a script line added before the
    // sources.
    pid_t startUntilShiftListOpen(const std::string& extraLine = "") {
        std::mt19937 random(5);
        const Image large = test::randomImage(1024, 768, random);
        test::saveFixture(large, dir_.file("large.bmp"));
        test::saveFixture(test::cropImage(large, 0, 0, 1000, 750), dir_.file("part.bmp"));
        test::writeText(dir_.file("s.txt"), "Reference: large.bmp\nTranslation: 12\nAngle: -2, 2, 0.05\n" + extraLine +
                                                "Source: part.bmp r1.bmp\nSource: part.bmp r2.bmp\n");
        const pid_t child = fork();
        if (child == 0) {
            if (!std::freopen(streams_.file("out").c_str(), "wb", stdout) || chdir(dir_.path().c_str()) != 0) _exit(127);
            execl(QUORVANEL_BINARY, QUORVANEL_BINARY, "s.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string temporary = dir_.file("shift.lst." + std::to_string(child) + ".tmp");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!test::fileExists(temporary) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(test::fileExists(temporary));
        return child;
    }

    static int statusOf(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Whether a signal sent to the process still waits to be taken.
    static bool signalPending(pid_t child) {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("ShdPnd:", 0) == 0) return line.find_first_not_of("0\t ", 7) != std::string::npos;
        return false;
    }

    // Results under their final names, each checked to be a whole picture.
    int wholeResults() const {
        int count = 0;
        for (int k = 1; k <= kJobs; ++k) {
            const std::string path = dir_.file("r" + std::to_string(k) + ".bmp");
            if (!test::fileExists(path)) continue;
            EXPECT_NO_THROW(test::loadBmpFile(path)) << path;
            ++count;
        }
        return count;
    }

    int temporaryFiles() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().extension() == ".tmp") ++count;
        return count;
    }

    test::TempDir dir_;
    test::TempDir streams_;
};

TEST_F(InterruptedRun, CtrlCStopsBetweenPicturesWithWholeFilesOnly) {
    test::writeText(dir_.file("s.txt"), test::readText(dir_.file("s.txt")) + "Rapport: page.html\n");
    EXPECT_EQ(runAndSignal(SIGINT), 1);
    const std::string output = test::readText(streams_.file("out"));
    const int done = wholeResults();
    EXPECT_GT(done, 0);
    EXPECT_LT(done, kJobs) << "the run ended before the signal: make its pictures slower";
    EXPECT_NE(output.find("\nInterruption demandee : arret apres " + std::to_string(done) + " image(s) sur 200\n"),
              std::string::npos)
        << output.substr(output.size() > 300 ? output.size() - 300 : 0);
    // The new shift list replaced the previous one, whole, one line per finished picture.
    const std::string lines = test::readText(dir_.file("shift.lst"));
    const std::string first = lines.substr(0, lines.find('\n') + 1);
    std::string expected;
    for (int k = 0; k < done; ++k) expected += first;
    EXPECT_EQ(first, "-2 1 \n");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(temporaryFiles(), 0);
    // The page says the run was interrupted, not that it failed.
    const std::string page = test::readText(dir_.file("page.html"));
    EXPECT_NE(page.find("<dd id=\"status\">interrompu</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dd id=\"registered\">" + std::to_string(done) + "</dd>"), std::string::npos);
    EXPECT_EQ(page.find("erreur fatale"), std::string::npos);
}

TEST_F(InterruptedRun, CtrlCStopsTheSharpnessMeasureBeforeAnyJob) {
    // Enough frames that the measure is still going when the signal comes.
    constexpr int kMeasured = 20000;
    std::string script = "Reference: ref.bmp\nSelection: 50\n";
    for (int k = 1; k <= kMeasured; ++k) script += "Source: good.bmp r" + std::to_string(k) + ".bmp\n";
    test::writeText(dir_.file("s.txt"), script);
    const std::string measuring = "Mesure de la nettet\x8e des images (20000 image(s))\n";
    EXPECT_EQ(runAndSignal(SIGINT, [&] { return test::readText(streams_.file("out")).find(measuring) != std::string::npos; }), 1);
    const std::string output = test::readText(streams_.file("out"));
    const std::size_t stop = output.find("\nInterruption demandee : arret pendant la mesure de nettet\x8e, apres ");
    ASSERT_NE(stop, std::string::npos) << output.substr(output.size() > 300 ? output.size() - 300 : 0);
    EXPECT_NE(output.find(" image(s) mesuree(s) sur 20000\n", stop), std::string::npos);
    EXPECT_EQ(output.find("Selection : "), std::string::npos);
    EXPECT_EQ(output.find("Chargement"), std::string::npos);
    EXPECT_FALSE(test::fileExists(dir_.file("qualite.lst")));
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "previous\n");
    EXPECT_EQ(wholeResults(), 0);
}

// The passes after the first one: the stacked reference and the second
// reading of the local stack. Each is told apart by the line printed just
// before it (nothing looks at the signal in between).
TEST_F(InterruptedRun, CtrlCStopsTheLaterPassesWithinAFrameAndKeepsThePreviousComposite) {
    // Enough frames that the pass is still going when the signal comes.
    constexpr int kFrames = 2000;
    struct Case {
        std::string lines, started, stopped, done;
    } cases[] = {
        {"Bloc: 32, 1, 1\nSelectionLocale: 100\n", "Empilement local de 2000 image(s)\n",
         "\nInterruption demandee : arret pendant l'empilement local, apres ", " image(s) empilee(s) sur 2000\n"},
        {"ReferenceComposee: 2000\n", "Selection : 2000 image(s) gardee(s) sur 2000\n",
         "\nInterruption demandee : arret pendant la reference composee, apres ", " image(s) recalee(s) sur 2000\n"},
    };
    for (const Case& c : cases) {
        std::string script = "Reference: ref.bmp\nTranslation: 2\nResultats: Non\n" + c.lines +
                             "Compositage: pile.bmp\nRapport: page.html\n";
        for (int k = 1; k <= kFrames; ++k) script += "Source: good.bmp r" + std::to_string(k) + ".bmp\n";
        test::writeText(dir_.file("s.txt"), script);
        for (const char* name : {"pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"})
            test::writeText(dir_.file(name), std::string("previous ") + name);
        test::writeText(streams_.file("out"), "");  // not the previous case's console
        const pid_t child = fork();
        if (child == 0) {
            if (!std::freopen(streams_.file("out").c_str(), "wb", stdout) || chdir(dir_.path().c_str()) != 0)
                _exit(127);
            execl(QUORVANEL_BINARY, QUORVANEL_BINARY, "s.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the pass to start however slow the machine is (the test's
        // own time limit ends a run that hangs); look every 20 ms, since the
        // console grows to hundreds of kilobytes and reading it more often
        // takes the processor from the run being watched.
        int status = 0;
        bool ended = false;
        while (test::readText(streams_.file("out")).find(c.started) == std::string::npos) {
            if (waitpid(child, &status, WNOHANG) != 0) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(ended) << "the run ended before the pass started: " << c.lines;
        kill(child, SIGINT);
        // The run must end on its own well before the pass could end: a run
        // that let it go on is killed and fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the run did not stop after the signal: " << c.lines;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.lines;
        const std::string output = test::readText(streams_.file("out"));
        const std::size_t stop = output.find(c.stopped);
        ASSERT_NE(stop, std::string::npos) << output.substr(output.size() > 300 ? output.size() - 300 : 0);
        EXPECT_NE(output.find(c.done, stop), std::string::npos) << c.lines;
        EXPECT_EQ(output.find("Sauvegarde de l'image compositee"), std::string::npos) << c.lines;
        for (const char* name : {"pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"})
            EXPECT_EQ(test::readText(dir_.file(name)), std::string("previous ") + name);
        EXPECT_NE(test::readText(dir_.file("page.html")).find("<dd id=\"status\">interrompu</dd>"),
                  std::string::npos);
        EXPECT_EQ(temporaryFiles(), 0);
    }
}

TEST_F(InterruptedRun, AKilledRunLeavesThePreviousShiftListAndWholeResults) {
    EXPECT_EQ(runAndSignal(SIGKILL), 128 + SIGKILL);
    EXPECT_GT(wholeResults(), 0);
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "previous\n");
}

TEST_F(InterruptedRun, ACtrlCBeforeTheFirstPictureKeepsThePreviousShiftList) {
    const pid_t child = startUntilShiftListOpen();
    kill(child, SIGINT);
    EXPECT_EQ(statusOf(child), 1);
    EXPECT_NE(test::readText(streams_.file("out")).find("\nInterruption demandee : arret apres 0 image(s) sur 2\n"),
              std::string::npos);
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "previous\n");
    EXPECT_EQ(wholeResults(), 0);
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(InterruptedRun, ASecondCtrlCEndsTheRunAndRemovesItsTemporaryFile) {
    // A run asked to stop before it starts a frame ends at once, and the
    // second Ctrl-C would find it gone: the first one comes while the first
    // frame's block stage (fractional steps, seconds long) is under way.
    const pid_t child = startUntilShiftListOpen("Bloc: 8, 8, 4, 0.25\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGINT);
    // The second signal only once the first was taken: two pending ones are one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (signalPending(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(child, SIGINT);
    EXPECT_EQ(statusOf(child), 128 + SIGINT);
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "previous\n");
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(InterruptedRun, ARunWritingIntoAFolderAnotherRunWritesIntoIsRefused) {
    // The run works in a/ and writes its results and composite into shared/,
    // where another run (the test holds its lock) writes too.
    std::filesystem::create_directory(dir_.file("a"));
    std::filesystem::create_directory(dir_.file("shared"));
    std::filesystem::copy_file(dir_.file("ref.bmp"), dir_.file("a/ref.bmp"));
    std::filesystem::copy_file(dir_.file("good.bmp"), dir_.file("a/good.bmp"));
    test::writeText(dir_.file("a/s.txt"), "Reference: ref.bmp\nTranslation: 4\nSource: good.bmp ../shared/r1.bmp\n"
                                          "Compositage: ../shared/pile.bmp\nQuitter:\n");
    const int folder = open(dir_.file("shared").c_str(), O_RDONLY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    const test::ProgramRun refused = test::runProgram(dir_.file("a"), {"s.txt"});
    close(folder);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("Erreur : une autre execution de Quorvanel ecrit deja dans le dossier ../shared\n"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("Chargement"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("shared")));
    EXPECT_FALSE(test::fileExists(dir_.file("a/shift.lst")));
    // The lock of the working folder is released with the refusal: the same run goes through.
    EXPECT_EQ(test::runProgram(dir_.file("a"), {"s.txt"}).status, 0);
    EXPECT_TRUE(test::fileExists(dir_.file("shared/r1.bmp")));
    EXPECT_TRUE(test::fileExists(dir_.file("shared/pile.bmp")));
}

TEST_F(InterruptedRun, ASecondRunInTheSameFolderIsRefused) {
    // The first run holds the folder's lock; the test takes it in its place.
    const int folder = open(dir_.path().c_str(), O_RDONLY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    // With a report: the refused run must not write the page of the run going on.
    std::string script = test::readText(dir_.file("s.txt"));
    script += "Rapport: page.html\n";
    test::writeText(dir_.file("r.txt"), script);
    const std::vector<std::filesystem::path> before(std::filesystem::directory_iterator(dir_.path()), {});
    const test::ProgramRun second = test::runProgram(dir_.path(), {"r.txt"});
    close(folder);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("Erreur : une autre execution de Quorvanel travaille deja dans ce dossier\n"),
              std::string::npos);
    EXPECT_EQ(second.output.find("Chargement"), std::string::npos);
    EXPECT_EQ(test::readText(dir_.file("shift.lst")), "previous\n");
    const std::vector<std::filesystem::path> after(std::filesystem::directory_iterator(dir_.path()), {});
    EXPECT_EQ(after.size(), before.size());
    // Once the lock is gone, the same run goes through.
    EXPECT_EQ(test::runProgram(dir_.path(), {"s.txt"}).status, 0);
    EXPECT_EQ(wholeResults(), kJobs);
    EXPECT_EQ(temporaryFiles(), 0);
}

}  // namespace
}  // namespace qv
