// Gradient-corrected demosaicing against the scene a Bayer mosaic sampled.
// (The colour case is measured end to end in tests/e2e/calibration_run_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.h"
#include "video/bayer_gradient.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

constexpr int kSize = 64;

// A natural scene: the middle of the Moon picture, whose colours change
// together (the case the gradient correction is made for).
Image colourScene() {
    const Image picture = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp");
    return test::cropImage(picture, picture.width / 2 - kSize / 2, picture.height / 2 - kSize / 2, kSize, kSize);
}

double psnr(const Image& a, const Image& b, int colour) {
    double sum = 0;
    int count = 0;
    for (int y = 2; y < a.height - 2; ++y)
        for (int x = 2; x < a.width - 2; ++x) {
            const double d = a.pixel(x, y)[colour] - b.pixel(x, y)[colour];
            sum += d * d;
            ++count;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

// On every pattern the gradient rule is closer to the scene than the
// bilinear one in each colour, by at least 1 dB, and keeps each site's own
// value; a flat mosaic stays flat up to the border (the mirror keeps the
// sites' colours).
TEST(BayerGradient, CloserToTheSceneThanBilinearInEveryColour) {
    const Image scene = colourScene();
    for (const SerColour pattern :
         {SerColour::BayerRggb, SerColour::BayerGrbg, SerColour::BayerGbrg, SerColour::BayerBggr}) {
        SCOPED_TRACE(static_cast<int>(pattern));
        std::vector<std::uint8_t> mosaic(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) mosaic[y * kSize + x] = scene.pixel(x, y)[bayerSiteColour(pattern, x, y)];
        Image bilinear = makeImage(kSize, kSize, 0, 0), gradient = makeImage(kSize, kSize, 0, 0);
        demosaicBayer(pattern, mosaic.data(), kSize, kSize, bilinear);
        demosaicBayerGradient(pattern, mosaic.data(), kSize, kSize, gradient);
        for (int c = 0; c < 3; ++c) EXPECT_GT(psnr(gradient, scene, c), psnr(bilinear, scene, c) + 1.0) << c;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                ASSERT_EQ(gradient.pixel(x, y)[bayerSiteColour(pattern, x, y)], mosaic[y * kSize + x]);
                ASSERT_EQ(gradient.pixel(x, y)[3], 255);
            }

        std::vector<std::uint8_t> flat(5 * 4, 77);
        Image out = makeImage(5, 4, 0, 0);
        demosaicBayerGradient(pattern, flat.data(), 5, 4, out);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out.pixel(x, y)[c], 77) << x << "," << y;
    }
}

}  // namespace
}  // namespace qv
