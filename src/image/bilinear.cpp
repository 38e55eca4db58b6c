#include "image/bilinear.h"

#include <cstring>

#include "image/deep_image.h"

namespace qv {

namespace {

// What the rules need to know of a kind of sample: its type and how a
// weighted sum is stored in it (truncated toward zero, clamped).
struct ByteSamples {
    using View = ImageView;
    using Sample = std::uint8_t;
    static Sample store(double sum) { return clampToByte(sum); }
};

struct DeepSamples {
    using View = DeepView;
    using Sample = std::uint16_t;
    static Sample store(double sum) {
        if (!(sum > 0.0)) return 0;
        if (sum >= 65535.0) return kDeepFull;
        return static_cast<Sample>(static_cast<int>(sum));
    }
};

// The three cases of the rule; `interpolate` computes the four samples of the
// interpolating case from the four neighbours.
template <typename Kind, typename Interpolate>
void sampleCases(typename Kind::View source, int gx, int gy, typename Kind::Sample* out, Interpolate interpolate) {
    const int w = source.width;
    const int h = source.height;
    if (gx < 0 || gx >= w || gy < 0 || gy >= h) {
        std::memset(out, 0, 4 * sizeof *out);
        return;
    }
    if (gx > w - 2 || gy > h - 2) {
        std::memcpy(out, source.pixel(gx, gy), 4 * sizeof *out);
        return;
    }
    const auto* p00 = source.pixel(gx, gy);
    const auto* p01 = source.pixel(gx, gy + 1);
    interpolate(p00 + 4, p00, p01, p01 + 4);
}

template <typename Kind>
void sampleBilinearOf(typename Kind::View source, int gx, int gy, float fx, float fy, typename Kind::Sample* out) {
    using S = typename Kind::Sample;
    const double dfx = fx;
    const double dfy = fy;
    sampleCases<Kind>(source, gx, gy, out, [&](const S* p10, const S* p00, const S* p01, const S* p11) {
        for (int c = 0; c < 4; ++c)
            out[c] = Kind::store(p10[c] * dfx * (1.0 - dfy) + p00[c] * (1.0 - dfx) * (1.0 - dfy) +
                                 p01[c] * (1.0 - dfx) * dfy + p11[c] * dfx * dfy);
    });
}

template <typename Kind>
void sampleBilinearRoundedWeightsOf(typename Kind::View source, int gx, int gy, float fx, float fy,
                                    typename Kind::Sample* out) {
    using S = typename Kind::Sample;
    const double dfx = fx;
    const double dfy = fy;
    // The weights are single-precision values, held in float variables so
    // that no compiler keeps their unrounded doubles; the sums use them widened.
    const float r00 = static_cast<float>((1.0 - dfy) * (1.0 - dfx));
    const float r10 = static_cast<float>((1.0 - dfy) * dfx);
    const float r01 = static_cast<float>(dfy * (1.0 - dfx));
    const float r11 = static_cast<float>(dfy * dfx);
    const double w00 = r00, w10 = r10, w01 = r01, w11 = r11;
    sampleCases<Kind>(source, gx, gy, out, [&](const S* p10, const S* p00, const S* p01, const S* p11) {
        for (int c = 0; c < 4; ++c) out[c] = Kind::store(p10[c] * w10 + p00[c] * w00 + p01[c] * w01 + p11[c] * w11);
    });
}

// Splits a real position into whole parts truncated toward zero and
// fractions, and hands them to `sample`.
template <typename Kind, typename Sample>
void sampleAtPosition(typename Kind::View source, float xs, float ys, typename Kind::Sample* out, Sample sample) {
    // Out-of-range positions are outside whatever their integer part would be;
    // testing first keeps the conversion to int defined.
    if (!(xs > -1.0f && ys > -1.0f && static_cast<double>(xs) < source.width &&
          static_cast<double>(ys) < source.height)) {
        std::memset(out, 0, 4 * sizeof *out);
        return;
    }
    const int gx = static_cast<int>(xs);
    const int gy = static_cast<int>(ys);
    sample(source, gx, gy, xs - static_cast<float>(gx), ys - static_cast<float>(gy), out);
}

}  // namespace

void sampleBilinear(ImageView source, int gx, int gy, float fx, float fy, std::uint8_t* out) {
    sampleBilinearOf<ByteSamples>(source, gx, gy, fx, fy, out);
}

void sampleAt(ImageView source, float xs, float ys, std::uint8_t* out) {
    sampleAtPosition<ByteSamples>(source, xs, ys, out, sampleBilinearOf<ByteSamples>);
}

void sampleAtRoundedWeights(ImageView source, float xs, float ys, std::uint8_t* out) {
    sampleAtPosition<ByteSamples>(source, xs, ys, out, sampleBilinearRoundedWeightsOf<ByteSamples>);
}

void sampleDeepAt(DeepView source, float xs, float ys, std::uint16_t* out) {
    sampleAtPosition<DeepSamples>(source, xs, ys, out, sampleBilinearOf<DeepSamples>);
}

void sampleDeepAtRoundedWeights(DeepView source, float xs, float ys, std::uint16_t* out) {
    sampleAtPosition<DeepSamples>(source, xs, ys, out, sampleBilinearRoundedWeightsOf<DeepSamples>);
}

}  // namespace qv
