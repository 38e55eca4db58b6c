#include "image/bilinear.h"

#include <cstring>

namespace qv {

namespace {

// The three cases of the rule; `interpolate` computes the four bytes of the
// interpolating case from the four neighbours.
template <typename Interpolate>
void sampleCases(ImageView source, int gx, int gy, std::uint8_t* out, Interpolate interpolate) {
    const int w = source.width;
    const int h = source.height;
    if (gx < 0 || gx >= w || gy < 0 || gy >= h) {
        std::memset(out, 0, 4);
        return;
    }
    if (gx > w - 2 || gy > h - 2) {
        std::memcpy(out, source.pixel(gx, gy), 4);
        return;
    }
    const std::uint8_t* p00 = source.pixel(gx, gy);
    const std::uint8_t* p01 = source.pixel(gx, gy + 1);
    interpolate(p00 + 4, p00, p01, p01 + 4);
}

}  // namespace

void sampleBilinear(ImageView source, int gx, int gy, float fx, float fy, std::uint8_t* out) {
    const double dfx = fx;
    const double dfy = fy;
    sampleCases(source, gx, gy, out,
                [&](const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01, const std::uint8_t* p11) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = clampToByte(p10[c] * dfx * (1.0 - dfy) + p00[c] * (1.0 - dfx) * (1.0 - dfy) +
                                             p01[c] * (1.0 - dfx) * dfy + p11[c] * dfx * dfy);
                });
}

void sampleBilinearRoundedWeights(ImageView source, int gx, int gy, float fx, float fy, std::uint8_t* out) {
    const double dfx = fx;
    const double dfy = fy;
    const double w00 = static_cast<float>((1.0 - dfy) * (1.0 - dfx));
    const double w10 = static_cast<float>((1.0 - dfy) * dfx);
    const double w01 = static_cast<float>(dfy * (1.0 - dfx));
    const double w11 = static_cast<float>(dfy * dfx);
    sampleCases(source, gx, gy, out,
                [&](const std::uint8_t* p10, const std::uint8_t* p00, const std::uint8_t* p01, const std::uint8_t* p11) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = clampToByte(p10[c] * w10 + p00[c] * w00 + p01[c] * w01 + p11[c] * w11);
                });
}

namespace {

// Splits a real position into whole parts truncated toward zero and
// fractions, and hands them to `sample`.
template <typename Sample>
void sampleAtPosition(ImageView source, float xs, float ys, std::uint8_t* out, Sample sample) {
    // Out-of-range positions are outside whatever their integer part would be;
    // testing first keeps the conversion to int defined.
    if (!(xs > -1.0f && ys > -1.0f && static_cast<double>(xs) < source.width &&
          static_cast<double>(ys) < source.height)) {
        std::memset(out, 0, 4);
        return;
    }
    const int gx = static_cast<int>(xs);
    const int gy = static_cast<int>(ys);
    sample(source, gx, gy, xs - static_cast<float>(gx), ys - static_cast<float>(gy), out);
}

}  // namespace

void sampleAt(ImageView source, float xs, float ys, std::uint8_t* out) {
    sampleAtPosition(source, xs, ys, out, sampleBilinear);
}

void sampleAtRoundedWeights(ImageView source, float xs, float ys, std::uint8_t* out) {
    sampleAtPosition(source, xs, ys, out, sampleBilinearRoundedWeights);
}

}  // namespace qv
