// The fast kernel sampler with the three colours of a tap in the lanes of one
// AVX2 vector of doubles. Only called on a processor with AVX2; in a build
// for another architecture it is the scalar form.
#include "image/kernel_taps.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define KERNEL_ROWS_TARGET __attribute__((target("avx2")))

namespace qv {
namespace kernel_rows_avx2 {
namespace {

template <int taps>
KERNEL_ROWS_TARGET inline void weighPixel(const float* interleaved, const std::ptrdiff_t* rows,
                                          const std::ptrdiff_t* columns, const double* wx, const double* wy,
                                          double* sums) {
    __m256d sum = _mm256_setzero_pd();
    for (int j = 0; j < taps; ++j) {
        const float* row = interleaved + rows[j];
        __m256d rowSum = _mm256_setzero_pd();
        for (int i = 0; i < taps; ++i)
            rowSum = _mm256_add_pd(rowSum,
                                   _mm256_mul_pd(_mm256_set1_pd(wx[i]), _mm256_cvtps_pd(_mm_loadu_ps(row + columns[i]))));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(wy[j]), rowSum));
    }
    _mm256_storeu_pd(sums, sum);
}

}  // namespace
}  // namespace kernel_rows_avx2
}  // namespace qv

#define KERNEL_ROWS_NAMESPACE kernel_rows_avx2
#include "image/kernel_rows_body.h"

#else

namespace qv::kernel_rows_avx2 {
void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count, bool clampToNeighbours,
               const std::uint8_t* wanted, std::uint16_t* out) {
    kernel_rows_scalar::sampleRow(planes, xs, ys, count, clampToNeighbours, wanted, out);
}
}  // namespace qv::kernel_rows_avx2

#endif
