// Whole runs of the real program on a dim 12-bit capture: the searches see
// the 8-bit view, the 16-bit composite keeps every bit of the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "image/file_output.h"
#include "support/test_support.h"
#include "video/ser_reader.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

constexpr int kWidth = 160, kHeight = 120, kDepth = 12;

// A smooth, dim scene in 12-bit values (peak about 300 of 4095): a gradient
// across the frame with gentle hills that give the searches something to hold.
int scene(int x, int y) {
    const double value = 20.0 + 1.4 * x + 60.0 * std::sin(x / 11.0) * std::cos(y / 9.0) + 0.3 * y;
    return static_cast<int>(std::lround(value));
}

// Frame k shows the scene moved by shifts[k]: its pixel (x, y) is the scene at
// (x + 20 - dx, y + 20 - dy).
const int kShifts[][2] = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}, {5, 2}};

std::vector<std::uint8_t> capture12() {
    const int frames = static_cast<int>(std::size(kShifts));
    std::vector<std::uint8_t> file = encodeSerHeader(SerColour::Mono, kDepth, kWidth, kHeight, frames);
    for (const auto& shift : kShifts)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = scene(x + 20 - shift[0], y + 20 - shift[1]);
                file.push_back(static_cast<std::uint8_t>(v & 0xFF));
                file.push_back(static_cast<std::uint8_t>(v >> 8));
            }
    return file;
}

// The red plane of the FITS cube written by Compositage16, rows from the top.
std::vector<int> redPlane(const std::string& path) {
    const std::string bytes = test::readText(path);
    const std::size_t data = 2880;  // one header block
    EXPECT_GE(bytes.size(), data + std::size_t{2} * kWidth * kHeight);
    std::vector<int> plane(static_cast<std::size_t>(kWidth) * kHeight);
    if (bytes.size() < data + std::size_t{2} * kWidth * kHeight) return plane;
    for (int row = 0; row < kHeight; ++row)  // bottom row first in the file
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = data + 2 * (static_cast<std::size_t>(row) * kWidth + x);
            const unsigned stored = static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8 |
                                    static_cast<unsigned char>(bytes[at + 1]);
            plane[static_cast<std::size_t>(kHeight - 1 - row) * kWidth + x] = static_cast<int>(stored ^ 0x8000u);
        }
    return plane;
}

// With or without Souspixel and the block stage, the 16-bit composite is the
// mean of the frames' 12-bit samples scaled to 0..65535 (within 0.03 % rms of
// full scale where every frame reaches), with hundreds of levels where the
// 8-bit view has 19; the load line says which depth serves what, and the
// 8-bit outputs are those of the frames' 8-bit views.
TEST(FullDepthRun, A12BitCaptureKeepsItsLevelsInThe16BitComposite) {
    const char* const variants[] = {"", "Souspixel:\n", "Bloc: 32, 8, 2\n"};
    for (const char* extra : variants) {
        SCOPED_TRACE(extra);
        test::TempDir dir;
        ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), capture12()));
        test::writeText(dir.file("s.txt"), std::string("Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 6\n") +
                                               "Translation: 8\nOptiTranslation: 2\n" + extra +
                                               "Compositage: pile.bmp\nCompositage16: pile16\nQuitter:\n");
        const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Chargement du fichier cap.ser, image 1 FIN\nProfondeur de cap.ser : 12 bits ; "
                                  "recherches et sorties 8 bits sur les 8 bits de poids fort, compositage 16 bits "
                                  "sur les 12 bits\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(test::readText(dir.file("shift.lst")).find("Non optimal"), std::string::npos);

        const std::vector<int> composite = redPlane(dir.file("pile16.fit"));
        std::set<int> levels;
        double squares = 0.0;
        int counted = 0;
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x = 8; x < kWidth - 8; ++x) {
                const int value = composite[static_cast<std::size_t>(y) * kWidth + x];
                levels.insert(value);
                const double expected = scene(x + 20, y + 20) * 65535.0 / 4095.0;
                squares += (value - expected) * (value - expected);
                ++counted;
            }
        EXPECT_GE(levels.size(), 250u);
        EXPECT_LE(std::sqrt(squares / counted), 0.0003 * 65535);

        // The 8-bit composite is made of the 8-bit views: at most 19 levels.
        const Image pile = test::loadBmpFile(dir.file("pile.bmp"));
        std::set<int> bytes;
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x = 8; x < kWidth - 8; ++x) bytes.insert(pile.pixel(x, y)[2]);
        EXPECT_LE(bytes.size(), 19u);
    }
}

// Without Compositage16 the frames are narrowed, and the console says so.
TEST(FullDepthRun, ANarrowedCaptureSaysSo) {
    test::TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("cap.ser"), capture12()));
    test::writeText(dir.file("s.txt"),
                    "Referenceser: cap.ser, 1\nSourceser: cap.ser, r, 1, 2\nTranslation: 8\nQuitter:\n");
    const test::ProgramRun run = test::runProgram(dir.path(), {"s.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Chargement du fichier cap.ser, image 1 FIN\nProfondeur de cap.ser : 12 bits, "
                              "ramenes aux 8 bits de poids fort (Compositage16 garde les 12 bits)\n"),
              std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace qv
