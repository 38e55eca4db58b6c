#include "fuzz_entries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "app/frame_job.h"
#include "app/run_settings.h"
#include "app/script_reader.h"
#include "app/settings_check.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "global/global_search.h"
#include "image/bmp.h"
#include "stack/composite.h"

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
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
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
        int value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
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

Image picture(Bytes& bytes) {
    Image image = makeImage(bytes.small(1, 24), bytes.small(1, 24), 0, 0);
    for (std::uint8_t& b : image.pixels) b = bytes.byte();
    image.originX = bytes.small(-30, 30);
    image.originY = bytes.small(-30, 30);
    return image;
}

}  // namespace

void bmpReader(const std::uint8_t* data, std::size_t size) {
    writeScratch(data, size);
    QuietConsole quiet;
    Image image;
    try {
        loadBmp(quiet.console, image, scratchPath());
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
        checkRunSettings(quiet.console, settings);
    } catch (const RunStopped&) {
    }
}

void registration(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    Image reference = picture(bytes);
    Image current = picture(bytes);
    RunSettings settings;
    GlobalSearchSettings& global = settings.global;
    const int range = bytes.small(0, 3) == 0 ? bytes.wide() / 2 : bytes.small(-12, 12);
    global.translationMinX = global.translationMinY = std::min(-range, range);
    global.translationMaxX = global.translationMaxY = std::max(-range, range) + bytes.small(-3, 3);
    global.translationStep = bytes.small(-1, 4);
    global.angleMin = static_cast<float>(bytes.small(-40, 40)) / 10.0f * 0.0174533f;
    global.angleMax = static_cast<float>(bytes.small(-40, 40)) / 10.0f * 0.0174533f;
    global.angleResolution = static_cast<float>(bytes.small(-1, 30)) / 20.0f * 0.0174533f;
    global.translationDivisor = bytes.small(1, 8);
    BlockSettings& blocks = settings.blocks;
    blocks.blockGridWidth = bytes.small(-1, 9);
    blocks.blockSearchHalfWidth = bytes.small(-1, 5);
    const int b = bytes.small(-1, 3);
    blocks.blockShiftMinX = blocks.blockShiftMinY = -b;
    blocks.blockShiftMaxX = blocks.blockShiftMaxY = b;
    blocks.blockShiftStep = static_cast<float>(bytes.small(-1, 8)) / 4.0f;

    Image second = picture(bytes);

    QuietConsole quiet;
    Console& console = quiet.console;
    try {
        checkRunSettings(console, settings);
        const PreparedReference prepared = prepareReference(settings, reference);
        FrameBuffers buffers;
        FrameResult result;
        buffers.source = std::move(current);
        registerFrame(console, settings, prepared, buffers, result);
        CompositeAccumulator sums = makeCompositeAccumulator(reference.width, reference.height);
        accumulateComposite(sums, reference.view(), result.registered->view());
        encodeFitsPlane(sums, 1, 1);
        encodeBmpInto(result.registered->view(), buffers.encoded);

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
