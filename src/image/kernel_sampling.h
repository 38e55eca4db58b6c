#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

// The kernels a registered frame may be sampled with, once, from its own
// pixels (see stack/frame_map.h for the positions).
//
//   Bilinear    two taps a side, the weights 1 - t and t;
//   CatmullRom  cubic convolution (a = -1/2), four taps a side;
//   BSpline     the cubic B-spline through the samples: the picture is first
//               turned into B-spline coefficients by the exact recursive
//               filter (pole sqrt(3) - 2, mirrored ends), then sampled with the
//               four B-spline weights a side;
//   Lanczos3    sinc(d) sinc(d / 3) over six taps a side, the weights divided
//               by their sum.
//
// Every kernel is separable, and all but B-spline are normalised so that a
// flat picture stays flat; B-spline is exact on a flat picture through its
// filter.
enum class Kernel { Bilinear, CatmullRom, BSpline, Lanczos3 };

// A frame's three colour planes on the 0..65535 scale of DeepImage (an 8-bit
// sample is its value x 257), in single precision, rows from the top: the
// samples, and for a B-spline kernel the coefficients too.
struct KernelPlanes {
    int width = 0;
    int height = 0;
    Kernel kernel = Kernel::Bilinear;
    std::vector<float> samples[3];       // blue, green, red
    std::vector<float> coefficients[3];  // the planes the kernel's taps read (samples but for B-spline)
    const std::vector<float>& taps(int plane) const {
        return kernel == Kernel::BSpline ? coefficients[plane] : samples[plane];
    }
    // The three planes of taps(), interleaved four floats a pixel (blue,
    // green, red, 0) for the fast sampler, which reads a pixel's three
    // colours at once; and the prefilter's working plane, kept from frame to
    // frame. Only the fast forms fill them.
    std::vector<float> interleaved;
    std::vector<double> scratch;
};
//
// The plain form (SimdTarget::Plain) filters each plane line after line as
// written above. The fast form gives the same floats: it filters every
// column of a plane at once, row after row (each column sees the same
// operations in the same order), filters a grey frame's plane once for its
// three identical colours, and fills `interleaved`.
void prepareKernelPlanes(ImageView source, Kernel kernel, KernelPlanes& planes);
void prepareKernelPlanes(DeepView source, Kernel kernel, KernelPlanes& planes);

// The rows of source positions of an output picture: fills xs and ys (one per
// column) for output row y.
using RowPositions = std::function<void(int y, double* xs, double* ys)>;

// Output pixel (x, y) of a picture of width x height: the planes sampled by
// their kernel at the position `positions` gives for it. Taps beyond the
// picture's edge mirror about the edge pixel. A position within half a pixel
// of the picture's pixel centres gives a fully covered pixel, each colour the
// weighted sum in double precision (rows of taps, then the rows), with
// `clampToNeighbours` held between the least and the largest of the four
// nearest samples (so that no kernel rings beyond what the picture holds
// there), rounded to the nearest and clamped to 0..65535; any other position
// gives a pixel of zeros (not covered). `out` is reshaped to the size with
// the reference point given. Rows are spread over `threads` threads, each
// pixel computed alone: the bytes never depend on their number.
//
// The plain form (SimdTarget::Plain) computes each colour of each pixel as
// written above. The fast forms give the same bytes from the interleaved
// planes: the three colours of a tap in the lanes of one AVX2 vector of
// doubles (avx2 and avx512), of two SSE2 vectors (sse2) or one after the
// other (scalar), each lane with the plain form's operations in its order,
// and the taps' indices mirrored only for a pixel whose taps reach beyond
// the picture's edge. Planes prepared by the plain form are sampled by it
// whatever the target.
//
// With `wanted` (a byte per output pixel, row-major), a pixel whose byte is
// 0 is not sampled and gets zeros, and a row without any wanted pixel asks
// `positions` nothing.
void sampleThroughPositions(const KernelPlanes& planes, const RowPositions& positions, int width, int height,
                            int originX, int originY, bool clampToNeighbours, int threads, DeepImage& out,
                            const std::uint8_t* wanted = nullptr);

// The 8-bit picture of a full-depth one sampled from a capture of `depth`
// bits, as the capture's 8-bit view is made: for 8 bits each sample v as
// (255 v + 32767) / 65535 (the nearest byte); above, the sample brought back
// to the nearest value of the capture's scale, v (2^depth - 1) / 65535
// rounded, keeps its 8 high bits. Coverage is 255 where
// it is 65535 and 0 elsewhere.
void narrowToBytes(DeepView deep, int depth, Image& out);

}  // namespace qv
