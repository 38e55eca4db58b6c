// The row sampler, written once and compiled once per instruction set: the
// including file defines ROWS_NAMESPACE, ROWS_TARGET (a target attribute, or
// nothing) and, inside that namespace, the two weighting functions
//   interpolateProducts(p10, p00, p01, p11, fx, fy, out)
//   interpolateRounded(p10, p00, p01, p11, w10, w00, w01, w11, out)
// that store the four bytes of the interpolating case of bilinear.h.
#include <cstring>

namespace qv {
namespace ROWS_NAMESPACE {
namespace {

// sampleAtPosition and sampleCases of bilinear.cpp, pixel after pixel. A
// position that passes the first test has whole parts in 0..W-1 and 0..H-1
// (x > -1 truncates to 0 or more, x < W to W-1 or less), so the rule's
// outside case cannot follow it.
template <bool Rounded>
ROWS_TARGET void sampleRowHere(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out) {
    const int w = source.width;
    const int h = source.height;
    for (int k = 0; k < count; ++k, out += 4) {
        const float x = xs[k];
        const float y = ys[k];
        if (!(x > -1.0f && y > -1.0f && static_cast<double>(x) < w && static_cast<double>(y) < h)) {
            std::memset(out, 0, 4);
            continue;
        }
        const int gx = static_cast<int>(x);
        const int gy = static_cast<int>(y);
        const std::uint8_t* p00 = source.pixel(gx, gy);
        if (gx > w - 2 || gy > h - 2) {
            std::memcpy(out, p00, 4);
            continue;
        }
        const std::uint8_t* p01 = source.pixel(gx, gy + 1);
        const float fx = x - static_cast<float>(gx);
        const float fy = y - static_cast<float>(gy);
        const double dfx = fx;
        const double dfy = fy;
        if (Rounded) {
            // Single-precision weights in float variables (see bilinear.cpp).
            const float w00 = static_cast<float>((1.0 - dfy) * (1.0 - dfx));
            const float w10 = static_cast<float>((1.0 - dfy) * dfx);
            const float w01 = static_cast<float>(dfy * (1.0 - dfx));
            const float w11 = static_cast<float>(dfy * dfx);
            interpolateRounded(p00 + 4, p00, p01, p01 + 4, w10, w00, w01, w11, out);
        } else {
            interpolateProducts(p00 + 4, p00, p01, p01 + 4, dfx, dfy, out);
        }
    }
}

}  // namespace

ROWS_TARGET void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
                           bool roundedWeights) {
    if (roundedWeights)
        sampleRowHere<true>(source, xs, ys, count, out);
    else
        sampleRowHere<false>(source, xs, ys, count, out);
}

}  // namespace ROWS_NAMESPACE
}  // namespace qv
