#pragma once
// The pieces of the kernel sampler (kernel_sampling.h) that its plain form
// and its fast forms share: the mirrored index, each kernel's weights, and
// the fast forms' row function per instruction set.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/cubic.h"
#include "image/kernel_sampling.h"

namespace qv {
namespace kernel_taps {

// Index i of a line of n samples, mirrored about the first and the last.
inline int mirrored(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n - 2;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
}

constexpr double kPi = 3.14159265358979323846;

// The taps of a kernel at fraction t of the way from sample `whole` to the
// next: their count, the first one's index and their weights.
inline int kernelTaps(Kernel kernel, double t, double* weights) {
    switch (kernel) {
        case Kernel::Bilinear:
            weights[0] = 1.0 - t;
            weights[1] = t;
            return 2;
        case Kernel::CatmullRom:
            cubicWeights(t, weights);
            return 4;
        case Kernel::BSpline: {
            const double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
            weights[0] = u * u * u / 6.0;
            weights[1] = (4.0 - 6.0 * t2 + 3.0 * t3) / 6.0;
            weights[2] = (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) / 6.0;
            weights[3] = t3 / 6.0;
            return 4;
        }
        case Kernel::Lanczos3: {
            double sum = 0.0;
            for (int k = 0; k < 6; ++k) {
                const double d = (k - 2) - t;
                double w = 1.0;
                if (d != 0.0) w = 3.0 * std::sin(kPi * d) * std::sin(kPi * d / 3.0) / (kPi * kPi * d * d);
                weights[k] = w;
                sum += w;
            }
            for (int k = 0; k < 6; ++k) weights[k] /= sum;
            return 6;
        }
    }
    return 0;
}

// The first tap's offset from floor(position).
inline int firstTap(int taps) { return -(taps / 2 - 1); }

}  // namespace kernel_taps

// The fast sampler's row: output pixels 0 .. count - 1 of a row from the
// interleaved planes at positions xs, ys, those whose `wanted` byte is not 0
// when it is given (see sampleThroughPositions).
namespace kernel_rows_scalar {
void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count, bool clampToNeighbours,
               const std::uint8_t* wanted, std::uint16_t* out);
}
namespace kernel_rows_sse2 {
void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count, bool clampToNeighbours,
               const std::uint8_t* wanted, std::uint16_t* out);
}
namespace kernel_rows_avx2 {
void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count, bool clampToNeighbours,
               const std::uint8_t* wanted, std::uint16_t* out);
}

}  // namespace qv
