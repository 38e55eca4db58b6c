/*
 * Renders the run report to HTML with renderReport and checks the page from outside: which plots
 * and summary values appear, how each way a run ends is shown, and whether an external Python
 * checker finds the page well formed and in line with a shift list. sampleReport builds the
 * four-job report that the tests start from, and each test copies and alters it before rendering.
 * The two image pointers are passed either as a random picture or as null, and with pictures the
 * page carries an embedded base64 PNG. The last test scales the run to 3000 frames and bounds the
 * page size.
 */
#include "report/run_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "support/test_support.h"

namespace qv {
namespace {

// Four frames with deltaX = job - 2 and deltaY = 3 - job: job 3 is unreadable, job 4 lies on the
// edge, and only jobs 1 and 2 are selected.
RunReport sampleReport() {
    RunReport report;
    report.date = "2026-12-17 04:00:00";
    report.scriptPath = "script <jupiter>.txt";
    report.settings = {{"Translation", "de -12 \u00e0 12 pixels", "Translation"}, {"Angles", "de -3 \u00e0 3", "Angle"}};
    report.jobCount = 4;
    report.seconds = 2.0;
    report.rotationSearch = true;
    report.selectionPercent = 50;
    report.referencePath = "ref.bmp";
    report.compositePath = "stack.bmp";
    for (int job = 1; job <= 4; ++job) {
        ReportFrame frame;
        frame.job = job;
        frame.source = "frame" + std::to_string(job) + ".bmp";
        frame.deltaX = job - 2;
        frame.deltaY = 3 - job;
        frame.angleDegrees = 0.25 * job;
        frame.onEdge = job == 4;
        frame.blockMean = 0.5 * job;
        frame.blockMax = 1.0 * job;
        frame.quality = 10.0 - job;
        frame.selected = job <= 2;
        frame.score = 100.0 + 7 * (job % 3);
        frame.seconds = 0.25 * job;
        if (job == 3) frame.status = ReportFrame::Status::Unreadable;
        report.frames.push_back(frame);
    }
    report.field = ReportBlockField{1, 64, 48, {16, 48}, {24, 24}, {0.5, -1.0}, {0.0, 0.25}};
    return report;
}

TEST(RunReport, ShowsEveryPlotTheRunCallsFor) {
    const RunReport report = sampleReport();
    std::mt19937 random(5);
    const Image picture = test::randomImage(40, 30, random);
    // Expected counts: 4 jobs less the one unreadable give 3 registered. The script path's angle
    // brackets must come out escaped.
    const std::string html = renderReport(report, &picture, &picture);
    for (const char* piece : {"D\u00e9calage global par image", "Trajet du centre", "Angle par image",
                              "Qualit\u00e9 tri\u00e9e et seuil", "D\u00e9calage des blocs par image",
                              "fl\u00e8ches \u00d7 10", "data:image/png;base64,iVBORw0KGgo", "script &lt;jupiter&gt;.txt",
                              "<dd id=\"registered\">3</dd>", "<dd id=\"unreadable\">1</dd>",
                              "Score de recalage par image", "Temps de recalage par image",
                              "<tr><th>Translation</th><td>de -12 \u00e0 12 pixels</td><td>Translation</td></tr>"})
        EXPECT_NE(html.find(piece), std::string::npos) << piece;

    // Dropping rotation search, the selection percent, the block statistics and both pictures must
    // remove the angle, quality and block plots and any embedded image.
    RunReport plain = report;
    plain.rotationSearch = false;
    plain.selectionPercent.reset();
    for (ReportFrame& f : plain.frames) f.blockMean = f.blockMax = std::nullopt;
    const std::string small = renderReport(plain, nullptr, nullptr);
    for (const char* absent : {"Angle par image", "Qualit\u00e9 tri\u00e9e", "D\u00e9calage des blocs", "base64"})
        EXPECT_EQ(small.find(absent), std::string::npos) << absent;
}

TEST(RunReport, SaysHowTheRunEnded) {
    const struct {
        RunReport::End end;
        const char* status;
        const char* banner;
    } cases[] = {
        {RunReport::End::Finished, "termin\u00e9", nullptr},
        {RunReport::End::Stopped, "arr\u00eat\u00e9 sur une erreur fatale", "s'est arr\u00eat\u00e9 sur une erreur fatale"},
        {RunReport::End::Interrupted, "interrompu", "a \u00e9t\u00e9 interrompu"},
    };
    for (const auto& c : cases) {
        RunReport report = sampleReport();
        report.end = c.end;
        const std::string html = renderReport(report, nullptr, nullptr);
        EXPECT_NE(html.find("<dd id=\"status\">" + std::string(c.status) + "</dd>"), std::string::npos) << c.status;
        // The "stopped" banner class is expected for both Stopped and Interrupted, but not for
        // Finished.
        EXPECT_EQ(html.find("class=\"stopped\"") != std::string::npos, c.banner != nullptr) << c.status;
        if (c.banner) {
            EXPECT_NE(html.find(c.banner), std::string::npos) << c.banner;
        }
        // Only a Stopped run may use the word "erreur" anywhere on the page.
        if (c.end != RunReport::End::Stopped) {  // an interruption is not an error
            EXPECT_EQ(html.find("erreur"), std::string::npos) << c.status;
        }
    }
}

TEST(RunReport, IsWellFormedAndMatchesTheShiftList) {
    test::TempDir dir;
    std::mt19937 random(6);
    const Image picture = test::randomImage(700, 20, random);
    test::writeText(dir.file("report.html"), renderReport(sampleReport(), &picture, &picture));
    // One line each for the readable jobs 1, 2 and 4, job 3 being unreadable. The two numbers
    // follow -deltaX and deltaY of sampleReport, so job 4 gives -2 -1, and job 4, which lies on
    // the edge, carries the trailing mark.
    test::writeText(dir.file("shift.lst"), "1 2 \n0 1 \n-2 -1   Non optimal\n");
    const std::string check = std::string("/usr/bin/python3 ") + QUORVANEL_TEST_SOURCES + "/report/check_report.py " +
                              dir.file("report.html") + " " + dir.file("shift.lst");
    // std::system returns 0 only when the checker exits with status 0. The command runs the
    // interpreter at a fixed path.
    EXPECT_EQ(std::system(check.c_str()), 0);
    // Job 4's second number moves from -1 to -2, so its line no longer matches the report and the
    // checker must fail.
    test::writeText(dir.file("shift.lst"), "1 2 \n0 1 \n-2 -2   Non optimal\n");
    EXPECT_NE(std::system((check + " >/dev/null").c_str()), 0) << "the checker must see a wrong shift";
}

// A long capture: every plot stays within what it can show (far more frames
// than the plots have columns), the page small, and the score and time plots
// still show the table's values.
TEST(RunReport, ThousandsOfFramesStayReadableAndSmall) {
    // Each frame's values are drawn from a normal wander. A frame is on the edge when deltaX
    // exceeds 6, is selected when its quality is above 50, and every 500th job is unreadable.
    RunReport report = sampleReport();
    report.frames.clear();
    report.jobCount = 3000;
    std::mt19937 random(7);
    std::normal_distribution<double> wander(0, 3);
    for (int job = 1; job <= report.jobCount; ++job) {
        ReportFrame frame;
        frame.job = job;
        frame.source = "capture.ser, image " + std::to_string(job);
        frame.deltaX = static_cast<int>(wander(random));
        frame.deltaY = static_cast<int>(wander(random));
        frame.angleDegrees = wander(random) / 10;
        frame.onEdge = frame.deltaX > 6;
        frame.blockMean = std::fabs(wander(random));
        frame.blockMax = *frame.blockMean * 2;
        frame.quality = 50 + wander(random);
        frame.selected = *frame.quality > 50;
        frame.score = 1000 + 100 * std::fabs(wander(random));
        frame.seconds = 0.02 + std::fabs(wander(random)) / 100;
        if (job % 500 == 0) frame.status = ReportFrame::Status::Unreadable;
        report.frames.push_back(frame);
    }
    // Index 1234 holds job 1235.
    report.frames[1234].score = 99999;  // one outlier the plot must not lose
    std::mt19937 pictures(8);
    const Image picture = test::randomImage(96, 72, pictures);
    const std::string html = renderReport(report, &picture, &picture);
    std::printf("report of %d frames: %zu bytes\n", report.jobCount, html.size());
    // 1 << 20 is 1048576 bytes.
    EXPECT_LT(html.size(), 1u << 20);

    test::TempDir dir;
    test::writeText(dir.file("report.html"), html);
    const std::string check =
        std::string("/usr/bin/python3 ") + QUORVANEL_TEST_SOURCES + "/report/check_report.py " + dir.file("report.html");
    EXPECT_EQ(std::system(check.c_str()), 0);
    // The checker sees a plot that is not its table's.
    std::string altered = html;
    // The outlier's table cell is searched by its exact text. The 13 characters replaced are the
    // length of "<td>99999<td>", so only the table value changes and the plot no longer agrees
    // with it.
    const std::size_t outlier = altered.find("<td>99999<td>");
    ASSERT_NE(outlier, std::string::npos);
    altered.replace(outlier, 13, "<td>50000<td>");
    test::writeText(dir.file("report.html"), altered);
    EXPECT_NE(std::system((check + " >/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace qv
