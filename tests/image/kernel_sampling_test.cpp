// The fast forms of the kernel sampler (the prefilter and the sampling of
// rows) against its plain form, on random pictures and positions, for every
// target this processor runs and several thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "image/deep_image.h"
#include "image/kernel_sampling.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The reuse test picks trial % 4 from this list, so each kernel is used in turn.
const Kernel kKernels[] = {Kernel::Bilinear, Kernel::CatmullRom, Kernel::BSpline, Kernel::Lanczos3};

struct TargetGuard {
    // The target active before the test is saved on construction and forced back on destruction,
    // so forcing targets, even when an ASSERT leaves early, does not carry over to later tests.
    SimdTarget saved = activeSimdTarget();
    ~TargetGuard() { forceSimdTarget(saved); }
};

// Positions in and around the picture: random reals, whole numbers, the
// edges of coverage (-0.5 and size - 0.5, just inside and outside) and
// positions whose taps reach beyond the edges.
double position(std::mt19937& random, int size) {
    // Kinds 0–4 each pick one special position, and kinds 5 and 6 both fall to the default, so
    // random reals make up about two draws in seven.
    std::uniform_int_distribution<int> kind(0, 6), whole(-2, size + 1);
    std::uniform_real_distribution<double> real(-2.5, size + 1.5), near(-1.0, 3.0);
    switch (kind(random)) {
        case 0:
            return whole(random);
        case 1:
            return -0.5;
        case 2:
            // The largest double below size - 0.5, just inside coverage, where case 3 gives the
            // edge itself.
            return std::nextafter(size - 0.5, 0.0);
        case 3:
            return size - 0.5;
        case 4:
            // These positions lie within -1..3 of either edge, where the taps of wide kernels
            // reach past the picture.
            return std::uniform_int_distribution<int>(0, 1)(random) ? near(random) : size - near(random);
        default:
            return real(random);
    }
}

// A full-depth picture of random samples (a grey one when asked: three equal
// colours), some at 0 and 65535.
DeepImage randomDeep(int width, int height, std::mt19937& random, bool grey) {
    DeepImage deep;
    deep.depth = 16;
    reshapeDeepImage(deep, width, height, 0, 0);
    // Kind 0 gives 0 and kind 1 gives 65535, so about a third of the samples sit at the extremes.
    std::uniform_int_distribution<int> value(0, 65535), extreme(0, 5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* p = deep.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const int kind = extreme(random);
                p[c] = static_cast<std::uint16_t>(kind == 0 ? 0 : kind == 1 ? 65535 : value(random));
                // Channels 1 and 2 still take their draws before being overwritten, so grey and
                // colour pictures use up the generator alike.
                if (grey && c > 0) p[c] = p[0];
            }
            p[3] = kDeepFull;
        }
    return deep;
}

// The callback fills row y's positions from the flat xs and ys arrays. The output origin (3, -2)
// is passed through and checked after sampling.
DeepImage sampleWith(const KernelPlanes& planes, const std::vector<double>& xs, const std::vector<double>& ys,
                     int width, int height, bool clamp, int threads) {
    DeepImage out;
    sampleThroughPositions(
        planes,
        [&](int y, double* rowX, double* rowY) {
            for (int x = 0; x < width; ++x) {
                rowX[x] = xs[static_cast<std::size_t>(y) * width + x];
                rowY[x] = ys[static_cast<std::size_t>(y) * width + x];
            }
        },
        width, height, 3, -2, clamp, threads, out);
    return out;
}

TEST(KernelSampling, EveryTargetAndThreadCountGivesThePlainFormsSamples) {
    const TargetGuard guard;
    std::mt19937 random(57);
    std::uniform_int_distribution<int> size(1, 40), outSize(1, 24);
    for (int trial = 0; trial < 40; ++trial) {
        const int w = size(random), h = size(random);
        // Trials alternate between 8-bit pictures and full-depth ones, and every third trial is
        // grey.
        const bool deep = trial % 2 == 1, grey = trial % 3 == 0;
        Image picture = test::randomImage(w, h, random);
        if (grey)
            for (std::size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i + 1] = picture.pixels[i + 2] = picture.pixels[i];
        const DeepImage full = randomDeep(w, h, random, grey);
        const int outW = outSize(random), outH = outSize(random);
        std::vector<double> xs(static_cast<std::size_t>(outW) * outH), ys(xs.size());
        for (std::size_t k = 0; k < xs.size(); ++k) {
            xs[k] = position(random, w);
            ys[k] = position(random, h);
        }
        for (const Kernel kernel : kKernels) {
            for (const bool clamp : {false, true}) {
                // The reference is the plain target on one thread, prepared with the same kernel
                // and picture.
                forceSimdTarget(SimdTarget::Plain);
                KernelPlanes plain;
                if (deep)
                    prepareKernelPlanes(full.view(), kernel, plain);
                else
                    prepareKernelPlanes(picture.view(), kernel, plain);
                const DeepImage expected = sampleWith(plain, xs, ys, outW, outH, clamp, 1);
                for (const SimdTarget target : supportedSimdTargets()) {
                    forceSimdTarget(target);
                    KernelPlanes planes;
                    if (deep)
                        prepareKernelPlanes(full.view(), kernel, planes);
                    else
                        prepareKernelPlanes(picture.view(), kernel, planes);
                    // Each target's prefilter must give the plain form's taps exactly before
                    // sampling is compared.
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(planes.taps(c), plain.taps(c));
                    for (const int threads : {1, 2, 3, 8}) {
                        SCOPED_TRACE(std::string(simdTargetName(target)) + " kernel " +
                                     std::to_string(static_cast<int>(kernel)) + " threads " +
                                     std::to_string(threads) + (clamp ? " clamped" : "") + " trial " +
                                     std::to_string(trial));
                        const DeepImage got = sampleWith(planes, xs, ys, outW, outH, clamp, threads);
                        // Samples must match exactly, with no tolerance, for every thread count.
                        ASSERT_EQ(got.samples, expected.samples);
                        ASSERT_EQ(got.originX, 3);
                        ASSERT_EQ(got.originY, -2);
                    }
                }
            }
        }
    }
}

// The planes of one buffer reused for frames of other sizes, kernels and
// colours give what fresh planes give.
TEST(KernelSampling, ReusedPlanesGiveWhatFreshOnesGive) {
    const TargetGuard guard;
    std::mt19937 random(58);
    KernelPlanes reused;
    for (int trial = 0; trial < 12; ++trial) {
        // Widths 5, 12, 19, 26 and heights 30, 24, 18 cycle, so the reused planes both grow and
        // shrink between trials.
        const int w = 5 + 7 * (trial % 4), h = 30 - 6 * (trial % 3);
        const DeepImage full = randomDeep(w, h, random, trial % 2 == 0);
        const Kernel kernel = kKernels[trial % 4];
        KernelPlanes fresh;
        prepareKernelPlanes(full.view(), kernel, fresh);
        // The planes already hold the previous trial's frame, so any leftover from it would show
        // against the fresh ones.
        prepareKernelPlanes(full.view(), kernel, reused);
        std::vector<double> xs(static_cast<std::size_t>(w) * h), ys(xs.size());
        for (std::size_t k = 0; k < xs.size(); ++k) {
            xs[k] = position(random, w);
            ys[k] = position(random, h);
        }
        ASSERT_EQ(sampleWith(reused, xs, ys, w, h, false, 2).samples, sampleWith(fresh, xs, ys, w, h, false, 2).samples)
            << trial;
    }
}

// With a mask, the wanted pixels are the ones sampled without it and the
// others are zeros, for every target.
TEST(KernelSampling, OnlyTheWantedPixelsAreSampled) {
    const TargetGuard guard;
    std::mt19937 random(59);
    const DeepImage full = randomDeep(33, 27, random, false);
    std::vector<double> xs(33 * 27), ys(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) {
        xs[k] = position(random, 33);
        ys[k] = position(random, 27);
    }
    std::vector<std::uint8_t> wanted(xs.size());
    // Rows 2, 7, 12, 17 and 22 (5 of 27) want nothing. Elsewhere about two pixels in three are
    // wanted.
    for (std::size_t k = 0; k < wanted.size(); ++k) wanted[k] = (k / 33 % 5 != 2) && random() % 3 != 0;  // row 2, 7, ... wants nothing
    for (const SimdTarget target : supportedSimdTargets()) {
        forceSimdTarget(target);
        KernelPlanes planes;
        prepareKernelPlanes(full.view(), Kernel::BSpline, planes);
        const DeepImage all = sampleWith(planes, xs, ys, 33, 27, false, 2);
        DeepImage some;
        int asked = 0;
        sampleThroughPositions(
            planes,
            [&](int y, double* rowX, double* rowY) {
                ++asked;
                for (int x = 0; x < 33; ++x) {
                    rowX[x] = xs[static_cast<std::size_t>(y) * 33 + x];
                    rowY[x] = ys[static_cast<std::size_t>(y) * 33 + x];
                }
            },
            33, 27, 3, -2, false, 1, some, wanted.data());
        // Positions must be asked for only the 22 rows that want a pixel.
        EXPECT_EQ(asked, 27 - 5) << simdTargetName(target);
        for (std::size_t k = 0; k < wanted.size(); ++k)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(some.samples[4 * k + c], wanted[k] ? all.samples[4 * k + c] : 0)
                    << simdTargetName(target) << " pixel " << k;
    }
}

}  // namespace
}  // namespace qv
