#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/frame_job.h"
#include "app/local_stack_stage.h"
#include "global/registered_resample.h"
#include "image/kernel_sampling.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Two frames of the same scene, equally sharp and equally noisy, one a whole
// number of pixels from the reference and one half a pixel from it both ways:
// local selection measures their cells alike. Measured on the registered
// pictures, the second one's resampling between pixels smooths its noise and
// detail, and it would rank as the softer frame everywhere.
TEST(LocalStack, CellsAreMeasuredAlikeWhateverTheFractionOfTheShift) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 32, 24, 192, 144);
    reference.originX = 96;
    reference.originY = 72;
    KernelPlanes planes;
    prepareKernelPlanes(picture.view(), Kernel::BSpline, planes);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 5.0);
    // The scene from (32 + offset, 24 + offset) on, with noise.
    auto frame = [&](double offset) {
        DeepImage sampled;
        sampleThroughPositions(
            planes,
            [&](int y, double* xs, double* ys) {
                for (int x = 0; x < 192; ++x) {
                    xs[x] = 32 + x + offset;
                    ys[x] = 24 + y + offset;
                }
            },
            192, 144, 96, 72, false, 1, sampled);
        Image out = makeImage(192, 144, 96, 72);
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 192; ++x) {
                for (int ch = 0; ch < 3; ++ch)
                    out.pixel(x, y)[ch] = static_cast<std::uint8_t>(
                        std::lround(std::fmin(std::fmax(sampled.pixel(x, y)[ch] / 257.0 + noise(random), 0.0), 255.0)));
                out.pixel(x, y)[3] = 255;
            }
        return out;
    };
    LocalStack stack;
    stack.grid = layoutLocalGrid(192, 144, 32);
    stack.frames.resize(2);
    std::vector<std::vector<float>> onRegistered;
    for (int k = 0; k < 2; ++k) {
        // Frame 2's content lies half a pixel right and down of the reference's.
        const double offset = k == 0 ? 0.0 : 0.5;
        FrameBuffers buffers;
        buffers.source = frame(offset);
        FrameResult result;
        result.end = FrameResult::End::Registered;
        result.global.subpixel = true;
        result.global.fine.resampleX = static_cast<float>(-offset);
        result.global.fine.resampleY = static_cast<float>(-offset);
        resampleGlobalResult(buffers.source.view(), result.global, buffers.registered);
        result.registered = &buffers.registered;
        noteLocalFrame(stack, k + 1, reference, buffers, result);
        LocalQualities measured;
        measureLocalQualities(stack.grid, reference.view(), buffers.registered.view(), measured);
        onRegistered.push_back(measured.quality);
    }
    const std::vector<float>& a = stack.frames[0].qualities.quality;
    const std::vector<float>& b = stack.frames[1].qualities.quality;
    ASSERT_EQ(a.size(), 24u);
    double ratio = 0, ratioRegistered = 0;
    for (std::size_t cell = 0; cell < a.size(); ++cell) {
        ASSERT_GT(a[cell], 0.0f);
        ratio += b[cell] / a[cell] / a.size();
        ratioRegistered += onRegistered[1][cell] / onRegistered[0][cell] / a.size();
    }
    std::cout << "mean ratio of the half-pixel frame's cells to the other's: " << ratio << " (on the registered pictures "
              << ratioRegistered << ")\n";
    EXPECT_NEAR(ratio, 1.0, 0.04);
}

}  // namespace
}  // namespace qv
