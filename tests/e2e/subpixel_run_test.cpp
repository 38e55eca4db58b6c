// Subpixel registration of a simulated capture by the real program, against
// the simulator's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace qv {
namespace {

// Mean squared step between neighbours of the composite's grey plane (blue +
// 2 green + 2 red) over its centre, after one 1-2-1 smoothing on each axis:
// the detail the seeing leaves, without the pixel-level noise.
double sharpness(const Image& picture) {
    // The grey plane weights the first byte once and the next two twice each, so a pixel gives at
    // most 5 * 255 = 1275.
    const int w = picture.width, h = picture.height;
    std::vector<double> grey(static_cast<std::size_t>(w) * h), tmp(grey.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            grey[static_cast<std::size_t>(y) * w + x] = p[0] + 2.0 * p[1] + 2.0 * p[2];
        }
    auto at = [&](const std::vector<double>& v, int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; };
    // Horizontal 1-2-1 pass into tmp. Border rows and columns of tmp are left at zero, but the
    // measured window stays 60 pixels in, so those zeros are never read.
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x)
            tmp[static_cast<std::size_t>(y) * w + x] = (at(grey, x - 1, y) + 2 * at(grey, x, y) + at(grey, x + 1, y)) / 4;
    // The vertical pass reads only tmp, so writing its result back over grey is harmless.
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x)
            grey[static_cast<std::size_t>(y) * w + x] = (at(tmp, x, y - 1) + 2 * at(tmp, x, y) + at(tmp, x, y + 1)) / 4;
    double sum = 0;
    long count = 0;
    // The 60-pixel margin leaves a 520 x 360 window on a 640 x 480 composite; an image no larger
    // than 121 on a side would leave count at zero.
    for (int y = 60; y < h - 60; ++y)
        for (int x = 60; x < w - 60; ++x) {
            const double dx = at(grey, x + 1, y) - at(grey, x, y);
            const double dy = at(grey, x, y + 1) - at(grey, x, y);
            sum += dx * dx + dy * dy;
            ++count;
        }
    return sum / count;
}

// Absolute errors in pixels between shift.lst and the truth: means over the frames and the largest
// one, on each axis.
struct Errors {
    double meanX = 0, maxX = 0, meanY = 0, maxY = 0;
};

// shift.lst against truth.txt; every line must carry two numbers in `format`.
Errors shiftErrors(const std::string& shiftList, const std::string& truth, const std::regex& format) {
    std::istringstream lines(shiftList), truths(truth);
    std::string line, truthLine;
    Errors e;
    int n = 0;
    while (std::getline(lines, line)) {
        // Lines starting with '#' in the truth are skipped, so each shift line pairs with the next
        // data line.
        do std::getline(truths, truthLine);
        while (!truthLine.empty() && truthLine[0] == '#');
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, format)) << "\"" << line << "\"";
        // When the regex fails, the line is not counted, and the check that n equals 8 fails.
        if (m.size() < 3) continue;
        int number;
        double deltaX, deltaY;
        std::istringstream(truthLine) >> number >> deltaX >> deltaY;
        // shift.lst gives x with the opposite sign to the truth's DeltaX: a truth of 3.40 is
        // listed as "-3.40", and -(-3.40) - 3.40 = 0.
        const double ex = std::fabs(-std::stod(m[1]) - deltaX), ey = std::fabs(std::stod(m[2]) - deltaY);
        e.meanX += ex;
        e.meanY += ey;
        e.maxX = std::max(e.maxX, ex);
        e.maxY = std::max(e.maxY, ey);
        ++n;
    }
    // The simulated capture has 8 frames, so every frame must have been matched.
    EXPECT_EQ(n, 8);
    e.meanX /= n;
    e.meanY /= n;
    return e;
}

TEST(SubpixelRun, FractionalShiftsComeBackAndTheCompositeIsSharper) {
    const test::TempDir dir;
    const std::string data = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
    // Eight 640 x 480 frames with fractional shifts up to 8 pixels, blur and noise; the fixed seed
    // makes truth.txt the same on every run.
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", data, "--out", dir.path(), "--size", "640x480", "--frames", "8", "--subpixel", "--max-shift", "8",
         "--blur", "0.7,1.4", "--noise", "2", "--range", "10", "--seed", "6"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string script = test::readText(dir.file("script.txt"));
    const std::string truth = test::readText(dir.file("truth.txt"));
    // Each run inserts its own lines before the last Quitter: of the simulator's script, so the
    // composites of two runs get different names and both survive.
    auto run = [&](const std::string& extra) {
        std::string text = script;
        text.insert(text.rfind("Quitter:"), extra);
        test::writeText(dir.file("run.txt"), text);
        const test::ProgramRun result = test::runProgram(dir.path(), {"run.txt"});
        EXPECT_EQ(result.status, 0) << result.output;
        return result;
    };

    // Without Souspixel, the output must never mention subpixel work, and shift.lst holds whole
    // pixels.
    const test::ProgramRun whole = run("Compositage: whole.bmp\n");
    EXPECT_EQ(whole.output.find("sous-pixel"), std::string::npos);
    const Errors before = shiftErrors(test::readText(dir.file("shift.lst")), truth, std::regex(R"((-?\d+) (-?\d+) )"));

    const test::ProgramRun fine = run("Souspixel:\nCompositage: fine.bmp\nTableau: fine.csv\nRapport: fine.html\n");
    EXPECT_NE(fine.output.find("Ajustement global affin\x8E au sous-pixel\n"), std::string::npos);
    // One line right after each whole-pixel result.
    const std::regex resultLines(R"(\nDeltaX=(-?\d+)   DeltaY=(-?\d+)\nAjustement sous-pixel : DeltaX=(-?\d+\.\d\d)   DeltaY=(-?\d+\.\d\d)\n)");
    int lines = 0;
    for (auto m = std::sregex_iterator(fine.output.begin(), fine.output.end(), resultLines); m != std::sregex_iterator();
         ++m, ++lines) {
        // Refinement moves each shift by at most one pixel from the whole-pixel value.
        EXPECT_LE(std::fabs(std::stod((*m)[3]) - std::stoi((*m)[1])), 1.0);
        EXPECT_LE(std::fabs(std::stod((*m)[4]) - std::stoi((*m)[2])), 1.0);
    }
    EXPECT_EQ(lines, 8) << fine.output;
    const Errors after =
        shiftErrors(test::readText(dir.file("shift.lst")), truth, std::regex(R"((-?\d+\.\d\d) (-?\d+\.\d\d) )"));

    // The table of jobs and the report give each frame the shift of shift.lst.
    {
        std::istringstream shifts(test::readText(dir.file("shift.lst"))), table(test::readText(dir.file("fine.csv")));
        const std::string report = test::readText(dir.file("fine.html"));
        EXPECT_NE(report.find("<tr><th>Sous-pixel</th><td>d\u00e9calage global affin\u00e9"), std::string::npos);
        std::string shiftLine, row;
        std::getline(table, row);  // header
        int rows = 0;
        while (std::getline(shifts, shiftLine) && std::getline(table, row)) {
            std::string minusX, y;
            std::istringstream(shiftLine) >> minusX >> y;
            // The table gives x with the opposite sign to shift.lst: "-1.25" becomes "1.25",
            // "1.25" becomes "-1.25", and "0.00" stays as is rather than becoming "-0.00".
            const std::string x = minusX[0] == '-' ? minusX.substr(1) : minusX == "0.00" ? minusX : "-" + minusX;
            EXPECT_NE(row.find("," + x + "," + y + ","), std::string::npos) << row << " / " << shiftLine;
            // The report carries shift.lst's x unchanged, sign included.
            EXPECT_NE(report.find("<td>" + minusX + "<td>" + y + "<td>"), std::string::npos) << shiftLine;
            ++rows;
        }
        EXPECT_EQ(rows, 8);
    }

    // Whole-pixel shifts must miss the fractional truth by more than 0.1 on average, so the gain
    // shown below is real.
    EXPECT_GT(before.meanX, 0.1);
    EXPECT_GT(before.meanY, 0.1);
    EXPECT_LE(after.meanX, 0.03);
    EXPECT_LE(after.meanY, 0.03);
    EXPECT_LE(after.maxX, 0.12);
    EXPECT_LE(after.maxY, 0.12);

    const double wholeSharpness = sharpness(test::loadBmpFile(dir.file("whole.bmp")));
    const double fineSharpness = sharpness(test::loadBmpFile(dir.file("fine.bmp")));
    // The refined composite must be at least 1% sharper by the measure above.
    EXPECT_GT(fineSharpness, wholeSharpness * 1.01) << wholeSharpness << " -> " << fineSharpness;
}

// Chosen shifts through the real program: exactly and nearly zero, near half
// a pixel on either side, halves, on a blurred and noisy capture.
TEST(SubpixelRun, ChosenShiftsNearZeroAndNearHalfAPixelComeBack) {
    const test::TempDir dir;
    const std::string data = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
    const std::vector<std::pair<double, double>> shifts = {{0.0, 0.0},   {0.02, -0.01}, {0.49, -0.51},
                                                           {-0.51, 0.49}, {3.5, -2.5},  {-4.98, 6.03}};
    // No --subpixel flag is given here: the chosen shifts come from the --shift arguments, and
    // Souspixel: is added to the script.
    std::vector<std::string> arguments = {"--source", data,       "--out",  dir.path(), "--size", "640x480",
                                          "--frames", "6",        "--blur", "0.7,1.4",  "--noise", "2",
                                          "--range",  "8",        "--seed", "8",        "--script-line", "Souspixel:"};
    for (const auto& shift : shifts) {
        arguments.push_back("--shift");
        // std::to_string prints six decimals, so {0.49, -0.51} is passed as "0.490000,-0.510000".
        arguments.push_back(std::to_string(shift.first) + "," + std::to_string(shift.second));
    }
    const test::ProgramRun made = test::runProgram(dir.path(), arguments, "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const test::ProgramRun run = test::runProgram(dir.path(), {"script.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    // shift.lst lists the frames in the order the shifts were given.
    std::istringstream lines(test::readText(dir.file("shift.lst")));
    double sumX = 0, sumY = 0;
    for (const auto& shift : shifts) {
        double minusX = 0, y = 0;
        ASSERT_TRUE(lines >> minusX >> y);
        // Same sign rule as shift.lst elsewhere: x is negated before it is compared with the
        // chosen shift, and y is not.
        const double errorX = std::fabs(-minusX - shift.first), errorY = std::fabs(y - shift.second);
        EXPECT_LE(errorX, 0.12) << shift.first << ", " << shift.second;
        EXPECT_LE(errorY, 0.12) << shift.first << ", " << shift.second;
        sumX += errorX;
        sumY += errorY;
    }
    // Besides each shift being within 0.12, the mean error over all six must stay within 0.03 on
    // each axis.
    EXPECT_LE(sumX / static_cast<double>(shifts.size()), 0.03);
    EXPECT_LE(sumY / static_cast<double>(shifts.size()), 0.03);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Turned frames: the Souspixel line gives the angle refined with the shift,
// the table of jobs carries it, and both are near the truth.
TEST(SubpixelRun, TurnedFramesGetTheirAngleRefinedWithTheShift) {
    const test::TempDir dir;
    const std::string data = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
    // Four 320 x 240 frames turned by up to 3 degrees, with Souspixel and a job table added to the
    // script.
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", data, "--out", dir.path(), "--size", "320x240", "--frames", "4", "--subpixel", "--max-shift", "6",
         "--max-angle", "3", "--blur", "0.7,1.4", "--noise", "2", "--range", "8", "--seed", "13", "--script-line",
         "Souspixel:", "--script-line", "Tableau: t.csv"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const test::ProgramRun run = test::runProgram(dir.path(), {"script.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream truth(test::readText(dir.file("truth.txt"))), table(test::readText(dir.file("t.csv")));
    std::string truthLine, row;
    // The header line is skipped in both files so that data lines pair up, one per frame.
    std::getline(truth, truthLine);  // header
    std::getline(table, row);
    // theta is printed with six decimals, after the refined DeltaX and DeltaY.
    const std::regex line(R"(Ajustement sous-pixel : DeltaX=(-?\d+\.\d\d)   DeltaY=(-?\d+\.\d\d)   theta=(-?\d+\.\d{6})\n)");
    int frames = 0;
    for (auto m = std::sregex_iterator(run.output.begin(), run.output.end(), line); m != std::sregex_iterator();
         ++m, ++frames) {
        // Each printed subpixel line consumes the next truth line and the next table row, so all
        // three follow the frame order.
        ASSERT_TRUE(std::getline(truth, truthLine) && std::getline(table, row));
        int number;
        double deltaX, deltaY, degrees;
        // Unlike shift.lst, the printed DeltaX is compared with the truth's x directly, with no
        // sign change.
        std::istringstream(truthLine) >> number >> deltaX >> deltaY >> degrees;
        EXPECT_NEAR(std::stod((*m)[1]), deltaX, 0.05) << truthLine;
        EXPECT_NEAR(std::stod((*m)[2]), deltaY, 0.05) << truthLine;
        EXPECT_NEAR(std::stod((*m)[3]), degrees, 0.06) << truthLine;
        // The table must carry the three values exactly as printed, one after another.
        EXPECT_NE(row.find("," + std::string((*m)[1]) + "," + std::string((*m)[2]) + "," + std::string((*m)[3]) + ","),
                  std::string::npos)
            << row;
    }
    EXPECT_EQ(frames, 4) << run.output;
}


// Frames with seeing, whose parts move by themselves: each frame's shift is
// the one a least-squares fit of its whole object finds (the simulator's
// last two columns), and Souspixel comes within a quarter of a pixel of it.
// On the banded globe the middle of the frame holds little to match across
// the bands; the noisy Moon frames are where cubic samples between pixels
// average the noise.
TEST(SubpixelRun, FramesWithSeeingComeWithinAQuarterPixelOfTheirObjectsShift) {
    // Fields are strings so they can be passed straight in as simulator arguments.
    struct Case {
        const char* picture;
        const char* frames;
        const char* maxShift;
        const char* noise;
        const char* seed;
    };
    // Saturn gets eight frames with more noise; the Moon gets three frames but a larger shift and
    // noise.
    const Case cases[] = {{"saturn.bmp", "8", "8", "3", "21"}, {"moon-photo.bmp", "3", "10", "4", "12"}};
    for (const Case& c : cases) {
        const test::TempDir dir;
        const test::ProgramRun made = test::runProgram(
            dir.path(),
            {"--source", std::string(QUORVANEL_TEST_DATA) + "/../../data/" + c.picture, "--out", dir.path(), "--size",
             "640x480", "--frames", c.frames, "--subpixel", "--max-shift", c.maxShift, "--seeing", "1.5", "--blur", "0.7,1.4",
             "--noise", c.noise, "--range", "12", "--seed", c.seed, "--script-line", "Souspixel:", "--script-line",
             "Tableau: t.csv"},
            "", QUORVANEL_SIMULATOR);
        ASSERT_EQ(made.status, 0) << made.errors;
        const test::ProgramRun run = test::runProgram(dir.path(), {"script.txt"});
        ASSERT_EQ(run.status, 0) << run.output;
        std::istringstream truth(test::readText(dir.file("truth.txt"))), table(test::readText(dir.file("t.csv")));
        std::string truthLine, row;
        std::getline(truth, truthLine);  // headers
        std::getline(table, row);
        int frames = 0;
        while (std::getline(truth, truthLine) && std::getline(table, row)) {
            std::istringstream fields(truthLine);
            // Each truth line is read as ten numbers; indexes 8 and 9 are the last two columns,
            // the least-squares shift of the whole object.
            double value[10];
            for (double& v : value) fields >> v;
            // job,source,result,DeltaX,DeltaY,...
            std::istringstream cells(row);
            // Only the first five comma cells are needed; cells 3 and 4 are DeltaX and DeltaY.
            std::string cell[5];
            for (std::string& text : cell) std::getline(cells, text, ',');
            // The table's DeltaX is compared with the truth without a sign change, within a
            // quarter pixel.
            EXPECT_NEAR(std::stod(cell[3]), value[8], 0.25) << c.picture << ": " << truthLine;
            EXPECT_NEAR(std::stod(cell[4]), value[9], 0.25) << c.picture << ": " << truthLine;
            ++frames;
        }
        // The table and the truth must pair up for every simulated frame.
        EXPECT_EQ(frames, std::stoi(c.frames)) << c.picture;
    }
}

}  // namespace
}  // namespace qv
