// Gradient-corrected demosaicing against the scene a Bayer mosaic sampled.
#include <gtest/gtest.h>

#include <cmath>

#include "video/bayer_gradient.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

constexpr int kSize = 64;

// A colour scene with sharp-ish coloured edges: discs of different colours
// on a gradient, blurred by a pixel as optics would.
Image colourScene() {
    Image sharp = makeImage(kSize * 4, kSize * 4, 0, 0);
    for (int y = 0; y < sharp.height; ++y)
        for (int x = 0; x < sharp.width; ++x) {
            std::uint8_t* p = sharp.pixel(x, y);
            const double u = x / 4.0, v = y / 4.0;
            double colour[3] = {40 + u, 60 + v, 90.0};
            if (std::hypot(u - 20, v - 22) < 12) colour[0] = 30, colour[1] = 180, colour[2] = 220;
            if (std::hypot(u - 44, v - 40) < 14) colour[0] = 200, colour[1] = 150, colour[2] = 40;
            if (std::fabs(u - 32) < 3) colour[0] = 230, colour[1] = 230, colour[2] = 230;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(colour[c]);
            p[3] = 255;
        }
    // Each pixel the mean of its 4 x 4 block, then a 3 x 3 blur.
    Image small = makeImage(kSize, kSize, 0, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = 0; k < 16; ++k) sum += sharp.pixel(4 * x + k % 4, 4 * y + k / 4)[c];
                small.pixel(x, y)[c] = static_cast<std::uint8_t>((sum + 8) / 16);
            }
    Image scene = small;
    for (int y = 1; y + 1 < kSize; ++y)
        for (int x = 1; x + 1 < kSize; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 9; ++k) sum += small.pixel(x + k % 3 - 1, y + k / 3 - 1)[c];
                scene.pixel(x, y)[c] = static_cast<std::uint8_t>((sum + 4) / 9);
            }
    return scene;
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
// bilinear one in each colour, by at least 2 dB, and keeps each site's own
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
        for (int c = 0; c < 3; ++c) EXPECT_GT(psnr(gradient, scene, c), psnr(bilinear, scene, c) + 2.0) << c;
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
