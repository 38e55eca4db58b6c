// The stack that takes each colour from the frames' mosaic sites.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cpu/parallel_for.h"
#include "stack/frame_map.h"
#include "stack/mosaic_stack.h"

namespace qv {
namespace {

constexpr int kWidth = 40, kHeight = 32;

// A grey scene on the 0..65535 scale: every colour is the same, so any
// difference between the composite's colours is a false colour.
using Scene = double (*)(double, double);
double smoothScene(double x, double y) { return 30000 + 8000 * std::sin(0.3 * x + 0.2 * y) + 300 * x; }
// A sharp edge across the picture, slightly slanted.
double edgeScene(double x, double y) { return 32000 + 25000 * std::tanh((x - 20.0 + 0.1 * (y - 16.0)) / 0.7); }

// A Bayer frame of the scene moved by (dx, dy): its site (x, y) saw the
// scene at (x - dx, y - dy).
MosaicFrame mosaicOf(Scene scene, double dx, double dy) {
    MosaicFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pattern = SerColour::BayerRggb;
    frame.held = true;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame.samples.push_back(static_cast<std::uint16_t>(std::lround(scene(x - dx, y - dy))));
    return frame;
}

// The map of a frame moved by (dx, dy): composite pixel (x, y) lies at
// (x + dx, y + dy) of the frame, by the global registration alone or, with
// `field`, by a block field whose every cell holds the move.
FrameMap mapOf(double dx, double dy, BlockShiftField* field) {
    FrameMap map;
    map.geometry.width = kWidth;
    map.geometry.height = kHeight;
    if (!field) {
        map.geometry.sourceX = dx;
        map.geometry.sourceY = dy;
        return map;
    }
    field->columns = 4;
    field->rows = 4;
    field->shiftX.assign(16, static_cast<float>(-dx));
    field->shiftY.assign(16, static_cast<float>(-dy));
    field->error.assign(16, 0.0f);
    map.field = field;
    map.cellWidth = 10;
    map.cellHeight = 8;
    return map;
}

struct Stacked {
    MosaicAccumulator sums;
    DeepImage composite;
};

// `frames` frames at moves spread over whole and fractional pixels (those a
// field can hold exactly in single precision).
Stacked stack(Scene scene, int frames, bool byField, unsigned seed = 5) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-24, 24);
    Stacked out;
    out.sums = makeMosaicAccumulator(makeImage(kWidth, kHeight, 0, 0));
    for (int k = 0; k < frames; ++k) {
        const double dx = step(random) / 8.0, dy = step(random) / 8.0;
        BlockShiftField field;
        accumulateMosaic(out.sums, mosaicOf(scene, dx, dy), mapOf(dx, dy, byField ? &field : nullptr));
    }
    out.composite = mosaicComposite(out.sums);
    return out;
}

// Over the pixels 4 or more from the sides: the largest difference from the
// scene (any colour), the largest difference between colours, and the root
// mean square of the differences between colours (red and blue less green).
struct Errors {
    double scene = 0.0;
    double colour = 0.0;
    double colourRms = 0.0;
};
Errors errorsOf(const DeepImage& composite, Scene scene) {
    Errors e;
    double squares = 0.0;
    int count = 0;
    for (int y = 4; y < kHeight - 4; ++y)
        for (int x = 4; x < kWidth - 4; ++x) {
            const std::uint16_t* p = composite.pixel(x, y);
            EXPECT_EQ(p[3], kDeepFull);
            for (int c = 0; c < 3; ++c) {
                const double difference = static_cast<double>(p[c]) - p[1];
                e.scene = std::max(e.scene, std::abs(p[c] - scene(x, y)));
                e.colour = std::max(e.colour, std::abs(difference));
                squares += c == 1 ? 0.0 : difference * difference;
            }
            count += 2;
        }
    e.colourRms = std::sqrt(squares / count);
    return e;
}

// A frame's sites are found where its registered picture is sampled: by the
// global registration, and by the block field when there is one. On a
// smooth scene the colours of 16 frames are then the scene's to within a
// small fraction of the range.
TEST(MosaicStack, TakesEachFramesSitesThroughItsMapBlockFieldIncluded) {
    for (const bool byField : {false, true}) {
        SCOPED_TRACE(byField);
        const Stacked s = stack(smoothScene, 16, byField);
        EXPECT_EQ(s.sums.framesAdded, 16);
        EXPECT_LT(errorsOf(s.composite, smoothScene).scene, 600.0);
    }
}

// With few frames a colour's sites often all fall on one side of the pixel;
// across an edge the colours would then come out shifted against each other
// by up to half a pixel, a false colour. Each colour is brought back to the
// pixel by the slope times its sites' mean offset: with 6 and 12 frames (5
// draws of their moves each) the colours of a grey edge 50000 high differ
// by less than 1000 in root mean square on average (1300 to 1900 without
// the slope).
TEST(MosaicStack, FewFramesGiveLittleFalseColourAtAnEdge) {
    for (const int frames : {6, 12}) {
        SCOPED_TRACE(frames);
        double rms = 0.0;
        for (unsigned seed = 1; seed <= 5; ++seed)
            rms += errorsOf(stack(edgeScene, frames, false, seed).composite, edgeScene).colourRms / 5;
        EXPECT_LT(rms, 1000.0);
    }
}

// Where a colour has no close site, the demosaiced stack of the same frames
// fills in: a pixel no site reached takes its colours, and one reached by
// sites is the weighted mean of both.
TEST(MosaicStack, TheDemosaicedStackFillsInWhereSitesAreFew) {
    MosaicAccumulator sums = makeMosaicAccumulator(makeImage(2, 1, 0, 0));
    sums.sums = {0, 0, 0, 1000.0 * 20000, 0, 0};  // pixel 1: blue sites of weight 1000 at 20000
    sums.weights = {0, 0, 0, 1000.0, 0, 0};
    Composite16Accumulator demosaiced = makeComposite16Accumulator(2, 1);
    const std::uint16_t pixels[] = {10000, 20000, 30000, kDeepFull, 40000, 40000, 40000, kDeepFull};
    DeepImage picture;
    reshapeDeepImage(picture, 2, 1, 0, 0);
    std::copy(std::begin(pixels), std::end(pixels), picture.pixel(0, 0));
    accumulateComposite16(demosaiced, makeImage(2, 1, 0, 0).view(), picture.view());
    const DeepImage out = mosaicComposite(sums, &demosaiced);
    EXPECT_EQ(out.pixel(0, 0)[0], 10000);
    EXPECT_EQ(out.pixel(0, 0)[1], 20000);
    EXPECT_EQ(out.pixel(0, 0)[2], 30000);
    const double blue = (1000.0 * 20000 + kMosaicPrior * 40000) / (1000.0 + kMosaicPrior);
    EXPECT_EQ(out.pixel(1, 0)[0], static_cast<std::uint16_t>(std::floor(blue + 0.5)));
    EXPECT_EQ(out.pixel(1, 0)[1], 40000);
    EXPECT_EQ(out.pixel(1, 0)[3], kDeepFull);
    // Without the demosaiced stack a colour no site saw leaves the pixel black.
    const DeepImage alone = mosaicComposite(sums);
    EXPECT_EQ(alone.pixel(1, 0)[3], 0);
}

// The rows are summed side by side: one thread or as many as the machine
// has, the sums are the same bits; a frame weighed 0 everywhere adds nothing.
TEST(MosaicStack, SumsAreTheSameBitsWhateverTheThreads) {
    const Stacked several = stack(smoothScene, 5, true);
    searchThreadLimit() = 1;
    const Stacked one = stack(smoothScene, 5, true);
    searchThreadLimit() = 0;
    EXPECT_EQ(one.sums.sums, several.sums.sums);
    EXPECT_EQ(one.sums.weights, several.sums.weights);
    EXPECT_EQ(one.sums.offsets, several.sums.offsets);
    MosaicAccumulator sums = several.sums;
    const std::vector<double> none(static_cast<std::size_t>(kWidth) * kHeight, 0.0);
    accumulateMosaic(sums, mosaicOf(smoothScene, 0.5, 0.5), mapOf(0.5, 0.5, nullptr), &none);
    EXPECT_EQ(sums.sums, several.sums.sums);
    EXPECT_EQ(sums.weights, several.sums.weights);
}

}  // namespace
}  // namespace qv
