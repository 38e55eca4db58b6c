#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "blocks/deform.h"
#include "global/registered_resample.h"
#include "image/kernel_sampling.h"
#include "cpu/simd_target.h"
#include "stack/frame_map.h"
#include "support/test_support.h"

namespace qv {
namespace {

const Kernel kKernels[] = {Kernel::Bilinear, Kernel::CatmullRom, Kernel::BSpline, Kernel::Lanczos3};

// A smooth pattern of a few waves, on the 0..255 scale.
double wave(double x, double y) { return 128 + 60 * std::sin(0.31 * x + 0.2 * y) + 50 * std::cos(0.17 * x - 0.43 * y); }

Image wavePicture(int width, int height) {
    Image picture = makeImage(width, height, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(wave(x, y)));
            p[3] = 255;
        }
    return picture;
}

DeepImage sampleAt(const KernelPlanes& planes, double dx, double dy, int width, int height, int threads,
                   bool clamp = false) {
    DeepImage out;
    sampleThroughPositions(
        planes,
        [&](int y, double* xs, double* ys) {
            for (int x = 0; x < width; ++x) {
                xs[x] = x + dx;
                ys[x] = y + dy;
            }
        },
        width, height, 0, 0, clamp, threads, out);
    return out;
}

// Each kernel gives back the samples at whole positions and keeps a flat
// picture flat; between samples the sharp kernels follow a smooth pattern
// far more closely than the bilinear weights, whose error at half a pixel
// is what blurs a stack.
TEST(KernelSampling, KernelsInterpolateTheSamplesAndTheSharpOnesFollowAPatternBetweenThem) {
    const Image picture = wavePicture(48, 40);
    const struct {
        Kernel kernel;
        double largestError;  // grey levels, between samples, away from the edges
    } cases[] = {{Kernel::Bilinear, 3.0}, {Kernel::CatmullRom, 1.2}, {Kernel::BSpline, 0.8}, {Kernel::Lanczos3, 0.8}};
    double bilinearError = 0.0;
    for (const auto& c : cases) {
        KernelPlanes planes;
        prepareKernelPlanes(picture.view(), c.kernel, planes);
        const DeepImage same = sampleAt(planes, 0.0, 0.0, 48, 40, 1);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_NEAR(same.pixel(x, y)[1], picture.pixel(x, y)[1] * 257.0, 1.0) << static_cast<int>(c.kernel);
        const DeepImage between = sampleAt(planes, 0.5, 0.5, 48, 40, 1);
        double largest = 0.0;
        for (int y = 6; y < 34; ++y)
            for (int x = 6; x < 42; ++x) {
                // The truth is the pattern the bytes were rounded from: half a level of rounding is allowed for.
                largest = std::max(largest, std::fabs(between.pixel(x, y)[1] / 257.0 - wave(x + 0.5, y + 0.5)));
                ASSERT_EQ(between.pixel(x, y)[3], kDeepFull);
            }
        EXPECT_LT(largest, c.largestError) << static_cast<int>(c.kernel);
        if (c.kernel == Kernel::Bilinear) bilinearError = largest;
        else EXPECT_LT(largest, bilinearError / 2) << static_cast<int>(c.kernel);
    }
    Image flat = makeImage(20, 16, 0, 0);
    for (std::size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = i % 4 == 3 ? 255 : 77;
    for (const Kernel kernel : kKernels) {
        KernelPlanes planes;
        prepareKernelPlanes(flat.view(), kernel, planes);
        const DeepImage out = sampleAt(planes, 0.37, -0.21, 20, 16, 1);
        for (int y = 1; y < 16; ++y)
            for (int x = 0; x < 19; ++x) ASSERT_EQ(out.pixel(x, y)[2], 77 * 257) << static_cast<int>(kernel);
    }
}

// Outside half a pixel beyond the picture's samples nothing is covered; the
// clamp keeps a kernel's ringing at a sharp edge between the four nearest
// samples.
TEST(KernelSampling, CoverageEndsHalfAPixelOutAndTheClampStopsRinging) {
    Image edge = makeImage(24, 8, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) {
            std::uint8_t* p = edge.pixel(x, y);
            p[0] = p[1] = p[2] = x < 12 ? 0 : 255;
            p[3] = 255;
        }
    KernelPlanes planes;
    prepareKernelPlanes(edge.view(), Kernel::Lanczos3, planes);
    const DeepImage shifted = sampleAt(planes, -0.6, 0.3, 24, 8, 1);
    EXPECT_EQ(shifted.pixel(0, 2)[3], 0);
    EXPECT_EQ(shifted.pixel(0, 2)[1], 0);
    EXPECT_EQ(shifted.pixel(1, 2)[3], kDeepFull);
    const DeepImage ringing = sampleAt(planes, 0.5, 0.0, 24, 8, 1);
    const DeepImage clamped = sampleAt(planes, 0.5, 0.0, 24, 8, 1, true);
    // Pixels whose four nearest samples are all black (x + 0.5 <= 10.5) or
    // all white (x + 0.5 >= 12.5): the kernel's lobes leave them grey, the
    // clamp keeps them black and white.
    int rung = 0;
    for (int x = 0; x < 23; ++x) {
        if (x == 11) continue;
        const int level = x < 11 ? 0 : 65535;
        rung += ringing.pixel(x, 4)[1] != level;
        EXPECT_EQ(clamped.pixel(x, 4)[1], level) << x;
    }
    EXPECT_GE(rung, 2);
}

// Every row alone: the same bytes on one thread as on several.
TEST(KernelSampling, TheBytesDoNotDependOnTheThreads) {
    std::mt19937 random(41);
    const Image picture = test::randomImage(61, 37, random);
    std::uniform_real_distribution<double> fraction(-3.0, 3.0);
    const double dx = fraction(random), dy = fraction(random);
    for (const Kernel kernel : kKernels) {
        KernelPlanes planes;
        prepareKernelPlanes(picture.view(), kernel, planes);
        const DeepImage one = sampleAt(planes, dx, dy, 61, 37, 1);
        for (const int threads : {2, 3, 8}) {
            const DeepImage many = sampleAt(planes, dx, dy, 61, 37, threads);
            ASSERT_EQ(one.samples, many.samples) << static_cast<int>(kernel) << " " << threads;
        }
    }
}

// The map composes the global registration and the block field as the two
// resamplings did: with whole shifts every position is a whole pixel and the
// one sampling gives the bytes of the global resampling followed by the warp.
TEST(FrameMap, OneSamplingThroughTheMapGivesTheTwoResamplingsAtWholeShifts) {
    std::mt19937 random(8);
    Image source = test::randomImage(64, 48, random, true);
    source.originX = 30;
    source.originY = 20;
    GlobalResult global;
    global.deltaX = 3;
    global.deltaY = -2;
    BlockShiftField field;
    field.columns = 3;
    field.rows = 2;
    field.shiftX.assign(6, 2.0f);
    field.shiftY.assign(6, -1.0f);
    field.error.assign(6, 0.0f);
    Image registered, warped, narrowed;
    resampleGlobalResult(source.view(), global, registered);
    deformImageInto(registered.view(), field, 16, 16, warped);
    const FrameMap map = frameMapOf(source.view(), global, &field, 16);
    for (const Kernel kernel : kKernels) {
        KernelPlanes planes;
        DeepImage once;
        sampleRegisteredFrame(source.view(), nullptr, map, kernel, false, planes, once);
        narrowToBytes(once.view(), 8, narrowed);
        ASSERT_EQ(narrowed.width, warped.width);
        ASSERT_EQ(narrowed.height, warped.height);
        EXPECT_EQ(narrowed.originX, warped.originX);
        EXPECT_EQ(narrowed.originY, warped.originY);
        for (int y = 2; y < 44; ++y)
            for (int x = 2; x < 60; ++x)
                ASSERT_EQ(std::memcmp(narrowed.pixel(x, y), warped.pixel(x, y), 3), 0)
                    << static_cast<int>(kernel) << " at " << x << "," << y;
    }
}

// A turned frame: every position as the global resampling forms it, so the
// bilinear kernel agrees with the bilinear rule to its truncation.
TEST(FrameMap, ATurnedFrameComesFromTheSamePositionsAsTheGlobalResampling) {
    Image source = wavePicture(80, 60);
    source.originX = 40;
    source.originY = 30;
    GlobalResult global;
    global.angle = 0.05f;
    global.deltaX = -2;
    global.deltaY = 1;
    const Image legacy = resampleRegistered(source.view(), global.angle, -2.0f, 1.0f);
    KernelPlanes planes;
    DeepImage once;
    sampleRegisteredFrame(source.view(), nullptr, frameMapOf(source.view(), global, nullptr, 0), Kernel::Bilinear,
                          false, planes, once);
    ASSERT_EQ(once.width, legacy.width);
    ASSERT_EQ(once.height, legacy.height);
    EXPECT_EQ(once.originX, legacy.originX);
    for (int y = 15; y < 45; ++y)
        for (int x = 15; x < 65; ++x) ASSERT_NEAR(once.pixel(x, y)[0] / 257.0, legacy.pixel(x, y)[0], 1.0);
}

// The fast forms take the field's cells of the columns once per frame: the
// positions are the plain form's, bit for bit, for any field and geometry.
TEST(FrameMap, EveryTargetFormsThePlainPositions) {
    const SimdTarget saved = activeSimdTarget();
    std::mt19937 random(9);
    std::uniform_int_distribution<int> size(1, 90), nodes(1, 7), cell(2, 40), shift(-9, 9);
    std::uniform_real_distribution<float> fraction(-6.0f, 6.0f), angle(-0.1f, 0.1f);
    for (int trial = 0; trial < 60; ++trial) {
        Image source = makeImage(size(random), size(random), shift(random), shift(random));
        GlobalResult global;
        global.angle = trial % 2 ? angle(random) : 0.0f;
        global.deltaX = shift(random);
        global.deltaY = shift(random);
        global.subpixel = trial % 3 == 0;
        global.fine.resampleX = fraction(random);
        global.fine.resampleY = fraction(random);
        BlockShiftField field;
        field.columns = nodes(random);
        field.rows = nodes(random);
        for (int n = 0; n < field.columns * field.rows; ++n) {
            field.shiftX.push_back(fraction(random));
            field.shiftY.push_back(fraction(random));
            field.error.push_back(0.0f);
        }
        const int blocks = cell(random);
        forceSimdTarget(SimdTarget::Plain);
        const FrameMap plain = frameMapOf(source.view(), global, &field, blocks);
        const int w = plain.geometry.width;
        std::vector<double> xs(static_cast<std::size_t>(w)), ys(xs.size()), fastX(xs.size()), fastY(xs.size());
        for (const SimdTarget target : supportedSimdTargets()) {
            forceSimdTarget(target);
            const FrameMap map = frameMapOf(source.view(), global, &field, blocks);
            for (int y = 0; y < plain.geometry.height; ++y) {
                plain.rowPositions(y, xs.data(), ys.data());
                map.rowPositions(y, fastX.data(), fastY.data());
                ASSERT_EQ(std::memcmp(xs.data(), fastX.data(), xs.size() * sizeof(double)), 0)
                    << simdTargetName(target) << " trial " << trial << " row " << y;
                ASSERT_EQ(std::memcmp(ys.data(), fastY.data(), ys.size() * sizeof(double)), 0)
                    << simdTargetName(target) << " trial " << trial << " row " << y;
            }
        }
    }
    forceSimdTarget(saved);
}

}  // namespace
}  // namespace qv
