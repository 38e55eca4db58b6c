// Fixed workloads on 640x480 frames made from the real pictures in data/:
// the global searches, the block stage, stacking, and the shift scan in its
// plain and fast forms on the same inputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "app/frame_job.h"
#include "bench_scenes.h"
#include "blocks/block_shifts.h"
#include "global/global_result.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "match/resample.h"
#include "match/shift_scan.h"
#include "stack/composite.h"
#include "stack/composite16.h"

namespace {

using namespace qv;

using bench::loadPicture;

// The whole picture's content turned by `degrees` about the centre and moved
// by (dx, dy), with a smooth local displacement of up to `seeing` pixels.
Image makeFrame(const Image& picture, double dx, double dy, double degrees, double seeing = 0.0) {
    return bench::makeFrame(picture, dx, dy, degrees, seeing, picture.width, picture.height);
}

struct Scene {
    Image reference;
    Image shifted;
    Image turned;
    Image seeing;
    Scene() {
        const Image saturn = loadPicture("saturn.bmp");
        reference = makeFrame(saturn, 0, 0, 0);
        shifted = makeFrame(saturn, 13, -21, 0);
        turned = makeFrame(saturn, 6, -4, 1.4);
        const Image moon = loadPicture("moon-photo.bmp");
        seeing = makeFrame(moon, 0, 0, 0, 2.5);
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

using bench::Quiet;

// One frame through the stage interface of the run, with buffers reused
// from frame to frame as the run does.
void registerRepeatedly(benchmark::State& state, const RunSettings& settings, const Image& reference,
                        const Image& frame) {
    const PreparedReference prepared = prepareReference(settings, reference);
    FrameBuffers buffers;
    FrameResult result;
    for (auto _ : state) {
        Quiet quiet;
        copyImageInto(frame.view(), buffers.source);
        registerFrame(quiet.console, settings, prepared, buffers, result);
        benchmark::DoNotOptimize(result.registered->pixels.data());
    }
}

void BM_TranslationSearch(benchmark::State& state) {
    RunSettings run;
    GlobalSearchSettings& settings = run.global;
    settings.translationMinX = settings.translationMinY = -32;
    settings.translationMaxX = settings.translationMaxY = 32;
    registerRepeatedly(state, run, scene().reference, scene().shifted);
    state.SetLabel("640x480, range +-32, per frame");
}
BENCHMARK(BM_TranslationSearch)->Unit(benchmark::kMillisecond);

void BM_RotationSearch(benchmark::State& state) {
    RunSettings run;
    GlobalSearchSettings& settings = run.global;
    settings.translationMinX = settings.translationMinY = -10;
    settings.translationMaxX = settings.translationMaxY = 10;
    settings.angleMin = static_cast<float>(-3.0 * 3.141592654 / 180.0);
    settings.angleMax = static_cast<float>(3.0 * 3.141592654 / 180.0);
    settings.angleResolution = static_cast<float>(0.1 * 3.141592654 / 180.0);
    registerRepeatedly(state, run, scene().reference, scene().turned);
    state.SetLabel("640x480, -3..3 deg, resolution 0.1, range +-10, per frame");
}
BENCHMARK(BM_RotationSearch)->Unit(benchmark::kMillisecond);

void BM_BlockStage(benchmark::State& state) {
    BlockSettings settings;
    settings.blockGridWidth = 32;
    settings.blockSearchHalfWidth = 12;
    settings.blockShiftMinX = settings.blockShiftMinY = -3;
    settings.blockShiftMaxX = settings.blockShiftMaxY = 3;
    settings.blockShiftStep = state.range(0) == 1 ? 1.0f : 0.5f;
    const Image reference = makeFrame(loadPicture("moon-photo.bmp"), 0, 0, 0);
    const Image referenceGradient = referenceGradientPlanes(reference.view());
    BlockBuffers buffers;
    for (auto _ : state) {
        Quiet quiet;
        warpByBlocks(quiet.console, settings, scene().seeing.view(), referenceGradient.view(), buffers);
        benchmark::DoNotOptimize(buffers.warped.pixels.data());
    }
    state.SetLabel(state.range(0) == 1 ? "640x480, grid 32, half-width 12, shift 3, step 1"
                                       : "640x480, grid 32, half-width 12, shift 3, step 0.5");
}
BENCHMARK(BM_BlockStage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// First argument 0: the 8-bit composite; 1: the 16-bit composite of an
// 8-bit frame; 2: the 16-bit composite of the frame's full-depth picture.
// Second: the bytes a sum is kept in (a run takes the narrowest its number
// of jobs allows). The count of pictures added is reset each time, so the
// sums keep their width (their values wrap, which the timing ignores).
void BM_Stacking(benchmark::State& state) {
    const int sumBytes = static_cast<int>(state.range(1));
    CompositeAccumulator sums = makeCompositeAccumulatorOfWidth(640, 480, sumBytes);
    Composite16Accumulator sums16 = makeComposite16AccumulatorOfWidth(640, 480, sumBytes);
    const Image& frame = scene().turned;
    DeepImage deep;
    reshapeDeepImage(deep, frame.width, frame.height, frame.originX, frame.originY);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) deep.samples[i] = static_cast<std::uint16_t>(frame.pixels[i] * 257);
    for (auto _ : state) {
        sums.picturesAdded = 0;
        sums16.picturesAdded = 0;
        if (state.range(0) == 0)
            accumulateComposite(sums, scene().reference.view(), frame.view());
        else if (state.range(0) == 1)
            accumulateComposite16(sums16, scene().reference.view(), frame.view());
        else
            accumulateComposite16(sums16, scene().reference.view(), deep.view());
        benchmark::ClobberMemory();
    }
    const char* const labels[] = {"640x480, per frame", "640x480, per frame, 16-bit composite of 8-bit frames",
                                  "640x480, per frame, 16-bit composite of full-depth frames"};
    state.SetLabel(std::string(labels[state.range(0)]) + ", " + std::to_string(8 * sumBytes) + "-bit sums");
}
BENCHMARK(BM_Stacking)
    ->Args({0, 4})
    ->Args({0, 3})
    ->Args({0, 2})
    ->Args({1, 8})
    ->Args({1, 4})
    ->Args({1, 3})
    ->Args({2, 8})
    ->Args({2, 4})
    ->Args({2, 3})
    ->Unit(benchmark::kMicrosecond);

// The shift scan on the fine-search workload (the central sixth of a frame
// against the reference, 21 x 21 shifts), plain and fast on the same inputs.
template <bool Fast>
void BM_ShiftScan(benchmark::State& state) {
    const Image window = sampleRotated(scene().shifted.view(), 640 / 6, 480 / 6, 0.0f);
    const ShiftRange range{3, 23, -31, -11, 1, 1};
    for (auto _ : state) {
        ScanBest best{1e24f, 0, 0};
        if (Fast)
            scanShifts(window.view(), scene().reference.view(), range, best);
        else
            scanShiftsPlain(window.view(), scene().reference.view(), range, best);
        benchmark::DoNotOptimize(best);
    }
    state.SetLabel("106x80 window, 21x21 shifts");
}
BENCHMARK_TEMPLATE(BM_ShiftScan, false)->Name("BM_ShiftScan/plain")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShiftScan, true)->Name("BM_ShiftScan/fast")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
