// Simulated captures with known ground truth, registered by the real program.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "match/difference.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Ground truth for one simulated frame, as the simulator writes it to truth.txt after the frame
// number.
struct Truth {
    double deltaX, deltaY, angle;
};

class Capture {
public:
    // Runs the simulator into a fresh temporary folder with the given options and loads one Truth
    // per non-comment line of truth.txt, in file order; that is the order frames are compared in.
    explicit Capture(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--out", dir_.path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const test::ProgramRun made = test::runProgram(dir_.path(), arguments, "", QUORVANEL_SIMULATOR);
        EXPECT_EQ(made.status, 0) << made.errors;
        std::istringstream lines(test::readText(dir_.file("truth.txt")));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            int number;
            Truth t{};
            // The frame number is read and dropped; lines are matched to frames by position.
            fields >> number >> t.deltaX >> t.deltaY >> t.angle;
            truth_.push_back(t);
        }
    }
    // Runs the program on the simulator's script with extra lines before its last one.
    test::ProgramRun run(const std::string& extra = "") const {
        std::string script = test::readText(dir_.file("script.txt"));
        // rfind puts the extra lines before the last Quitter: line; std::string::insert throws
        // std::out_of_range if the script holds none.
        script.insert(script.rfind("Quitter:"), extra);
        test::writeText(dir_.file("run.txt"), script);
        test::ProgramRun result = test::runProgram(dir_.path(), {"run.txt"});
        EXPECT_EQ(result.status, 0) << result.output;
        return result;
    }
    const std::vector<Truth>& truth() const { return truth_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    test::TempDir dir_;
    std::vector<Truth> truth_;
};

std::string source(const char* name) { return std::string(QUORVANEL_TEST_DATA) + "/../../data/" + name; }

TEST(Accuracy, IntegerShiftsComeBackExactly) {
    const Capture capture({"--source", source("moon-photo.bmp"), "--size", "320x240", "--frames", "6", "--max-shift",
                           "20", "--blur", "0.5,1.5", "--noise", "3", "--range", "24", "--seed", "41"});
    // A third of a 320x240 frame: the window the default sixth gives on 640x480 frames.
    capture.run("OptiTranslation: 3\n");
    std::ostringstream expected;
    // The program writes the X shift with its sign reversed, e.g. a true shift of (3.4, -2.6)
    // gives the line "-3 -3 " and a newline.
    for (const Truth& t : capture.truth()) expected << -std::lround(t.deltaX) << ' ' << std::lround(t.deltaY) << " \n";
    EXPECT_EQ(test::readText(capture.file("shift.lst")), expected.str());
}

TEST(Accuracy, AnglesComeBackWithinTheResolution) {
    const Capture capture({"--source", source("saturn.bmp"), "--size", "640x480", "--frames", "5", "--max-shift", "8",
                           "--max-angle", "2.5", "--noise", "1", "--range", "10", "--seed", "42"});
    const test::ProgramRun result = capture.run("Angle: -4, 4, 0.25\n");
    // Captures theta, DeltaX and DeltaY from each frame's output line; the assertion below fails
    // if more lines match than there are frames.
    const std::regex line(R"(theta=(-?[0-9.]+)  DeltaX=(-?\d+)   DeltaY=(-?\d+)\n)");
    std::size_t frame = 0;
    for (auto m = std::sregex_iterator(result.output.begin(), result.output.end(), line); m != std::sregex_iterator();
         ++m, ++frame) {
        ASSERT_LT(frame, capture.truth().size());
        const Truth& t = capture.truth()[frame];
        // 0.25 is the step of the Angle scan set above, from -4 to 4.
        EXPECT_NEAR(std::stod((*m)[1]), t.angle, 0.25) << "frame " << frame + 1;
        // The scan's shift is measured at the nearest whole degree, in the turned window.
        EXPECT_NEAR(std::stoi((*m)[2]), t.deltaX, 2.0) << "frame " << frame + 1;
        EXPECT_NEAR(std::stoi((*m)[3]), t.deltaY, 2.0) << "frame " << frame + 1;
    }
    // Every truth frame must have had a matching line.
    EXPECT_EQ(frame, capture.truth().size());
}

// The mean difference to the reference over the centre of each registered frame.
float residual(const Capture& capture, std::size_t frames) {
    const Image reference = test::loadBmpFile(capture.file("reference.bmp"));
    // A 40-pixel margin is cut from each side of both pictures before comparing.
    const Image centre = test::cropImage(reference, 40, 40, reference.width - 80, reference.height - 80);
    double total = 0;
    for (std::size_t n = 1; n <= frames; ++n) {
        const Image registered = test::loadBmpFile(capture.file("registered" + std::to_string(n) + ".bmp"));
        total += imageDifference(test::cropImage(registered, 40, 40, registered.width - 80, registered.height - 80).view(),
                                 centre.view());
    }
    // The result is the mean of the per-frame imageDifference values.
    return static_cast<float>(total / frames);
}

TEST(Accuracy, TheBlockStageLowersTheResidualUnderSeeing) {
    const Capture capture({"--source", source("moon-photo.bmp"), "--size", "320x240", "--frames", "3", "--max-shift",
                           "6", "--seeing", "2.5", "--blur", "0.4,0.8", "--noise", "1", "--range", "10", "--seed", "43"});
    capture.run();
    const float global = residual(capture, 3);
    capture.run("Bloc: 16, 8, 3, 1\n");
    const float blocks = residual(capture, 3);
    // Passes only if the block stage cuts the mean residual by more than a fifth, e.g. 5.0 must
    // fall below 4.0.
    EXPECT_LT(blocks, global * 0.8f) << global << " -> " << blocks;
}

}  // namespace
}  // namespace qv
