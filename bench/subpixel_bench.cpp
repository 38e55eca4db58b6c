// Cost of the subpixel stage per 640x480 frame: the refinement alone (no
// angle, and a turned frame), and the registered picture's resampling with a
// fractional shift beside the whole-pixel one it replaces. The refinement
// runs on one thread; the resampling spreads its rows over the cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "global/phase_correlation.h"
#include "global/registered_resample.h"
#include "global/subpixel.h"
#include "global/subpixel_text.h"
#include "image/bilinear.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"

namespace {

using namespace qv;

Image loadSaturn() {
    std::vector<std::uint8_t> bytes;
    Image image;
    const std::string path = std::string(QUORVANEL_DATA) + "/saturn.bmp";
    if (readWholeFile(path, bytes) != FileRead::Ok || decodeBmp(bytes.data(), bytes.size(), image) != BmpStatus::Loaded)
        throw std::runtime_error("cannot read " + path);
    image.originX = image.width / 2;
    image.originY = image.height / 2;
    return image;
}

// The picture's content turned by `degrees` about the centre and moved by a
// fraction of a pixel, sampled bilinearly.
Image makeFrame(const Image& picture, double dx, double dy, double degrees) {
    const double a = degrees * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    Image frame = makeImage(picture.width, picture.height, picture.width / 2, picture.height / 2);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const double px = x - frame.originX, py = y - frame.originY;
            const double sx = frame.originX + c * px + s * py - dx, sy = frame.originY - s * px + c * py - dy;
            sampleAt(picture.view(), static_cast<float>(sx), static_cast<float>(sy), frame.pixel(x, y));
            frame.pixel(x, y)[kCoverage] = 255;
        }
    return frame;
}

struct Frames {
    Image reference = loadSaturn();
    Image shifted = makeFrame(reference, 6.37, -4.52, 0.0);
    Image turned = makeFrame(reference, 6.37, -4.52, 1.4);
};

const Frames& frames() {
    static const Frames f;
    return f;
}

// Arg 0: unturned; 1: turned, the shift alone; 2: turned, the angle refined
// with the shift from a scan a degree off (as under an Angle line).
void BM_SubpixelRefine(benchmark::State& state) {
    const bool turned = state.range(0) >= 1;
    const bool withAngle = state.range(0) == 2;
    const Image& frame = turned ? frames().turned : frames().shifted;
    const float angle = static_cast<float>((turned ? 1.4 : 0.0) - (withAngle ? 1.0 : 0.0)) * 3.141592654f / 180.0f;
    // As a run refines its frames: the reference's part made once, the
    // frame's planes kept from one frame to the next.
    const SubpixelReference reference(frames().reference.view());
    SubpixelBuffers buffers;
    SubpixelShift shift;
    for (auto _ : state) {
        shift = refineGlobalShift(frame.view(), reference, angle, 6, -5, withAngle, SubpixelKernel::Active, &buffers);
        benchmark::DoNotOptimize(shift);
    }
    state.SetLabel(std::string(withAngle ? "turned 1.4 deg, angle from 0.4" : turned ? "turned 1.4 deg" : "unturned") +
                   ", 640x480, per frame, found " + hundredths(shift.deltaX) + " " + hundredths(shift.deltaY));
}
BENCHMARK(BM_SubpixelRefine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole-frame check of a frame that reached the one-pixel bound: phase
// correlation with the reference's spectrum made for the call (Arg 0) or
// once for every frame, with the frame's buffers kept (Arg 1).
void BM_PhaseCorrelate(benchmark::State& state) {
    const bool prepared = state.range(0) == 1;
    const PhaseReference reference(frames().reference.view());
    PhaseBuffers buffers;
    PhaseShift shift;
    for (auto _ : state) {
        shift = prepared ? phaseCorrelate(frames().shifted.view(), reference, 0.0f, &buffers)
                         : phaseCorrelate(frames().shifted.view(), frames().reference.view(), 0.0f);
        benchmark::DoNotOptimize(shift);
    }
    state.SetLabel(std::string(prepared ? "reference prepared once" : "reference made per frame") +
                   ", 640x480, found " + hundredths(shift.deltaX) + " " + hundredths(shift.deltaY));
}
BENCHMARK(BM_PhaseCorrelate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The registered picture: the whole-pixel shift copies rows, a fractional
// one interpolates every pixel, by the bilinear rule or (as Souspixel does)
// by cubic convolution.
void BM_RegisteredResample(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool fractional = kind > 0;
    const RegisteredSampling sampling = kind == 2 ? RegisteredSampling::Cubic : RegisteredSampling::Bilinear;
    for (auto _ : state) {
        Image out = resampleRegistered(frames().shifted.view(), 0.0f, fractional ? 6.37f : 6.0f,
                                       fractional ? -4.52f : -5.0f, sampling);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    const char* labels[] = {"640x480, whole-pixel shift", "640x480, fractional shift, bilinear",
                            "640x480, fractional shift, cubic"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(BM_RegisteredResample)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
