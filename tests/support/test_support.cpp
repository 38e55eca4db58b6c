/*
 * Helpers shared by the tests: reading and writing BMP fixtures and text files, making frames by
 * cropping a picture or by turning and shifting it, random images, a temporary folder that removes
 * itself, and running the built program as a child process whose streams go to files. MoonFolder
 * ties these together. SetUp loads the Moon fixture and saves its unshifted middle as ref.bmp,
 * frames are cut from the same picture, and run writes a script, starts the program in the folder
 * and masks the durations that differ from run to run.
 */
#include "support/test_support.h"

#include "app/run_plan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "app/script_reader.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"

namespace qv::test {

// A file that cannot be read and bytes that do not decode as BMP end in the same exception naming
// the path, so a broken fixture stops the test instead of yielding an empty image.
Image loadBmpFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    Image image;
    if (readWholeFile(path, bytes) != FileRead::Ok || decodeBmp(bytes.data(), bytes.size(), image) != BmpStatus::Loaded)
        throw std::runtime_error("cannot read " + path);
    return image;
}

// ref.bmp is the crop at (64, 48), the frame with no shift, so every frame(dx, dy) saved later
// lies exactly (dx, dy) from it.
void MoonFolder::SetUp() {
    picture_ = loadFixture("moon-photo-256x192.bmp");
    save(frame(0, 0), "ref.bmp");
}

ProgramRun MoonFolder::run(const std::string& script) const {
    writeText(dir_.file("s.txt"), script);
    // The program runs from inside the folder with s.txt as its only argument, so the script's
    // relative names resolve there; durations are masked only after standard error has been
    // checked on the raw streams.
    ProgramRun result = runProgram(dir_.path(), {"s.txt"});
    EXPECT_EQ(result.errors, "");
    result.output = maskDurations(result.output);
    return result;
}

// The console text is taken in both outcomes, so messages printed before a fatal stop are kept;
// any exception other than RunStopped propagates to the caller.
InterpretedScript interpretScriptText(const std::string& script, void (*check)(Console&, const RunSettings&)) {
    CapturedConsole captured;
    InterpretedScript result;
    try {
        interpretScript(captured.console, result.settings, script);
        if (check) check(captured.console, result.settings);
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.exitStatus, 1);
        result.stopped = true;
    }
    result.console = captured.text();
    return result;
}

void planWithReference(Console& console, const RunSettings& settings) {
    // The settings are copied, so the caller's stay as they are, and a reference already given is
    // kept.
    RunSettings withReference = settings;
    if (!withReference.referencePath) withReference.referencePath = "ref.bmp";
    enforcePlan(console, planRun(withReference));
}

Image loadFixture(const std::string& name) { return loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/" + name); }

void saveFixture(const Image& image, const std::string& path) {
    if (!writeWholeFile(path, encodeBmp(image.view()))) throw std::runtime_error("cannot write " + path);
}

Image cropImage(const Image& source, int x, int y, int width, int height) {
    Image out = makeImage(width, height, 0, 0);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            for (int c = 0; c < 4; ++c) out.pixel(i, j)[c] = source.pixel(x + i, y + j)[c];
    return out;
}

Image renderFrame(const Image& picture, int left, int top, int width, int height, double deltaX, double deltaY,
                  double angleDegrees) {
    // cx and cy come from integer division before conversion, so an odd size puts the centre left
    // of or above the middle: width 7 gives cx 3.
    const double a = angleDegrees * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = width / 2, cy = height / 2;
    Image frame = makeImage(width, height, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x - cx, py = y - cy;
            // Each frame pixel is mapped back into the picture: its offset from the centre is
            // turned by the angle and the shift is subtracted, so the content appears moved by
            // (+deltaX, +deltaY).
            double sx = left + cx + c * px + s * py - deltaX;
            double sy = top + cy - s * px + c * py - deltaY;
            // Clamping to just under the last index keeps gx + 1 and gy + 1 inside the picture;
            // points outside it repeat the border pixels.
            sx = std::fmin(std::fmax(sx, 0.0), picture.width - 1.001);
            sy = std::fmin(std::fmax(sy, 0.0), picture.height - 1.001);
            const int gx = static_cast<int>(sx), gy = static_cast<int>(sy);
            const double fx = sx - gx, fy = sy - gy;
            for (int ch = 0; ch < 3; ++ch) {
                const double v = picture.pixel(gx, gy)[ch] * (1 - fx) * (1 - fy) + picture.pixel(gx + 1, gy)[ch] * fx * (1 - fy) +
                                 picture.pixel(gx, gy + 1)[ch] * (1 - fx) * fy + picture.pixel(gx + 1, gy + 1)[ch] * fx * fy;
                frame.pixel(x, y)[ch] = static_cast<std::uint8_t>(std::lround(v));
            }
            frame.pixel(x, y)[3] = 255;
        }
    return frame;
}

Image randomImage(int width, int height, std::mt19937& random, bool mixedCoverage) {
    Image image = makeImage(width, height, 0, 0);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint8_t coverages[] = {0, 1, 128, 255};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<std::uint8_t>(byte(random));
        // With mixedCoverage each pixel takes four draws instead of three, so the same seed gives
        // different colours in the two modes.
        image.pixels[i + 3] = mixedCoverage ? coverages[byte(random) % 4] : 255;
    }
    return image;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvanel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX of the string in place, which is why path_ is taken from pattern
    // only after it succeeds.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

ProgramRun runProgram(const std::string& folder, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& program, int seconds) {
    TempDir streams;
    writeText(streams.file("in"), input);
    // The child points its three standard streams at files in a separate temporary folder and
    // changes to `folder` before exec; a failure there leaves through _exit with 127, which runs
    // none of the child's destructors, so the child never removes the streams folder.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(streams.file("in").c_str(), "rb", stdin) ||
            !std::freopen(streams.file("out").c_str(), "wb", stdout) ||
            !std::freopen(streams.file("err").c_str(), "wb", stderr) || chdir(folder.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // A run that never ends is ended, and fails the test, instead of holding it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    bool timedOut = false;
    // The child is polled every 5 ms without blocking; at the deadline it is killed and then
    // waited on so it is reaped.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProgramRun run;
    // The status is the child's own exit code, 128 plus the signal number when a signal ended it,
    // or -1 after the timeout; a failed exec therefore shows as 127.
    run.status = timedOut ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readText(streams.file("out"));
    run.errors = readText(streams.file("err"));
    if (timedOut) run.errors += "(still running after " + std::to_string(seconds) + " s: ended)";
    return run;
}

std::string maskDurations(const std::string& console) {
    // The label of each duration line is kept as group 1 and only the digits after it become '#':
    // "Temps pour l'ensemble du calcul: 12" turns into "Temps pour l'ensemble du calcul: #". The
    // regex is built once and reused across calls.
    static const std::regex durations(
        R"((Temps total de calcul pour l'image: |Temps pour l'ensemble du calcul: |\(Temps Phase1 : )[0-9]+)");
    return std::regex_replace(console, durations, "$1#");
}

}  // namespace qv::test
