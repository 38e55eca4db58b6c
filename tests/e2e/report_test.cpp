// The Rapport command end to end: the page of a whole run (rotation, blocks,
// selection, composite) is well-formed, self-contained and shows shift.lst's
// shifts; the page of a capture names its reference frame, shows its only
// composite, the 16-bit one, and the scores and times of the table of jobs;
// a stopped run still writes its page and says it stopped; a run without the
// command writes no page.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace qv {
namespace {

// Runs check_report.py on the page, and also on shift.lst when `withShiftList` is set, with stderr
// merged into stdout, and returns everything the script printed. A nonzero exit status puts
// "FAILED: " in front of that text, so callers only need to check for that prefix.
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

// Each test gets a fresh folder that the simulator fills with frames and scripts, plus a script
// that already asks for blocks and a composite.
class ReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
        // With a fixed seed, size and frame count, every test starts from the same four frames.
        // The run writes script.txt here, and script-ser.txt, which the capture test reads.
        const test::ProgramRun made = test::runProgram(
            dir.path(),
            {"--source", source, "--out", dir.path(), "--size", "192x144", "--frames", "4", "--max-angle", "1",
             "--max-shift", "5", "--seeing", "1", "--noise", "2", "--range", "8", "--seed", "31", "--ser", "bgr"},
            "", QUORVANEL_SIMULATOR);
        ASSERT_EQ(made.status, 0) << made.errors;
        script = test::readText(dir.file("script.txt"));
        // The commands go in before "Quitter:" so the program still reads them. The capture test
        // starts from script-ser.txt instead, so its run has no Bloc or Compositage.
        script.insert(script.find("Quitter:"), "Bloc: 32, 8, 2, 1\nCompositage: stack.bmp\n");
    }
    test::TempDir dir;
    std::string script;
};

TEST_F(ReportRun, ShowsTheRunAsShiftListAndConsoleHaveIt) {
    // Selection at 75 over four jobs. The page is expected to count 3 registered frames and 1
    // rejected.
    script.insert(script.find("Quitter:"), "Selection: 75\nRapport: page.html\n");
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Rapport du traitement: page.html\n"), std::string::npos);
    EXPECT_NE(run.output.find("Ecriture du rapport page.html FIN\n"), std::string::npos);
    // rfind with position 0 only matches "FAILED" at the very start. The second call, in the
    // message, runs the checker again only so its output is shown.
    EXPECT_EQ(checkReport(dir, "page.html", true).rfind("FAILED", 0), std::string::npos)
        << checkReport(dir, "page.html", true);
    const std::string page = test::readText(dir.file("page.html"));
    for (const char* piece : {"Angle par image", "Qualit\u00e9 tri\u00e9e et seuil", "D\u00e9calage des blocs par image",
                              "<dd id=\"jobs\">4</dd>", "<dd id=\"registered\">3</dd>", "<dd id=\"rejected\">1</dd>",
                              "Composite : stack.bmp", "data:image/png;base64,"})
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    EXPECT_EQ(page.find("erreur fatale"), std::string::npos);
}

// The reference the selection chose is what that pass decided: the page
// names it where the script named none.
TEST_F(ReportRun, NamesTheReferenceTheSelectionChose) {
    // Without its Reference line the script leaves the choice to Selection. The script must
    // contain this exact line: otherwise find gives npos and erase throws.
    script.erase(script.find("Reference: reference.bmp\n"), std::string("Reference: reference.bmp\n").size());
    script.insert(script.find("Quitter:"), "Selection: 50\nRapport: page.html\n");
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::size_t at = run.output.find("Reference automatique : image ");
    ASSERT_NE(at, std::string::npos) << run.output;
    // The chosen frame's name is the text between the first '(' and ')' after the console phrase.
    const std::size_t open = run.output.find('(', at), close = run.output.find(')', at);
    const std::string chosen = run.output.substr(open + 1, close - open - 1);
    const std::string page = test::readText(dir.file("page.html"));
    EXPECT_NE(page.find("<td>la plus nette des images : " + chosen + "</td>"), std::string::npos) << chosen;
    EXPECT_NE(page.find("R\u00e9f\u00e9rence : " + chosen), std::string::npos) << chosen;
}

TEST_F(ReportRun, ACaptureShowsItsReferenceFrameIts16BitCompositeAndTheTableOfJobs) {
    std::string ser = test::readText(dir.file("script-ser.txt"));
    // Only the 16-bit composite is asked for, so the count of embedded PNG pictures below stays at
    // 2.
    ser.insert(ser.find("Quitter:"), "Compositage16: pile16\nTableau: jobs.csv\nRapport: page.html\n");
    test::writeText(dir.file("s.txt"), ser);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(checkReport(dir, "page.html", true).rfind("FAILED", 0), std::string::npos)
        << checkReport(dir, "page.html", true);
    const std::string page = test::readText(dir.file("page.html"));
    for (const char* piece : {"R\u00e9f\u00e9rence : reference.ser, image 1 (", "<td>reference.ser, image 1</td>",
                              "Composite 16 bits (r\u00e9duit \u00e0 8 bits pour l'affichage) : pile16.fit, pile16.tif et pile16.png",
                              "<td>pile16.fit, pile16.tif, pile16.png</td>", "<td>jobs.csv</td>", "<dd id=\"status\">termin\u00e9</dd>"})
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    // Each match moves the search one character past the last one, so every
    // "data:image/png;base64," in the page is counted once.
    std::size_t pictures = 0;
    for (std::size_t at = page.find("data:image/png;base64,"); at != std::string::npos;
         at = page.find("data:image/png;base64,", at + 1))
        ++pictures;
    EXPECT_EQ(pictures, 2u);
    // Each job's score and time as the table of jobs has them (its last two columns).
    const std::string csv = test::readText(dir.file("jobs.csv"));
    int rows = 0;
    // Skips the header line, then moves start to just past each newline. This needs every row, the
    // last included, to end with '\n'; then start lands exactly on csv.size() and the loop stops.
    for (std::size_t start = csv.find('\n') + 1; start < csv.size(); start = csv.find('\n', start) + 1) {
        const std::string line = csv.substr(start, csv.find('\n', start) - start);
        // Splits from the right: the last comma comes before seconds, the one before it before
        // edge, the third before score. For "1,a.bmp,ra.bmp,4,-2,0.5,0.93,1,0.012" the cells are
        // "<td>0.93<td>0.012<td>". So on the page the score cell is directly followed by the time
        // cell, with no edge between them.
        const std::size_t timeAt = line.rfind(','), edgeAt = line.rfind(',', timeAt - 1);
        const std::size_t scoreAt = line.rfind(',', edgeAt - 1);
        const std::string cells = "<td>" + line.substr(scoreAt + 1, edgeAt - scoreAt - 1) + "<td>" +
                                  line.substr(timeAt + 1) + "<td>";
        EXPECT_NE(page.find(cells), std::string::npos) << cells;
        ++rows;
    }
    // One row per frame of the four-frame capture; a missing or extra line changes this count.
    EXPECT_EQ(rows, 4);
}

TEST_F(ReportRun, AStoppedRunWritesWhatItDidAndSaysSo) {
    // Cutting the reference to 100 bytes makes loading it fail. The program exits with status 1
    // before any job runs, so no shift.lst is handed to the checker.
    std::filesystem::resize_file(dir.file("reference.bmp"), 100);  // truncated: the run stops before any job
    script.insert(script.find("Quitter:"), "Rapport: page.html\n");
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(checkReport(dir, "page.html", false).rfind("FAILED", 0), std::string::npos);
    const std::string page = test::readText(dir.file("page.html"));
    EXPECT_NE(page.find("s'est arr\u00eat\u00e9 sur une erreur fatale"), std::string::npos);
    EXPECT_NE(page.find("<dd id=\"status\">arr\u00eat\u00e9 sur une erreur fatale</dd>"), std::string::npos);
    // The page still counts registered frames, and that count is zero.
    EXPECT_NE(page.find("<dd id=\"registered\">0</dd>"), std::string::npos);
}

TEST_F(ReportRun, WithoutTheCommandNoPageIsWritten) {
    test::writeText(dir.file("s.txt"), script);
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Checks every entry in the folder, so no file with the .html extension may appear anywhere in
    // it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".html") << entry.path();
}

}  // namespace
}  // namespace qv
