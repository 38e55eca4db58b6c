#include <gtest/gtest.h>

namespace {

// Two single-precision results kept in double members, formed side by side:
// the shape in which GCC 12's straight-line vectoriser drops the rounding to
// single precision (it stores the unrounded doubles). The build turns that
// vectoriser off; this test fails if the flag is lost.
struct RoundedPair {
    double x;
    double y;
};

__attribute__((noinline)) void roundPair(RoundedPair& pair, double a, double b, double c) {
    pair.x = static_cast<float>(-a * b + c);
    pair.y = static_cast<float>(a * c + b);
}

TEST(SinglePrecision, ValuesRoundedToFloatAndHeldInDoublesAreRounded) {
    const double cases[][3] = {{1.0 / 3.0, 0.7, 158.0}, {0.1, 0.2, 0.3}, {-2.5e-3, 1.0 / 7.0, 320.25}};
    for (const auto& in : cases) {
        RoundedPair pair{0.0, 0.0};
        roundPair(pair, in[0], in[1], in[2]);
        EXPECT_EQ(pair.x, static_cast<double>(static_cast<float>(-in[0] * in[1] + in[2])));
        EXPECT_EQ(pair.y, static_cast<double>(static_cast<float>(in[0] * in[2] + in[1])));
        EXPECT_NE(pair.x, -in[0] * in[1] + in[2]);  // the values do need rounding
    }
}

}  // namespace
