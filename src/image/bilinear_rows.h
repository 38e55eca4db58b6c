#pragma once
#include <cstdint>

#include "image/image.h"
#include "cpu/simd_target.h"

namespace qv {

// The bilinear rule of bilinear.h over a run of positions: out pixel k
// (four bytes) is sampleAt(source, xs[k], ys[k]), or
// sampleAtRoundedWeights when `roundedWeights`, bit for bit. The four
// bytes of an interpolated pixel are weighted in the lanes of one AVX2
// vector of doubles (avx2) or of two SSE2 vectors (sse2), and two pixels in
// the eight lanes of one AVX-512 vector (avx512), each lane with the scalar
// rule's operations in its order; scalar and plain run the scalar rule
// inline.
void sampleRow(SimdTarget target, ImageView source, const float* xs, const float* ys, int count,
               std::uint8_t* out, bool roundedWeights);

// Positions a caller forms at a time for sampleRow (its buffers on the stack).
constexpr int kSampleRowChunk = 128;

namespace bilinear_rows_scalar {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights);
}
namespace bilinear_rows_sse2 {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights);
}
namespace bilinear_rows_avx2 {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights);
}
namespace bilinear_rows_avx512 {
void sampleRow(ImageView source, const float* xs, const float* ys, int count, std::uint8_t* out,
               bool roundedWeights);
}

}  // namespace qv
