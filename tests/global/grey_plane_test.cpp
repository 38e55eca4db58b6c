#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "global/grey_plane.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The counted noise estimate against the plain one, bit for bit: grey
// planes of random pictures with holes in their coverage, odd and tiny
// sizes, smooth and noisy content, and planes holding values no 8-bit
// picture gives (measured the plain way).
TEST(GreyPlane, CountedNoiseIsThePlainNoise) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        const int width = 1 + static_cast<int>(random() % 70), height = 1 + static_cast<int>(random() % 50);
        const Image picture = test::randomImage(width, height, random, trial % 3 == 0);
        GreyPlane plane = greyPlane(picture.view(), -1 + static_cast<int>(random() % 3), 0, width, height);
        if (trial % 4 == 1)  // smooth: a ramp with a little noise, so the median is small
            for (int i = 0; i < width * height; ++i)
                if (!std::isnan(plane.value[static_cast<std::size_t>(i)]))
                    plane.value[static_cast<std::size_t>(i)] = static_cast<float>(i % width * 3 + random() % 3);
        if (trial % 10 == 7 && !plane.value.empty()) plane.value[0] = 2.5f;  // not a sum of 8-bit samples
        const double plain = noiseVariance(plane, NoiseForm::Plain);
        const double counted = noiseVariance(plane, NoiseForm::Counted);
        EXPECT_EQ(plain, counted) << "trial " << trial << ", " << width << " x " << height;
    }
    // A real picture: the estimate is the variance of the noise added to it.
    const Image flat = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/saturn-320x240.bmp");
    const GreyPlane plane = greyPlane(flat.view(), 0, 0, flat.width, flat.height);
    EXPECT_EQ(noiseVariance(plane, NoiseForm::Plain), noiseVariance(plane, NoiseForm::Counted));
}

}  // namespace
}  // namespace qv
