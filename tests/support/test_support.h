#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"
#include "image/image.h"

namespace qv::test {

// A real picture committed under tests/data.
Image loadFixture(const std::string& name);

// The width x height part of `source` whose top left pixel is (x, y).
Image cropImage(const Image& source, int x, int y, int width, int height);

// A width x height frame cut from `picture` at (left, top) whose content is
// the picture's turned by `angleDegrees` about the frame centre (width/2,
// height/2) and then moved by (deltaX, deltaY): the amounts the program
// reports as theta, DeltaX and DeltaY. Bilinear, rounded to bytes.
Image renderFrame(const Image& picture, int left, int top, int width, int height, double deltaX, double deltaY,
                  double angleDegrees);

// Random colour bytes; coverage 255, or random among {0, 1, 128, 255} when
// `mixedCoverage` is set.
Image randomImage(int width, int height, std::mt19937& random, bool mixedCoverage = false);

// A console writing to a string, reading from a fixed input.
struct CapturedConsole {
    std::ostringstream out;
    std::istringstream in{""};
    Console console{out, in};
    std::string text() const { return out.str(); }
};

// A script read as the program reads it: the settings, what the console
// printed, and whether the reading ended in a fatal stop (whose exit status
// must be 1). `check`, when given, runs after the reading, as the checks a run
// makes before it loads anything.
struct InterpretedScript {
    RunSettings settings;
    std::string console;
    bool stopped = false;
};
InterpretedScript interpretScriptText(const std::string& script,
                                      void (*check)(Console&, const RunSettings&) = nullptr);

// The check a run makes before loading, on settings given a reference
// (ref.bmp) when they have none: the refusals of the script and every
// problem of its plan, all printed, then the fatal stop.
void planWithReference(Console& console, const RunSettings& settings);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
bool fileExists(const std::string& path);
void saveFixture(const Image& image, const std::string& path);
Image loadBmpFile(const std::string& path);

// Runs the real program in `folder` with `arguments`, `input` on its
// standard input (closed after it), and returns its exit status and the bytes
// it wrote on standard output; standard error must stay empty. A run still
// going after `seconds` is killed: status -1, and `errors` says so.
struct ProgramRun {
    int status = -1;
    std::string output;
    std::string errors;
};
ProgramRun runProgram(const std::string& folder, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::string& program = QUORVANEL_BINARY,
                      int seconds = 200);

// A fresh folder holding ref.bmp, the 128 x 96 middle of the Moon fixture,
// with the means to add frames whose content lies at known shifts from it and
// to run the program there.
class MoonFolder : public ::testing::Test {
protected:
    void SetUp() override;
    // 128 x 96 frame whose content lies (dx, dy) from the reference's.
    Image frame(int dx, int dy) const { return cropImage(picture_, 64 - dx, 48 - dy, 128, 96); }
    // The same, turned by `degrees` about the frame's centre.
    Image turned(double dx, double dy, double degrees) const {
        return renderFrame(picture_, 64, 48, 128, 96, dx, dy, degrees);
    }
    void save(const Image& image, const std::string& name) const { saveFixture(image, dir_.file(name)); }
    // The program on `script` (written to s.txt): standard error must stay
    // empty; the durations of the console are masked.
    ProgramRun run(const std::string& script) const;
    std::string file(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
    Image picture_;
};

// Replaces the figures of the duration lines by '#', the only bytes of the
// console that vary from run to run.
std::string maskDurations(const std::string& console);

}  // namespace qv::test
