/*
 * Prepares a picture for kernel resampling and then resamples it. prepareKernelPlanes copies the
 * three colours into float planes at 16-bit scale (bytes x 257, so 255 becomes 65535), and for the
 * B-spline kernel turns each plane into spline coefficients by filtering rows and then columns.
 * sampleThroughPositions works through the output rows in parallel: it asks `positions` for each
 * pixel's source point and weighs 2, 4 or 6 taps per axis around it. It uses a vector row routine
 * when the fast preparation has filled `interleaved` and an instruction set is active, and a plain
 * loop otherwise. narrowToBytes turns the 16-bit result back into bytes.
 */
#include "image/kernel_sampling.h"

#include <algorithm>
#include <cmath>

#include "cpu/parallel_for.h"
#include "cpu/simd_target.h"
#include "image/kernel_taps.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
// Marks that the SSE2 row is compiled; without it, kernel_rows_sse2::sampleRow forwards to the
// scalar row.
#define QUORVANEL_KERNEL_ROWS_SSE2 1
#endif

namespace qv {
namespace {

using namespace kernel_taps;

// The cubic B-spline coefficients of a line of n values read and written with
// stride `step`, in place: gain 6, then the causal and the anticausal
// recursive filters with the pole z = sqrt(3) - 2 and mirrored ends.
void bsplineLine(double* line, int n) {
    // A line of fewer than two values is left as it is, without the gain of 6.
    if (n < 2) return;
    const double z = std::sqrt(3.0) - 2.0;
    for (int k = 0; k < n; ++k) line[k] *= 6.0;
    // The causal filter starts from the mirrored line summed until z^k is negligible.
    const int horizon = std::min(n, 30);  // |z|^30 < 1e-17
    // Causal start: the sum of z^k x line[k]. A constant line of v becomes 6v here and ends with
    // coefficients of about v, which the spline's 1/6, 4/6, 1/6 weights turn back into v.
    double sum = line[0];
    double power = z;
    for (int k = 1; k < horizon; ++k, power *= z) sum += power * line[k];
    line[0] = sum;
    for (int k = 1; k < n; ++k) line[k] += z * line[k - 1];
    // Anticausal start for a mirrored end, built from the last two causal values.
    line[n - 1] = z / (z * z - 1.0) * (line[n - 1] + z * line[n - 2]);
    // Each coefficient needs the one after it, so this runs backwards and must follow the causal
    // pass.
    for (int k = n - 2; k >= 0; --k) line[k] = z * (line[k + 1] - line[k]);
}

// bsplineLine down every column of a w x h plane of doubles at once, in
// place: row after row, each column with the operations of bsplineLine in
// their order.
void bsplineColumns(double* plane, int w, int h) {
    // Works row by row over whole rows, so every column gets the same operations as bsplineLine in
    // the same order.
    if (h < 2) return;
    const double z = std::sqrt(3.0) - 2.0;
    const std::size_t width = static_cast<std::size_t>(w);
    auto row = [&](int y) { return plane + static_cast<std::size_t>(y) * width; };
    for (std::size_t i = 0; i < width * static_cast<std::size_t>(h); ++i) plane[i] *= 6.0;
    const int horizon = std::min(h, 30);
    double* first = row(0);
    double power = z;
    for (int k = 1; k < horizon; ++k, power *= z) {
        const double* line = row(k);
        for (std::size_t x = 0; x < width; ++x) first[x] += power * line[x];
    }
    for (int k = 1; k < h; ++k) {
        double* line = row(k);
        const double* above = row(k - 1);
        // Row k needs row k-1 already filtered, so the rows go in increasing order.
        for (std::size_t x = 0; x < width; ++x) line[x] += z * above[x];
    }
    const double gain = z / (z * z - 1.0);
    double* last = row(h - 1);
    const double* beforeLast = row(h - 2);
    for (std::size_t x = 0; x < width; ++x) last[x] = gain * (last[x] + z * beforeLast[x]);
    for (int k = h - 2; k >= 0; --k) {
        double* line = row(k);
        const double* below = row(k + 1);
        // Row k needs row k+1 already final, so the rows go in decreasing order.
        for (std::size_t x = 0; x < width; ++x) line[x] = z * (below[x] - line[x]);
    }
}

// `to` (width columns of height) is `from` (height rows of width) turned
// over its diagonal, in tiles that stay in the cache.
template <typename From>
void turnOver(const From* from, std::size_t width, std::size_t height, double* to) {
    // Element (y, x) of `from` goes to (x, y) of `to`.
    constexpr std::size_t kTile = 32;
    for (std::size_t y0 = 0; y0 < height; y0 += kTile)
        for (std::size_t x0 = 0; x0 < width; x0 += kTile) {
            const std::size_t y1 = std::min(height, y0 + kTile), x1 = std::min(width, x0 + kTile);
            for (std::size_t y = y0; y < y1; ++y)
                for (std::size_t x = x0; x < x1; ++x) to[x * height + y] = from[y * width + x];
        }
}

// Blue, green and red (bytes 0..2 of each pixel) are each scaled into a plane of floats; coverage
// is not copied.
template <typename View>
void copyPlanes(View source, double scale, KernelPlanes& planes) {
    const std::size_t count = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& plane = planes.samples[c];
        plane.resize(count);
        for (int y = 0; y < source.height; ++y) {
            const auto* p = source.pixel(0, y);
            float* row = plane.data() + static_cast<std::size_t>(y) * source.width;
            for (int x = 0; x < source.width; ++x) row[x] = static_cast<float>(p[4 * x + c] * scale);
        }
    }
}

// The plain form: each plane, line after line, as the definition reads.
template <typename View>
void preparePlanesPlain(View source, Kernel kernel, double scale, KernelPlanes& planes) {
    // Interleaved is cleared here, which sends sampleThroughPositions to its plain loop.
    planes.width = source.width;
    planes.height = source.height;
    planes.kernel = kernel;
    planes.interleaved.clear();
    const std::size_t count = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    copyPlanes(source, scale, planes);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float>& plane = planes.samples[c];
        if (kernel != Kernel::BSpline) {
            planes.coefficients[c].clear();
            continue;
        }
        std::vector<float>& out = planes.coefficients[c];
        out.resize(count);
        const int w = source.width, h = source.height;
        std::vector<double> line(static_cast<std::size_t>(std::max(w, h)));
        // The row pass is kept in doubles, and the values are rounded to float only after the
        // column pass.
        std::vector<double> rows(count);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) line[x] = plane[static_cast<std::size_t>(y) * w + x];
            bsplineLine(line.data(), w);
            for (int x = 0; x < w; ++x) rows[static_cast<std::size_t>(y) * w + x] = line[x];
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) line[y] = rows[static_cast<std::size_t>(y) * w + x];
            bsplineLine(line.data(), h);
            for (int y = 0; y < h; ++y) out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(line[y]);
        }
    }
}

// The fast form: the same floats, the columns filtered together, a grey
// frame's one plane filtered once, the working plane kept, and the planes
// interleaved.
template <typename View>
void preparePlanesFast(View source, Kernel kernel, double scale, KernelPlanes& planes) {
    // Works through the same steps as the plain form, but in another layout and order of loops.
    planes.width = source.width;
    planes.height = source.height;
    planes.kernel = kernel;
    const int w = source.width, h = source.height;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    copyPlanes(source, scale, planes);
    if (kernel == Kernel::BSpline) {
        // Whole planes are compared, so a grey frame is filtered once and its coefficients are
        // copied to the other two colours.
        const bool grey = planes.samples[1] == planes.samples[0] && planes.samples[2] == planes.samples[0];
        // The rows are filtered as the columns of the plane turned over.
        std::vector<double>& work = planes.scratch;
        // The first half holds the result and the second half holds the turned plane.
        work.resize(2 * count);
        double* turned = work.data() + count;
        const std::size_t width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(h);
        for (int c = 0; c < 3; ++c) {
            std::vector<float>& out = planes.coefficients[c];
            if (grey && c > 0) {
                out = planes.coefficients[0];
                continue;
            }
            const std::vector<float>& plane = planes.samples[c];
            out.resize(count);
            turnOver(plane.data(), width, height, turned);
            // The turned plane has h columns and w rows, so filtering its columns filters the
            // original rows.
            bsplineColumns(turned, h, w);
            // Turned back into the first half of work, whose columns are then filtered.
            turnOver(turned, height, width, work.data());
            bsplineColumns(work.data(), w, h);
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(work[i]);
        }
    } else {
        for (int c = 0; c < 3; ++c) planes.coefficients[c].clear();
    }
    // Four floats per pixel with a zero fourth lane, so one 16-byte load reads a pixel's three
    // colours without passing its own four floats.
    planes.interleaved.resize(4 * count);
    const float* taps[3] = {planes.taps(0).data(), planes.taps(1).data(), planes.taps(2).data()};
    float* out = planes.interleaved.data();
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = taps[0][i];
        out[1] = taps[1][i];
        out[2] = taps[2][i];
        out[3] = 0.0f;
    }
}

template <typename View>
void preparePlanes(View source, Kernel kernel, double scale, KernelPlanes& planes) {
    // fastKernels() chooses the preparation, and the choice decides whether `interleaved` is
    // filled.
    if (fastKernels())
        preparePlanesFast(source, kernel, scale, planes);
    else
        preparePlanesPlain(source, kernel, scale, planes);
}

}  // namespace

void prepareKernelPlanes(ImageView source, Kernel kernel, KernelPlanes& planes) {
    // 257 maps byte 255 to 65535, so both kinds of picture share one 16-bit scale.
    preparePlanes(source, kernel, 257.0, planes);
}

void prepareKernelPlanes(DeepView source, Kernel kernel, KernelPlanes& planes) {
    preparePlanes(source, kernel, 1.0, planes);
}

void sampleThroughPositions(const KernelPlanes& planes, const RowPositions& positions, int width, int height,
                            int originX, int originY, bool clampToNeighbours, int threads, DeepImage& out,
                            const std::uint8_t* wanted) {
    const int depth = out.depth;
    reshapeDeepImage(out, width, height, originX, originY);
    // A depth already set is kept, and zero becomes 16. The picture is resized before the size
    // check, so an empty size gives an empty picture.
    out.depth = depth == 0 ? 16 : depth;
    if (width <= 0 || height <= 0) return;
    const int w = planes.width, h = planes.height;
    const SimdTarget target = activeSimdTarget();
    // The vector rows run only when the planes were interleaved for exactly this size; otherwise
    // the plain loop below is used.
    const bool fast = target != SimdTarget::Plain &&
                      planes.interleaved.size() == 4 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    parallelFor(height, threads, [&](int y) {
        std::uint16_t* o = out.pixel(0, y);
        const std::uint8_t* want = wanted ? wanted + static_cast<std::size_t>(y) * width : nullptr;
        // A row with nothing wanted is zeroed without calling `positions`.
        if (want && std::all_of(want, want + width, [](std::uint8_t byte) { return byte == 0; })) {
            std::fill(o, o + 4 * static_cast<std::size_t>(width), std::uint16_t{0});
            return;
        }
        std::vector<double> xs(static_cast<std::size_t>(width)), ys(static_cast<std::size_t>(width));
        positions(y, xs.data(), ys.data());
        if (fast) {
            switch (target) {
                // Both wider targets use the AVX2 row; any other target that is not Plain uses the
                // scalar row.
                case SimdTarget::Avx2:
                case SimdTarget::Avx512:
                    kernel_rows_avx2::sampleRow(planes, xs.data(), ys.data(), width, clampToNeighbours, want, o);
                    return;
                case SimdTarget::Sse2:
                    kernel_rows_sse2::sampleRow(planes, xs.data(), ys.data(), width, clampToNeighbours, want, o);
                    return;
                default:
                    kernel_rows_scalar::sampleRow(planes, xs.data(), ys.data(), width, clampToNeighbours, want, o);
                    return;
            }
        }
        for (int x = 0; x < width; ++x, o += 4) {
            const double px = xs[static_cast<std::size_t>(x)], py = ys[static_cast<std::size_t>(x)];
            // A point counts as inside when its nearest pixel exists: px in [-0.5, w - 0.5).
            // Outside points, unwanted points and not-a-number all get four zeros, which is
            // coverage 0.
            if ((want && !want[x]) || !(px >= -0.5 && px < w - 0.5 && py >= -0.5 && py < h - 0.5)) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            const double fx = std::floor(px), fy = std::floor(py);
            const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
            double wx[6], wy[6];
            const int taps = kernelTaps(planes.kernel, px - fx, wx);
            kernelTaps(planes.kernel, py - fy, wy);
            int columns[6], rows[6];
            for (int k = 0; k < taps; ++k) {
                // These are the same indices as in the fast row, each passed through mirrored.
                columns[k] = mirrored(gx + firstTap(taps) + k, w);
                rows[k] = mirrored(gy + firstTap(taps) + k, h);
            }
            for (int c = 0; c < 3; ++c) {
                const float* plane = planes.taps(c).data();
                double sum = 0.0;
                for (int j = 0; j < taps; ++j) {
                    const float* row = plane + static_cast<std::size_t>(rows[j]) * w;
                    double rowSum = 0.0;
                    // Columns are summed first and then weighted by row, both from 0.0 and in
                    // index order, which is the order weighPixel keeps.
                    for (int i = 0; i < taps; ++i) rowSum += wx[i] * row[columns[i]];
                    sum += wy[j] * rowSum;
                }
                // Holds the result between the lowest and highest of the four source samples
                // around the point: neighbours 100, 120, 110 and 130 turn a sum of 135 into 130.
                if (clampToNeighbours) {
                    const float* s = planes.samples[c].data();
                    const int x0 = mirrored(gx, w), x1 = mirrored(gx + 1, w);
                    const int y0 = mirrored(gy, h), y1 = mirrored(gy + 1, h);
                    const double a = s[static_cast<std::size_t>(y0) * w + x0], b = s[static_cast<std::size_t>(y0) * w + x1];
                    const double d = s[static_cast<std::size_t>(y1) * w + x0], e = s[static_cast<std::size_t>(y1) * w + x1];
                    sum = std::min(std::max(sum, std::min(std::min(a, b), std::min(d, e))),
                                   std::max(std::max(a, b), std::max(d, e)));
                }
                // Rounded half up and kept in 0..65535: -3.2 gives 0, and 65535.6 rounds to 65536
                // and is held at 65535.
                const double rounded = std::floor(sum + 0.5);
                o[c] = static_cast<std::uint16_t>(std::min(std::max(rounded, 0.0), 65535.0));
            }
            o[3] = kDeepFull;
        }
    });
}

void narrowToBytes(DeepView deep, int depth, Image& out) {
    reshapeImage(out, deep.width, deep.height, deep.originX, deep.originY);
    // Above 8 bits, a value is scaled to `depth` bits and its top 8 bits are kept: at depth 12,
    // 65535 becomes 4095, then 255.
    const double scale = depth > 8 ? ((std::uint32_t{1} << depth) - 1) / 65535.0 : 0.0;
    for (int y = 0; y < deep.height; ++y) {
        const std::uint16_t* p = deep.pixel(0, y);
        std::uint8_t* o = out.pixel(0, y);
        for (int x = 0; x < deep.width; ++x, p += 4, o += 4) {
            for (int c = 0; c < 3; ++c)
                o[c] = depth > 8 ? static_cast<std::uint8_t>(static_cast<unsigned>(std::lround(p[c] * scale)) >> (depth - 8))
                                 : static_cast<std::uint8_t>((255u * p[c] + 32767u) / 65535u);
            // Coverage is 255 only for a fully covered value and 0 for anything less.
            o[3] = p[3] == kDeepFull ? 255 : 0;
        }
    }
}

}  // namespace qv

namespace qv {
namespace kernel_rows_scalar {
namespace {

// Reads colour c of each tap through the interleaved offsets: rows[j] is y x w x 4 and columns[i]
// is x x 4.
template <int taps>
inline void weighPixel(const float* interleaved, const std::ptrdiff_t* rows, const std::ptrdiff_t* columns,
                       const double* wx, const double* wy, double* sums) {
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const float* row = interleaved + rows[j] + c;
            double rowSum = 0.0;
            for (int i = 0; i < taps; ++i) rowSum += wx[i] * row[columns[i]];
            sum += wy[j] * rowSum;
        }
        sums[c] = sum;
    }
}

}  // namespace
}  // namespace kernel_rows_scalar
}  // namespace qv

#define KERNEL_ROWS_NAMESPACE kernel_rows_scalar
#define KERNEL_ROWS_TARGET
#include "image/kernel_rows_body.h"
#undef KERNEL_ROWS_NAMESPACE
#undef KERNEL_ROWS_TARGET

#ifdef QUORVANEL_KERNEL_ROWS_SSE2

namespace qv {
namespace kernel_rows_sse2 {
namespace {

// Colours 0, 1 in one vector and 2 (with the zero lane) in another.
template <int taps>
inline void weighPixel(const float* interleaved, const std::ptrdiff_t* rows, const std::ptrdiff_t* columns,
                       const double* wx, const double* wy, double* sums) {
    // low holds colours 0 and 1, high holds colour 2 and the zero lane, so sums[3] receives 0.
    // Each lane adds in the same order as the scalar form.
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    for (int j = 0; j < taps; ++j) {
        const float* row = interleaved + rows[j];
        __m128d rowLow = _mm_setzero_pd(), rowHigh = _mm_setzero_pd();
        for (int i = 0; i < taps; ++i) {
            const __m128 tap = _mm_loadu_ps(row + columns[i]);
            const __m128d weight = _mm_set1_pd(wx[i]);
            rowLow = _mm_add_pd(rowLow, _mm_mul_pd(weight, _mm_cvtps_pd(tap)));
            rowHigh = _mm_add_pd(rowHigh, _mm_mul_pd(weight, _mm_cvtps_pd(_mm_movehl_ps(tap, tap))));
        }
        const __m128d weight = _mm_set1_pd(wy[j]);
        low = _mm_add_pd(low, _mm_mul_pd(weight, rowLow));
        high = _mm_add_pd(high, _mm_mul_pd(weight, rowHigh));
    }
    _mm_storeu_pd(sums, low);
    _mm_storeu_pd(sums + 2, high);
}

}  // namespace
}  // namespace kernel_rows_sse2
}  // namespace qv

#define KERNEL_ROWS_NAMESPACE kernel_rows_sse2
#define KERNEL_ROWS_TARGET
#include "image/kernel_rows_body.h"
#undef KERNEL_ROWS_NAMESPACE
#undef KERNEL_ROWS_TARGET

#else

namespace qv::kernel_rows_sse2 {
// Keeps the SSE2 dispatch linkable when SSE2 is not compiled, giving the scalar row's results.
void sampleRow(const KernelPlanes& planes, const double* xs, const double* ys, int count, bool clampToNeighbours,
               const std::uint8_t* wanted, std::uint16_t* out) {
    kernel_rows_scalar::sampleRow(planes, xs, ys, count, clampToNeighbours, wanted, out);
}
}  // namespace qv::kernel_rows_sse2

#endif
