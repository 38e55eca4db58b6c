// The frame quality measure on simulated frames of known blur, and what it
// must not react to: noise, the object's position, its brightness.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "image/bmp.h"
#include "quality/frame_quality.h"
#include "support/test_support.h"

namespace qv {
namespace {

struct MeasuredFrame {
    double blur;  // the simulator's Gaussian sigma, pixels
    float quality;
};

// Frames of the simulator with random shifts and blurs from 0 to 3 pixels,
// each measured.
std::vector<MeasuredFrame> simulate(const std::string& picture, const std::string& size, const std::string& noise,
                                    const std::string& seeing, const std::string& seed) {
    test::TempDir dir;
    const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/" + picture;
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", source, "--out", dir.path(), "--size", size, "--frames", "14", "--max-shift", "12", "--blur",
         "0,3", "--noise", noise, "--seeing", seeing, "--seed", seed},
        "", QUORVANEL_SIMULATOR);
    EXPECT_EQ(made.status, 0) << made.errors;
    std::vector<MeasuredFrame> frames;
    std::istringstream lines(test::readText(dir.file("truth.txt")));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int number;
        double deltaX, deltaY, angle, blur;
        fields >> number >> deltaX >> deltaY >> angle >> blur;
        const Image frame = test::loadBmpFile(dir.file("frame" + std::to_string(number) + ".bmp"));
        frames.push_back({blur, measureFrameQuality(frame.view())});
    }
    EXPECT_EQ(frames.size(), 14u);
    return frames;
}

// Every pair of frames whose blurs differ by more than `margin` is in the
// order of its blurs.
void expectRankedByBlur(const std::vector<MeasuredFrame>& a, const std::vector<MeasuredFrame>& b,
                        const std::string& label, double margin = 0.3) {
    for (const MeasuredFrame& sharp : a)
        for (const MeasuredFrame& blurred : b)
            if (sharp.blur + margin < blurred.blur) {
                EXPECT_GT(sharp.quality, blurred.quality)
                    << label << ": blur " << sharp.blur << " against " << blurred.blur;
            }
}

TEST(FrameQuality, RanksSimulatedFramesByTheirBlur) {
    struct Case {
        const char* picture;
        const char* size;
        const char* noise;
        const char* seeing;
        const char* seed;
    };
    // Lunar surface filling the frame, a planet on black sky, turbulence, heavy noise.
    const Case cases[] = {
        {"moon-photo.bmp", "320x240", "3", "0", "5"},
        {"saturn.bmp", "320x240", "8", "0", "7"},
        {"moon-photo.bmp", "320x240", "4", "2", "12"},
        {"moon-photo.bmp", "320x240", "15", "0", "11"},
    };
    for (const Case& c : cases) {
        const std::vector<MeasuredFrame> frames = simulate(c.picture, c.size, c.noise, c.seeing, c.seed);
        expectRankedByBlur(frames, frames, std::string(c.picture) + " noise " + c.noise + " seeing " + c.seeing);
    }
}

TEST(FrameQuality, NoiseDoesNotReorderTheFrames) {
    // The same capture (same seed: same shifts and blurs) without noise and
    // under noise of 10 grey levels: each ranks by blur, and pairs of frames
    // keep their order from one to the other. Noise raises every frame's
    // value alike, so only frames of one capture are compared.
    const std::vector<MeasuredFrame> clean = simulate("moon-photo.bmp", "320x240", "0", "0", "31");
    const std::vector<MeasuredFrame> noisy = simulate("moon-photo.bmp", "320x240", "10", "0", "31");
    ASSERT_EQ(clean.size(), noisy.size());
    expectRankedByBlur(clean, clean, "clean");
    expectRankedByBlur(noisy, noisy, "noisy");
    for (std::size_t i = 0; i < clean.size(); ++i) {
        ASSERT_EQ(clean[i].blur, noisy[i].blur);
        for (std::size_t j = 0; j < clean.size(); ++j)
            if (clean[i].blur + 0.3 < clean[j].blur) {
                EXPECT_GT(noisy[i].quality, noisy[j].quality) << i << ", " << j;
            }
    }
}

TEST(FrameQuality, SameContentAnywhereInTheFrameAndAtAnyBrightness) {
    // Saturn on black sky, moved by whole pixels (odd and even) within a 480 x 300 frame.
    const Image saturn = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/../../data/saturn.bmp");
    auto frame = [&](int dx, int dy) { return test::renderFrame(saturn, 80, 90, 480, 300, dx, dy, 0); };
    const float centred = measureFrameQuality(frame(0, 0).view());
    ASSERT_GT(centred, 0.0f);
    const int shifts[][2] = {{7, -5}, {-13, 9}, {1, 1}, {20, -15}, {-3, 0}};
    for (const auto& shift : shifts) {
        EXPECT_NEAR(measureFrameQuality(frame(shift[0], shift[1]).view()), centred, 0.02 * centred)
            << shift[0] << ", " << shift[1];
    }
    // A dimmer copy of the same frame (a passing haze) keeps its quality.
    Image dim = frame(0, 0);
    for (std::size_t i = 0; i < dim.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) dim.pixels[i + c] = static_cast<std::uint8_t>(dim.pixels[i + c] * 6 / 10);
    EXPECT_NEAR(measureFrameQuality(dim.view()), centred, 0.03 * centred);
}

TEST(FrameQuality, FramesWithoutAnObject) {
    EXPECT_EQ(measureFrameQuality(makeImage(64, 48, 0, 0).view()), 0.0f);  // black
    std::mt19937 random(3);
    EXPECT_EQ(measureFrameQuality(test::randomImage(4, 4, random).view()), 0.0f);  // too small to measure
    EXPECT_GT(measureFrameQuality(test::randomImage(9, 9, random).view()), 0.0f);  // measured at full size
    EXPECT_EQ(measureFrameQuality(ImageView{}), 0.0f);
}

}  // namespace
}  // namespace qv
