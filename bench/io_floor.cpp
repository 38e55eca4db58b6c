// The floor of a whole-capture run: reads every source of a script and
// writes every result file, as the program does, with no registration in
// between (the picture read is written back as it is). bench/capture.sh sets
// its time beside the program's.
//
//   io_floor script.txt
#include <cstdio>
#include <sstream>

#include "app/run_settings.h"
#include "app/script_reader.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: io_floor script.txt\n");
        return 2;
    }
    std::ostringstream out;
    std::istringstream in;
    qv::Console quiet(out, in);
    qv::RunSettings settings;
    settings.scriptPath = argv[1];
    try {
        qv::readScript(quiet, settings);
    } catch (const qv::RunStopped&) {
        std::fprintf(stderr, "io_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> encoded;
    qv::Image image;
    int failures = 0;
    for (const qv::ImageJob& job : settings.jobs) {
        if (qv::readWholeFile(job.sourcePath, bytes) != qv::FileRead::Ok ||
            qv::decodeBmp(bytes.data(), bytes.size(), image) != qv::BmpStatus::Loaded) {
            ++failures;
            continue;
        }
        qv::encodeBmpInto(image.view(), encoded);
        if (!qv::writeWholeFile(job.resultPath, encoded)) ++failures;
    }
    std::printf("%zu jobs, %d failures\n", settings.jobs.size(), failures);
    return failures > 0 ? 1 : 0;
}
