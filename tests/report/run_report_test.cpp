#include "report/run_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/test_support.h"

namespace qv {
namespace {

RunReport sampleReport() {
    RunReport report;
    report.date = "2026-12-17 04:00:00";
    report.scriptPath = "script <jupiter>.txt";
    report.settings = {"Translation : +-12 pixels", "Angles : -3 a 3 degres"};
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
    const std::string html = renderReport(report, &picture, &picture);
    for (const char* piece : {"D\u00e9calage global par image", "Trajet du centre", "Angle par image",
                              "Qualit\u00e9 tri\u00e9e et seuil", "D\u00e9calage des blocs par image",
                              "fl\u00e8ches \u00d7 10", "data:image/bmp;base64,Qk", "script &lt;jupiter&gt;.txt",
                              "<dd id=\"registered\">3</dd>", "<dd id=\"unreadable\">1</dd>"})
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    EXPECT_EQ(html.find("s'est arr"), std::string::npos);

    RunReport plain = report;
    plain.rotationSearch = false;
    plain.selectionPercent.reset();
    plain.stopped = true;
    for (ReportFrame& f : plain.frames) f.blockMean = f.blockMax = std::nullopt;
    const std::string small = renderReport(plain, nullptr, nullptr);
    for (const char* absent : {"Angle par image", "Qualit\u00e9 tri\u00e9e", "D\u00e9calage des blocs", "base64"})
        EXPECT_EQ(small.find(absent), std::string::npos) << absent;
    EXPECT_NE(small.find("s'est arr\u00eat\u00e9 sur une erreur fatale"), std::string::npos);
}

TEST(RunReport, IsWellFormedAndMatchesTheShiftList) {
    test::TempDir dir;
    std::mt19937 random(6);
    const Image picture = test::randomImage(700, 20, random);
    test::writeText(dir.file("report.html"), renderReport(sampleReport(), &picture, &picture));
    test::writeText(dir.file("shift.lst"), "1 2 \n0 1 \n-2 -1   Non optimal\n");
    const std::string check = std::string("/usr/bin/python3 ") + QUORVANEL_TEST_SOURCES + "/report/check_report.py " +
                              dir.file("report.html") + " " + dir.file("shift.lst");
    EXPECT_EQ(std::system(check.c_str()), 0);
    test::writeText(dir.file("shift.lst"), "1 2 \n0 1 \n-2 -2   Non optimal\n");
    EXPECT_NE(std::system((check + " >/dev/null").c_str()), 0) << "the checker must see a wrong shift";
}

}  // namespace
}  // namespace qv
