#include <gtest/gtest.h>
#include "image/image.h"
TEST(Image, CopyIsDeep) { qv::Image a = qv::makeImage(2, 2, 1, 1); qv::Image b = qv::copyImage(a.view()); EXPECT_NE(a.pixels.data(), b.pixels.data()); }
