// The vector forms of the bilinear rule and of the gradient planes against
// the rule pixel by pixel, on random pictures, for every target this
// processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "blocks/gradient.h"
#include "image/bilinear.h"
#include "image/bilinear_rows.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Positions in and around the picture: random reals, whole numbers, the
// last column and row, just inside -1 and the far edges (fractions that
// extrapolate or leave 0..255 included).
float position(std::mt19937& random, int size) {
    std::uniform_int_distribution<int> kind(0, 5), whole(-2, size + 1);
    std::uniform_real_distribution<float> real(-2.5f, static_cast<float>(size) + 1.5f);
    switch (kind(random)) {
        case 0:
            return static_cast<float>(whole(random));
        case 1:
            return std::nextafter(-1.0f, 0.0f);
        case 2:
            return std::nextafter(static_cast<float>(size), 0.0f);
        case 3:
            return static_cast<float>(size - 1) - std::ldexp(1.0f, -20);
        default:
            return real(random);
    }
}

TEST(BilinearRows, EveryTargetGivesTheRulesBytes) {
    std::mt19937 random(41);
    std::uniform_int_distribution<int> size(1, 30), length(1, 300), extreme(0, 3);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = size(random), h = size(random);
        Image picture = test::randomImage(w, h, random, trial % 2 == 0);
        // Saturated bytes reach the clamps. In a uniform picture every sum
        // should be the pixel itself and lands just below it (truncated one
        // lower) or on it depending on the roundings: only the rule's
        // operations in its order give its bytes, on many positions.
        const bool uniform = trial % 10 == 0;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            std::uint8_t& byte = picture.pixels[i];
            if (uniform)
                byte = picture.pixels[i % 4];
            else if (extreme(random) == 0)
                byte = (byte & 1) ? 255 : 0;
        }
        const int count = uniform ? 5000 : length(random);
        std::vector<float> xs(static_cast<std::size_t>(count)), ys(xs.size());
        for (int k = 0; k < count; ++k) {
            xs[static_cast<std::size_t>(k)] = position(random, w);
            ys[static_cast<std::size_t>(k)] = position(random, h);
        }
        for (const bool rounded : {false, true}) {
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(count) * 4);
            for (int k = 0; k < count; ++k) {
                std::uint8_t* o = &expected[static_cast<std::size_t>(k) * 4];
                if (rounded)
                    sampleAtRoundedWeights(picture.view(), xs[static_cast<std::size_t>(k)],
                                           ys[static_cast<std::size_t>(k)], o);
                else
                    sampleAt(picture.view(), xs[static_cast<std::size_t>(k)], ys[static_cast<std::size_t>(k)], o);
            }
            for (const SimdTarget target : supportedSimdTargets()) {
                SCOPED_TRACE(std::string(simdTargetName(target)) + (rounded ? ", rounded weights" : ""));
                std::vector<std::uint8_t> got(expected.size(), 7);
                sampleRow(target, picture.view(), xs.data(), ys.data(), count, got.data(), rounded);
                ASSERT_EQ(got, expected) << "trial " << trial;
            }
        }
    }
}

TEST(BilinearRows, GradientPlanesOfEveryTargetAreThePlainOnes) {
    std::mt19937 random(43);
    std::uniform_int_distribution<int> size(1, 45);
    const SimdTarget saved = activeSimdTarget();
    for (int trial = 0; trial < 100; ++trial) {
        const Image picture = test::randomImage(size(random), size(random), random, true);
        Image expected = copyImage(picture.view());
        forceSimdTarget(SimdTarget::Plain);
        gradientImage(expected);
        for (const SimdTarget target : supportedSimdTargets()) {
            SCOPED_TRACE(simdTargetName(target));
            forceSimdTarget(target);
            Image got = copyImage(picture.view());
            gradientImage(got);
            ASSERT_EQ(got.pixels, expected.pixels) << "trial " << trial;
        }
    }
    forceSimdTarget(saved);
}

}  // namespace
}  // namespace qv
