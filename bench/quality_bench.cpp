// The first pass of a run with Selection, per 640x480 frame: the sharpness
// measure alone, and reading the BMP file from disk, decoding and measuring
// it as the first pass does. Compare with the registration benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "quality/frame_quality.h"

namespace {

using namespace qv;

Image loadMoon() {
    std::vector<std::uint8_t> bytes;
    Image image;
    const std::string path = std::string(QUORVANEL_DATA) + "/moon-photo.bmp";
    if (readWholeFile(path, bytes) != FileRead::Ok || decodeBmp(bytes.data(), bytes.size(), image) != BmpStatus::Loaded)
        throw std::runtime_error("cannot read " + path);
    if (image.width < 640 || image.height < 480) throw std::runtime_error("the picture is smaller than 640x480");
    Image frame = makeImage(640, 480, 0, 0);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) std::copy_n(image.pixel(x, y), 4, frame.pixel(x, y));
    return frame;
}

void BM_FrameQuality(benchmark::State& state) {
    const Image frame = loadMoon();
    for (auto _ : state) benchmark::DoNotOptimize(measureFrameQuality(frame.view()));
}
BENCHMARK(BM_FrameQuality)->Unit(benchmark::kMillisecond);

void BM_FirstPassFrame(benchmark::State& state) {
    const std::string path = "quorvanel_bench_first_pass.bmp";
    if (!writeWholeFile(path, encodeBmp(loadMoon().view()))) throw std::runtime_error("cannot write " + path);
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        Image frame;
        readWholeFile(path, bytes);
        decodeBmp(bytes.data(), bytes.size(), frame);
        benchmark::DoNotOptimize(measureFrameQuality(frame.view()));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_FirstPassFrame)->Unit(benchmark::kMillisecond);

}  // namespace
