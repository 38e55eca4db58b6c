// Reading one 640x480 frame through the run's loader: from a 24-bit BMP file,
// and from the middle of a ten-frame SER video of each kind.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "app/frame_source.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "video/ser_writer.h"

namespace {

using namespace qv;

// Writes the benchmark inputs into a temporary folder: a 640x480 BMP and five ten-frame SER files
// built from saturn.bmp. The destructor deletes the folder again.
struct Files {
    std::string folder;
    Files() {
        // The process id keeps runs that happen at the same time out of each other's folders.
        folder = (std::filesystem::temp_directory_path() / ("quorvanel-read-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        std::vector<std::uint8_t> bytes;
        Image picture;
        const std::string source = std::string(QUORVANEL_DATA) + "/saturn.bmp";
        if (readWholeFile(source, bytes) != FileRead::Ok ||
            decodeBmp(bytes.data(), bytes.size(), picture) != BmpStatus::Loaded)
            throw std::runtime_error("cannot read " + source);
        Image frame = makeImage(640, 480, 0, 0);
        // Coordinates wrap with modulo, so a picture smaller than 640x480 is tiled; for example,
        // with a 500-wide picture, x = 600 takes column 100.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                std::copy_n(picture.pixel(x % picture.width, y % picture.height), 4, frame.pixel(x, y));
        writeWholeFile(path("frame.bmp"), encodeBmp(frame.view()));
        // Ten views of the same frame, so every frame in each SER file is alike.
        const std::vector<ImageView> frames(10, frame.view());
        // The file named mono16 is written at depth 12, and BM_ReadSerMono12 reads it.
        for (const auto& [name, colour, depth] :
             {std::tuple{"rgb8", SerColour::Rgb, 8}, std::tuple{"mono8", SerColour::Mono, 8},
              std::tuple{"rggb8", SerColour::BayerRggb, 8}, std::tuple{"rgb16", SerColour::Rgb, 16},
              std::tuple{"mono16", SerColour::Mono, 12}})
            writeWholeFile(path(std::string(name) + ".ser"), encodeSer(colour, depth, frames));
    }
    ~Files() {
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
};

// A function-local static builds the files on the first benchmark that asks for them. They are
// removed when the program exits.
const Files& files() {
    static const Files made;
    return made;
}

// Each iteration loads a fresh Image and throws if the loader returns nonzero.
void readFrames(benchmark::State& state, const std::string& name, int frame) {
    const std::string path = files().path(name);
    std::ostringstream out;
    std::istringstream in;
    Console console(out, in);
    for (auto _ : state) {
        Image image;
        if (loadPicture(console, image, path, frame) != 0) throw std::runtime_error("cannot read " + path);
        benchmark::DoNotOptimize(image.pixels.data());
        // Clearing the console text keeps it from growing across iterations.
        out.str("");
    }
}

void BM_ReadBmp(benchmark::State& state) { readFrames(state, "frame.bmp", 0); }
// The SER benchmarks read frame index 5 of the ten, and the BMP benchmark reads index 0.
void BM_ReadSerRgb8(benchmark::State& state) { readFrames(state, "rgb8.ser", 5); }
void BM_ReadSerMono8(benchmark::State& state) { readFrames(state, "mono8.ser", 5); }
void BM_ReadSerBayer8(benchmark::State& state) { readFrames(state, "rggb8.ser", 5); }
void BM_ReadSerRgb16(benchmark::State& state) { readFrames(state, "rgb16.ser", 5); }
void BM_ReadSerMono12(benchmark::State& state) { readFrames(state, "mono16.ser", 5); }

}  // namespace

BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSerRgb8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSerMono8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSerBayer8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSerRgb16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSerMono12)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
