#include "fuzz_entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/frame_job.h"
#include "app/run_driver.h"
#include "app/frame_source.h"
#include "app/run_settings.h"
#include "app/script_reader.h"
#include "app/run_plan.h"
#include "app/settings_check.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "global/global_result.h"
#include "global/subpixel.h"
#include "image/bmp.h"
#include "image/fits_reader.h"
#include "image/png.h"
#include "image/tiff_reader.h"
#include "image/file_output.h"
#include "stack/composite.h"
#include "stack/fits_writer.h"

namespace qv::fuzz {
namespace {

// A file of this process for the bytes under test, in memory where possible.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/quorvanel-fuzz-" + std::to_string(getpid());
    }();
    return path;
}

void writeScratch(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchPath();
    // Removed at a normal exit (registered after the path was made, so run
    // before it is destroyed); scripts/fuzz.sh removes it after a crash.
    static const bool removedAtExit = std::atexit([] { std::remove(scratchPath().c_str()); }) == 0;
    (void)removedAtExit;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// Reads little pieces of the input in turn; zeros once it runs out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int small(int low, int high) { return low + byte() % (high - low + 1); }
    int wide() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return static_cast<int>(value);
    }
    // Mostly small values, now and then any int: every range is reached
    // without making most inputs refused or slow.
    int anyInt(int low, int high) { return byte() % 4 == 0 ? wide() : small(low, high); }
    // Any float bit pattern (infinities, NaN, denormals) one time in four.
    float anyFloat(float small) {
        if (byte() % 4 != 0) return small;
        const std::uint32_t bits = static_cast<std::uint32_t>(wide());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A console that keeps its output and has no input.
struct QuietConsole {
    std::ostringstream out;
    std::istringstream in;
    Console console{out, in};
};

// A picture of up to 300 pixels on a side and about 1024 pixels in all, so
// that the searches on it stay within the fuzzer's time limit.
Image picture(Bytes& bytes) {
    const int width = bytes.small(1, 255) + bytes.small(0, 45);
    const int height = bytes.small(1, std::max(1, std::min(300, 1024 / width)));
    Image image = makeImage(width, height, 0, 0);
    for (std::uint8_t& b : image.pixels) b = bytes.byte();
    return image;
}

// A folder of this process holding two tiny pictures, a.bmp and b.bmp, for
// the script target's jobs; everything else in it is removed after each run.
const std::string& jobFolder() {
    static const std::string folder = [] {
        const std::string path = scratchPath() + "-jobs";
        std::filesystem::create_directories(path);
        Image a = makeImage(12, 10, 0, 0);
        Image b = makeImage(12, 10, 0, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                for (int c = 0; c < 4; ++c) {
                    a.pixel(x, y)[c] = static_cast<std::uint8_t>(c == 3 ? 255 : 17 * x + 23 * y + 5 * c);
                    b.pixel(x, y)[c] = static_cast<std::uint8_t>(c == 3 ? 255 : 17 * x + 23 * y + 40 + 5 * c);
                }
        writeWholeFile(path + "/a.bmp", encodeBmp(a.view()));
        writeWholeFile(path + "/b.bmp", encodeBmp(b.view()));
        std::atexit([] { std::filesystem::remove_all(scratchPath() + "-jobs"); });
        return path;
    }();
    return folder;
}

// A name inside the job folder: no folder part, no leading dot, short.
bool plainName(const std::string& name) {
    return !name.empty() && name.size() < 40 && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Whether a whole run of these settings stays in the job folder and is small.
bool runnable(const RunSettings& settings) {
    if (settings.jobs.size() > 3 || !settings.referencePath || !plainName(*settings.referencePath)) return false;
    if (settings.outputs.compositePath && !plainName(*settings.outputs.compositePath)) return false;
    for (const ImageJob& job : settings.jobs)
        if (!plainName(job.sourcePath) || !plainName(job.resultPath)) return false;
    return true;
}

void runInJobFolder(const std::string& script) {
    const std::string folder = jobFolder();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        std::FILE* file = std::fopen("script.txt", "wb");
        if (file) {
            std::fwrite(script.data(), 1, script.size(), file);
            std::fclose(file);
        }
        QuietConsole quiet;
        runQuorvanel(quiet.console, {"script.txt"});
    }
    std::filesystem::current_path(previous);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "a.bmp" && name != "b.bmp") std::filesystem::remove_all(entry.path());
    }
}

}  // namespace

void bmpReader(const std::uint8_t* data, std::size_t size) {
    writeScratch(data, size);
    QuietConsole quiet;
    Image image;
    try {
        loadPicture(quiet.console, image, scratchPath(), 0);
    } catch (const RunStopped&) {
    }
}

// Frames 1, 2 and one the last byte chooses of a video holding the bytes.
void videoReader(const std::uint8_t* data, std::size_t size, VideoKind video) {
    writeScratch(data, size);
    const int chosen = size > 0 ? data[size - 1] % 8 - 1 : 0;
    for (int frame : {1, 2, chosen}) {
        QuietConsole quiet;
        Image image;
        try {
            loadPicture(quiet.console, image, scratchPath(), frame == 0 ? 1 : frame, nullptr, video);
        } catch (const RunStopped&) {
        }
    }
}

void serReader(const std::uint8_t* data, std::size_t size) { videoReader(data, size, VideoKind::Ser); }

void aviReader(const std::uint8_t* data, std::size_t size) { videoReader(data, size, VideoKind::Avi); }

void frameFiles(const std::uint8_t* data, std::size_t size) {
    Image image;
    DeepImage deep;
    decodePng(data, size, image, &deep);
    decodeTiff(data, size, image, &deep);
    decodeFits(data, size, image, &deep);
    writeScratch(data, size);
    QuietConsole quiet;
    try {
        loadPicture(quiet.console, image, scratchPath(), 0, nullptr, VideoKind::Ser, &deep);
    } catch (const RunStopped&) {
    }
}

void scriptReader(const std::uint8_t* data, std::size_t size) {
    writeScratch(data, size);
    QuietConsole quiet;
    RunSettings settings;
    settings.scriptPath = scratchPath();
    try {
        readScript(quiet.console, settings);
        enforcePlan(quiet.console, planRun(settings));
    } catch (const RunStopped&) {
        return;
    }
    // A script whose files all lie in the job folder runs whole on tiny pictures.
    if (runnable(settings)) runInJobFolder(std::string(reinterpret_cast<const char*>(data), size));
}

void registration(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    Image reference = picture(bytes);
    Image current = picture(bytes);
    RunSettings settings;
    settings.referenceX0 = bytes.anyInt(-30, 30);
    settings.referenceY0 = bytes.anyInt(-30, 30);
    settings.referenceX0Given = settings.referenceY0Given = true;
    ImageJob job;
    job.x0 = bytes.anyInt(-30, 30);
    job.y0 = bytes.anyInt(-30, 30);
    job.x0Given = job.y0Given = true;
    settings.jobs.push_back(job);
    GlobalSearchSettings& global = settings.global;
    const int range = bytes.anyInt(-12, 12);
    const int extra = bytes.small(-3, 3);
    global.translationMinX = global.translationMinY = range == -2147483647 - 1 ? 2147483647 : -range;
    global.translationMaxX = global.translationMaxY =
        range > 2147483647 - 3 || range < -2147483647 + 2 ? range : range + extra;
    global.translationStep = bytes.anyInt(-1, 4);
    global.angleMin = bytes.anyFloat(static_cast<float>(bytes.small(-40, 40)) / 10.0f * 0.0174533f);
    global.angleMax = bytes.anyFloat(static_cast<float>(bytes.small(-40, 40)) / 10.0f * 0.0174533f);
    global.angleResolution = bytes.anyFloat(static_cast<float>(bytes.small(-1, 30)) / 20.0f * 0.0174533f);
    global.translationDivisor = std::max(1, bytes.anyInt(1, 8));  // the reader raises anything below 1 to 1
    BlockSettings& blocks = settings.blocks;
    blocks.blockGridWidth = bytes.anyInt(-1, 9);
    blocks.blockSearchHalfWidth = bytes.anyInt(-1, 5);
    const int b = bytes.anyInt(-1, 3);
    blocks.blockShiftMinX = blocks.blockShiftMinY = b == -2147483647 - 1 ? 2147483647 : -b;
    blocks.blockShiftMaxX = blocks.blockShiftMaxY = b;
    blocks.blockShiftStep = bytes.anyFloat(static_cast<float>(bytes.small(-1, 8)) / 4.0f);

    Image second = picture(bytes);
    global.subpixel = bytes.small(0, 1) == 1;  // read last, so older inputs keep their meaning

    QuietConsole quiet;
    Console& console = quiet.console;
    try {
        // The run's own checks, in its order: settings, then each picture once loaded.
        if (findSettingsProblem(settings) != SettingsProblem::None) return;
        // Fractional block steps cost a resampled window per shift: keep one
        // block within the time limit (the checks allow 4096 x 4096 shifts).
        if (blocks.blockGridWidth > 0 && blocks.blockShiftStep != std::trunc(blocks.blockShiftStep) &&
            floatLoopCount(static_cast<float>(blocks.blockShiftMinX), static_cast<float>(blocks.blockShiftMaxX),
                           blocks.blockShiftStep, 64) > 64)
            return;
        reference.originX = settings.referenceX0;
        reference.originY = settings.referenceY0;
        checkLoadedPicture(console, settings, reference);
        current.originX = job.x0;
        current.originY = job.y0;
        checkLoadedPicture(console, settings, current);
        second.originX = job.x0;
        second.originY = job.y0;
        checkLoadedPicture(console, settings, second);
        const PreparedReference prepared = prepareReference(settings, reference);
        FrameBuffers buffers;
        FrameResult result;
        buffers.source = std::move(current);
        registerFrame(console, settings, prepared, buffers, result);
        CompositeAccumulator sums = makeCompositeAccumulator(reference.width, reference.height);
        accumulateComposite(sums, reference.view(), result.registered->view());
        encodeFitsPlane(sums, 1, 1);
        encodeBmpInto(result.registered->view(), buffers.encoded);

        // The forms of the subpixel refinement give the same bits.
        if (global.subpixel && result.searched) {
            const GlobalResult& g = result.global;
            const SubpixelShift plain = refineSubpixel(second.view(), reference.view(), g.angle, g.deltaX, g.deltaY,
                                                       SubpixelKernel::Plain);
            for (const SubpixelKernel kernel : {SubpixelKernel::RowWise, SubpixelKernel::Lanes}) {
                const SubpixelShift other = refineSubpixel(second.view(), reference.view(), g.angle, g.deltaX,
                                                           g.deltaY, kernel);
                if (std::memcmp(&plain.deltaX, &other.deltaX, sizeof plain.deltaX) != 0 ||
                    std::memcmp(&plain.deltaY, &other.deltaY, sizeof plain.deltaY) != 0 ||
                    plain.refined != other.refined)
                    std::abort();
            }
        }

        // The buffers of a frame are reused by the next one, of another size:
        // what it gives must not depend on what they held.
        FrameBuffers fresh;
        FrameResult freshResult;
        copyImageInto(second.view(), fresh.source);
        registerFrame(console, settings, prepared, fresh, freshResult);
        buffers.source = std::move(second);
        registerFrame(console, settings, prepared, buffers, result);
        const Image& reused = *result.registered;
        const Image& made = *freshResult.registered;
        if (reused.pixels != made.pixels || reused.width != made.width || reused.height != made.height ||
            reused.originX != made.originX || reused.originY != made.originY)
            std::abort();
    } catch (const RunStopped&) {
    }
}

}  // namespace qv::fuzz
