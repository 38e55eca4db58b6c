// Every fast form of the searches against the plain one, bit for bit: the
// fused probes of the angle refinement, then whole searches (console, shift
// list, registered picture) and the block stage, for each target this
// processor runs and for one and two threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "blocks/block_search.h"
#include "blocks/block_shifts.h"
#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "match/difference.h"
#include "match/lane_kernel.h"
#include "match/pair_sums.h"
#include "match/resample.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Runs `check` once for each fast target this processor supports, each
// thread count, in two passes and with the chain alone, then gives the
// active forms back.
template <typename Check>
void forEveryFastForm(Check check) {
    // The target and pass mode are saved and put back at the end. The thread count is not read
    // back but reset with 0.
    const SimdTarget saved = activeSimdTarget();
    const SearchPasses savedPasses = activeSearchPasses();
    for (const SimdTarget t : supportedSimdTargets()) {
        // Plain is the baseline every fast form is compared with, taken through runPlain, so it is
        // skipped here.
        if (t == SimdTarget::Plain) continue;
        // Each supported fast target runs four times: both pass modes, each with one and with two
        // threads.
        for (const SearchPasses passes : {SearchPasses::TwoPass, SearchPasses::ChainOnly})
            for (const int threads : {1, 2}) {
                forceSimdTarget(t);
                forceSearchPasses(passes);
                forceSearchThreads(threads);
                // The trace names target, threads and pass mode, so any failing assertion inside
                // check reports which form failed.
                SCOPED_TRACE(std::string(simdTargetName(t)) + ", threads " + std::to_string(threads) +
                             (passes == SearchPasses::TwoPass ? ", two passes" : ", chain only"));
                check(t);
            }
    }
    forceSimdTarget(saved);
    forceSearchPasses(savedPasses);
    forceSearchThreads(0);
}

// Runs the callable once with the Plain target, then restores the previous target and returns the
// result. Pass mode and thread count stay as they were.
template <typename Run>
auto runPlain(Run run) {
    const SimdTarget saved = activeSimdTarget();
    forceSimdTarget(SimdTarget::Plain);
    auto result = run();
    forceSimdTarget(saved);
    return result;
}

TEST(FastForms, ProbesGiveTheScoreOfTheTurnedPicture) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> size(1, 37), offset(-12, 12), coin(0, 2);
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    // The last trials are whole pictures turned by small angles, whose
    // positions lie far from the reference point: the single-precision
    // roundings of each row's start then decide which pixel is read.
    std::uniform_real_distribution<double> small(-0.05, 0.05);
    int settled = 0;
    // The first 120 trials use small pictures of 1 to 37 pixels a side. The last four use 320x240
    // pictures.
    for (int trial = 0; trial < 124; ++trial) {
        const bool large = trial >= 120;
        Image source = large ? test::randomImage(320, 240, random, false)
                             : test::randomImage(size(random), size(random), random, trial % 3 == 0);
        Image reference = large ? test::randomImage(320, 240, random, false)
                                : test::randomImage(size(random), size(random), random, trial % 4 == 0);
        // One trial in three keeps only the top two bits of each colour byte (i % 4 == 3 is
        // coverage and stays untouched). This leaves four levels per channel, so equal sums and
        // tied scores are common.
        if (coin(random) == 0)
            for (Image* image : {&source, &reference})
                for (std::size_t i = 0; i < image->pixels.size(); ++i)
                    if (i % 4 != 3) image->pixels[i] &= 0xC0;
        source.originX = offset(random);
        source.originY = offset(random);
        reference.originX = offset(random) + reference.width / 2;
        reference.originY = offset(random) + reference.height / 2;
        // Every tenth trial multiplies the horizontal offset by five, up to 60, so overlaps can
        // shrink to nothing.
        const int deltaX = offset(random) * (trial % 10 == 0 ? 5 : 1);
        const int deltaY = offset(random);
        float angles[kMaxLanes];
        for (float& angle : angles)
            angle = static_cast<float>(large ? small(random) : trial % 7 == 0 ? 0.0 : turn(random));
        if (large) {
            source.originX = reference.originX = 160;
            source.originY = reference.originY = 120;
        }
        float expected[kMaxLanes];
        PairSums expectedSums[kMaxLanes];
        std::int64_t expectedCount[kMaxLanes];
        // Builds each lane's expected results the plain way: turn the whole source, move it by the
        // offset, and take the measure, the overlap's pair count and the scalar integer sums.
        for (int j = 0; j < kMaxLanes; ++j) {
            const Image turned = sampleRotated(source.view(), source.width, source.height, angles[j]);
            const ImageView moved = turned.view().movedBy(deltaX, deltaY);
            expected[j] = imageDifference(moved, reference.view());
            const Overlap o = findOverlap(moved, reference.view());
            expectedCount[j] = o.empty() ? 0 : std::int64_t{o.columns} * o.rows;
            if (o.empty()) continue;
            const PairRows rows{moved.pixel(o.aX, o.aY), moved.width * 4, reference.view().pixel(o.bX, o.bY),
                                reference.width * 4, o.columns, o.rows};
            // A limit of 1e300 lets the sums run to the end, which sumPairs reports by returning
            // true.
            ASSERT_TRUE(sumPairs(SimdTarget::Scalar, rows, 1e300, expectedSums[j]));
        }
        // One job carries every lane's angle as a float cosine and sine, rounded from double. One
        // call therefore scores all kMaxLanes angles against the same source, reference and
        // offset.
        ProbeJob job;
        job.source = source.view();
        job.reference = reference.view();
        job.width = source.width;
        job.height = source.height;
        job.deltaX = deltaX;
        job.deltaY = deltaY;
        job.lanes = kMaxLanes;
        for (int j = 0; j < job.lanes; ++j) {
            job.cosine[j] = static_cast<float>(std::cos(static_cast<double>(angles[j])));
            job.sine[j] = static_cast<float>(std::sin(static_cast<double>(angles[j])));
        }
        float scores[kMaxLanes];
        const SimdTarget saved = activeSimdTarget();
        // Every target, Plain included, must give each lane exactly the float of the
        // turned-picture measure.
        for (const SimdTarget target : supportedSimdTargets()) {
            SCOPED_TRACE(simdTargetName(target));
            forceSimdTarget(target);
            scoreProbes(job, scores);
            // The target is restored before the assertions. A failing ASSERT returns from the test
            // and would otherwise leave the target forced.
            forceSimdTarget(saved);
            for (int j = 0; j < job.lanes; ++j) ASSERT_EQ(scores[j], expected[j]) << trial << " lane " << j;
        }
        // The integer sums of the two-pass refinement in every target, their
        // bounds, and the order of neighbouring lanes wherever their bands
        // settle it.
        for (const SimdTarget target : supportedSimdTargets()) {
          ChainBand bands[kMaxLanes];
          for (int j = 0; j < job.lanes; ++j) {
            SCOPED_TRACE(simdTargetName(target));
            forceSimdTarget(target);
            std::int64_t count;
            // Fills this lane's band and its count of overlapping pairs under the forced target.
            sumProbe(job, j, bands[j], count);
            forceSimdTarget(saved);
            ASSERT_EQ(count, expectedCount[j]) << trial << " lane " << j;
            // An empty overlap has no sums to compare; its zero count was already checked.
            if (count == 0) continue;
            const PairSums& sums = bands[j].sums;
            EXPECT_EQ(sums.v, expectedSums[j].v) << trial << " lane " << j;
            EXPECT_EQ(sums.vv, expectedSums[j].vv) << trial << " lane " << j;
            EXPECT_EQ(sums.uncovered, expectedSums[j].uncovered) << trial << " lane " << j;
            // Both the chain bounds and the band bounds must enclose the float score that
            // scoreProbes gave this lane.
            const std::int64_t additions = chainAdditions(count, sums.uncovered);
            EXPECT_LE(chainMeanLowerBound(sums, count, additions), scores[j]);
            EXPECT_GE(chainMeanUpperBound(sums, count, additions), scores[j]);
            EXPECT_LE(bandMeanLowerBound(bands[j], count), scores[j]) << trial << " lane " << j;
            EXPECT_GE(bandMeanUpperBound(bands[j], count), scores[j]) << trial << " lane " << j;
            bool secondLower = false;
            // Only neighbouring lanes with the same pair count are compared. Where the bands
            // settle the order, the flag must match the float scores, and a tie counts as not
            // lower.
            if (j > 0 && count == expectedCount[j - 1] &&
                chainOrderSettled(bands[j - 1], count, bands[j], count, secondLower)) {
                ++settled;
                EXPECT_EQ(secondLower, scores[j] < scores[j - 1]) << trial << " lane " << j;
            }
          }
        }
    }
    // Enough pairs of lanes settled for the check above to mean something.
    EXPECT_GT(settled, 1000);
}

// Holds what one search run leaves behind: its console text, its shift-list text and the final
// image. The block stage leaves the shift list empty.
struct Outcome {
    std::string console;
    std::string shiftList;
    Image image;
};

// The fast run and the plain run must agree on text, list, size, reference point and every pixel
// byte.
void expectSame(const Outcome& fast, const Outcome& plain) {
    // The phase-1 line holds whole seconds of the clock, which can tick
    // during either run.
    EXPECT_EQ(test::maskDurations(fast.console), test::maskDurations(plain.console));
    EXPECT_EQ(fast.shiftList, plain.shiftList);
    EXPECT_EQ(fast.image.width, plain.image.width);
    EXPECT_EQ(fast.image.height, plain.image.height);
    EXPECT_EQ(fast.image.originX, plain.image.originX);
    EXPECT_EQ(fast.image.originY, plain.image.originY);
    EXPECT_TRUE(fast.image.pixels == plain.image.pixels);
}

// Each call searches a fresh copy of frame, so repeated runs never see each other's result. The
// search moves current, and the moved copy becomes the outcome image.
Outcome runGlobal(bool rotation, const GlobalSearchSettings& settings, const Image& reference, const Image& frame) {
    test::CapturedConsole captured;
    std::ostringstream list;
    ShiftList shiftList(&list);
    Image current = copyImage(frame.view());
    if (rotation)
        searchRotation(captured.console, shiftList, settings, reference.view(), current);
    else
        searchTranslation(captured.console, shiftList, settings, reference.view(), current);
    return {captured.text(), list.str(), std::move(current)};
}

TEST(FastForms, GlobalSearchesWriteThePlainBytes) {
    const Image picture = test::loadFixture("saturn-320x240.bmp");
    // The reference is the picture rendered with no shift and no turn. Each frame below is
    // rendered with the case's dx, dy and degrees.
    Image reference = test::renderFrame(picture, 0, 0, 320, 240, 0, 0, 0);
    reference.originX = 160;
    reference.originY = 120;
    struct Case {
        bool rotation;
        double dx, dy, degrees;
        int range;
        float fromDegrees, toDegrees, resolutionDegrees;
        int step;
    };
    // Four rotation searches with varied ranges, angle windows and steps, one of them with range 0
    // and no motion. Then two translation searches with wider ranges and steps of 1 and 3.
    const Case cases[] = {
        {true, 4, -3, 1.3, 8, -3, 3, 0.1f, 1},      {true, -7, 5, -2.2, 10, -4, 2, 0.05f, 1},
        {true, 0, 0, 0.0, 0, -1, 1, 0.5f, 1},       {true, 3, 2, 0.4, 9, -2, 2, 0.2f, 2},
        {false, 13, -9, 0.0, 24, 0, 0, 0.1f, 1},    {false, -17, 6, 0.0, 32, 0, 0, 0.1f, 3},
    };
    for (const Case& c : cases) {
        Image frame = test::renderFrame(picture, 0, 0, 320, 240, c.dx, c.dy, c.degrees);
        // Rotation frames put their reference point one pixel right of the reference's.
        frame.originX = 160 + (c.rotation ? 1 : 0);
        frame.originY = 120;
        GlobalSearchSettings settings;
        settings.translationMinX = settings.translationMinY = -c.range;
        settings.translationMaxX = settings.translationMaxY = c.range;
        settings.translationStep = c.step;
        const double toRadians = 3.141592654 / 180.0;
        settings.angleMin = static_cast<float>(c.fromDegrees * toRadians);
        settings.angleMax = static_cast<float>(c.toDegrees * toRadians);
        settings.angleResolution = static_cast<float>(c.resolutionDegrees * toRadians);
        // Translation cases shut the angle window to zero.
        if (!c.rotation) settings.angleMin = settings.angleMax = 0.0f;
        // The baseline is computed once per case, then every fast form must reproduce its console,
        // list and image.
        const Outcome plain = runPlain([&] { return runGlobal(c.rotation, settings, reference, frame); });
        forEveryFastForm([&](SimdTarget) { expectSame(runGlobal(c.rotation, settings, reference, frame), plain); });
    }
}

// The reference is copied too because computeBlockShifts takes it by non-const reference. The
// check after the call requires the stage to leave its pixels unchanged.
Outcome runBlocks(const BlockSettings& settings, const Image& reference, const Image& frame) {
    test::CapturedConsole captured;
    Image current = copyImage(frame.view());
    Image ref = copyImage(reference.view());
    computeBlockShifts(captured.console, settings, current, ref);
    EXPECT_TRUE(ref.pixels == reference.pixels);
    return {captured.text(), "", std::move(current)};
}

TEST(FastForms, BlockStageWritesThePlainBytes) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::renderFrame(picture, 0, 0, 256, 192, 0, 0, 0);
    reference.originX = 128;
    reference.originY = 96;
    struct Case {
        int grid, halfWidth, shift;
        float step;
        int originShift;
    };
    // The cases vary grid width, window half width, shift range and fractional or whole steps.
    // They also move the frame's reference point, and one case allows no shift at all.
    const Case cases[] = {{32, 12, 4, 1.0f, 0}, {24, 7, 3, 2.0f, 3}, {21, 5, 2, 0.5f, -2}, {16, 6, 3, 0.75f, 0},
                          {40, 10, 0, 1.0f, 0}};
    for (const Case& c : cases) {
        Image frame = test::renderFrame(picture, 0, 0, 256, 192, 1.5, -2.25, 0.3);
        // The origin shift moves the frame's reference point in opposite directions in x and y.
        frame.originX = 128 + c.originShift;
        frame.originY = 96 - c.originShift;
        BlockSettings settings;
        settings.blockGridWidth = c.grid;
        settings.blockSearchHalfWidth = c.halfWidth;
        settings.blockShiftMinX = settings.blockShiftMinY = -c.shift;
        settings.blockShiftMaxX = settings.blockShiftMaxY = c.shift;
        settings.blockShiftStep = c.step;
        const Outcome plain = runPlain([&] { return runBlocks(settings, reference, frame); });
        forEveryFastForm([&](SimdTarget) { expectSame(runBlocks(settings, reference, frame), plain); });
    }
}

// Both block searches on random pictures and settings: fractional and whole
// steps, windows that leave the reference, reference points apart, few grey
// levels for ties.
TEST(FastForms, BlockSearchesGiveThePlainShift) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> size(12, 40), half(0, 5), shift(0, 3), offset(-3, 3), coin(0, 2);
    const float steps[] = {0.5f, 0.75f, 1.5f, 0.3f, 1.0f, 2.0f};
    for (int trial = 0; trial < 150; ++trial) {
        Image current = test::randomImage(size(random), size(random), random, trial % 5 == 0);
        // The reference can be up to 3 pixels smaller or larger each way, so search windows can
        // leave it.
        Image reference = test::randomImage(current.width + offset(random), current.height + offset(random), random);
        if (coin(random) == 0)
            for (Image* image : {&current, &reference})
                for (std::size_t i = 0; i < image->pixels.size(); ++i)
                    if (i % 4 != 3) image->pixels[i] &= 0xC0;
        current.originX = current.width / 2;
        current.originY = current.height / 2;
        reference.originX = current.originX + offset(random);
        reference.originY = current.originY + offset(random);
        BlockSettings settings;
        settings.blockGridWidth = 8;
        settings.blockSearchHalfWidth = half(random);
        // Each side of the shift range is drawn on its own, from 0 to 3.
        settings.blockShiftMinX = -shift(random);
        settings.blockShiftMaxX = shift(random);
        settings.blockShiftMinY = -shift(random);
        settings.blockShiftMaxY = shift(random);
        settings.blockShiftStep = steps[trial % 6];
        // The block sits at least one pixel beyond its half width from the top-left edge, stepped
        // with the trial number.
        const int x = settings.blockSearchHalfWidth + 1 + 3 * (trial % 3);
        const int y = settings.blockSearchHalfWidth + 1 + 2 * (trial % 4);
        // A whole-number step takes the integer search and any other step the subpixel one. out[0]
        // receives the returned score and out[1], out[2] the two shift components.
        const bool whole = settings.blockShiftStep == std::trunc(settings.blockShiftStep);
        auto search = [&] {
            std::array<float, 3> out{};
            out[0] = whole ? searchBlockInteger(settings, current.view(), reference.view(), x, y, out[1], out[2])
                           : searchBlockSubpixel(settings, current.view(), reference.view(), x, y, out[1], out[2]);
            return out;
        };
        const std::array<float, 3> plain = runPlain(search);
        // An ASSERT in this lambda returns only from the lambda, so forEveryFastForm still
        // restores the active forms.
        forEveryFastForm([&](SimdTarget) {
            const std::array<float, 3> fast = search();
            ASSERT_EQ(fast[0], plain[0]) << trial;
            ASSERT_EQ(fast[1], plain[1]) << trial;
            ASSERT_EQ(fast[2], plain[2]) << trial;
        });
    }
}

TEST(FastForms, TargetsAreNamedAndPlainIsAlwaysThere) {
    const std::vector<SimdTarget> targets = supportedSimdTargets();
    ASSERT_FALSE(targets.empty());
    // Plain must come first in the list, so every processor has at least the baseline.
    EXPECT_EQ(targets.front(), SimdTarget::Plain);
    EXPECT_STREQ(simdTargetName(SimdTarget::Avx512), "avx512");
    // A processor without AVX-512 prints a notice instead of failing.
    if (!simdTargetSupported(SimdTarget::Avx512))
        std::printf("AVX-512 is not available on this processor: its lanes are not exercised here.\n");
}

}  // namespace
}  // namespace qv
