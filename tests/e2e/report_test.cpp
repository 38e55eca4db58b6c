// The Rapport command end to end: the page of a whole run (rotation, blocks,
// selection, composite) is well-formed, self-contained and shows shift.lst's
// shifts; a stopped run still writes its page and says it stopped; a run
// without the command writes no page.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace qv {
namespace {

std::string checkReport(const test::TempDir& dir, const std::string& page, bool withShiftList) {
    const std::string command = std::string("/usr/bin/python3 ") + QUORVANEL_TEST_SOURCES + "/report/check_report.py " +
                                dir.file(page) + (withShiftList ? " " + dir.file("shift.lst") : "") + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        if (pclose(pipe) != 0) output = "FAILED: " + output;
    }
    return output;
}

class ReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
        const test::ProgramRun made = test::runProgram(
            dir.path(),
            {"--source", source, "--out", dir.path(), "--size", "192x144", "--frames", "4", "--max-angle", "1",
             "--max-shift", "5", "--seeing", "1", "--noise", "2", "--range", "8", "--seed", "31"},
            "", QUORVANEL_SIMULATOR);
        ASSERT_EQ(made.status, 0) << made.errors;
        script = test::readText(dir.file("script.txt"));
        script.insert(script.find("Quitter:"), "Bloc: 32, 8, 2, 1\nCompositage: stack.bmp\n");
    }
    test::TempDir dir;
    std::string script;
};

TEST_F(ReportRun, ShowsTheRunAsShiftListAndConsoleHaveIt) {
    script.insert(script.find("Quitter:"), "Selection: 75\nRapport: page.html\n");
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Rapport du traitement: page.html\n"), std::string::npos);
    EXPECT_NE(run.output.find("Ecriture du rapport page.html FIN\n"), std::string::npos);
    EXPECT_EQ(checkReport(dir, "page.html", true).rfind("FAILED", 0), std::string::npos)
        << checkReport(dir, "page.html", true);
    const std::string page = test::readText(dir.file("page.html"));
    for (const char* piece : {"Angle par image", "Qualit\u00e9 tri\u00e9e et seuil", "D\u00e9calage des blocs par image",
                              "<dd id=\"jobs\">4</dd>", "<dd id=\"registered\">3</dd>", "<dd id=\"rejected\">1</dd>",
                              "Composite : stack.bmp", "data:image/bmp;base64,"})
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    EXPECT_EQ(page.find("erreur fatale"), std::string::npos);
}

TEST_F(ReportRun, AStoppedRunWritesWhatItDidAndSaysSo) {
    std::filesystem::resize_file(dir.file("reference.bmp"), 100);  // truncated: the run stops before any job
    script.insert(script.find("Quitter:"), "Rapport: page.html\n");
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(checkReport(dir, "page.html", false).rfind("FAILED", 0), std::string::npos);
    const std::string page = test::readText(dir.file("page.html"));
    EXPECT_NE(page.find("s'est arr\u00eat\u00e9 sur une erreur fatale"), std::string::npos);
    EXPECT_NE(page.find("<dd id=\"registered\">0</dd>"), std::string::npos);
}

TEST_F(ReportRun, WithoutTheCommandNoPageIsWritten) {
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".html") << entry.path();
}

}  // namespace
}  // namespace qv
