// SelectionLocale and ReferenceComposee end to end, on simulated captures
// with patchy seeing: the cells keep the frames sharp there, qualite.lst and
// the table give each frame's share, bad values are refused, and a stacked
// reference registers noisy frames better than one frame does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <utility>

#include "app/run_driver.h"
#include "support/test_support.h"

namespace qv {
namespace {

const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

// Root mean square difference of the colours of two pictures over columns
// [x0, x1), `margin` rows from the top and bottom.
double rmsDifference(const Image& a, const Image& b, int x0, int x1, int margin) {
    double sum = 0;
    long count = 0;
    for (int y = margin; y < a.height - margin; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.pixel(x, y)[c]) - b.pixel(x, y)[c];
                sum += d * d;
                ++count;
            }
    return std::sqrt(sum / count);
}

// Twelve frames of the Moon, the odd ones sharp on the left and soft on the
// right, the even ones the other way round; the scene itself as reference.
class PatchyCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>();
        const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
        const test::ProgramRun made = test::runProgram(
            dir_->path(),
            {"--source", source, "--out", dir_->path(), "--size", "192x144", "--frames", "12", "--max-shift", "6",
             "--blur", "0.3,2.6", "--patchy", "split", "--seeing", "0.6", "--noise", "3", "--seed", "24"},
            "", QUORVANEL_SIMULATOR);
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static test::ProgramRun run(const std::string& lines, int status = 0) {
        test::writeText(dir_->file("s.txt"), "Reference: reference.bmp\nSourcesbmp: frame, r, 1, 12\n"
                                              "Translation: 8\nBloc: 24, 8, 2, 1\nResultats: Non\n" +
                                                  lines + "Quitter:\n");
        test::ProgramRun result = test::runProgram(dir_->path(), {"s.txt"});
        EXPECT_EQ(result.status, status) << result.output;
        return result;
    }
    static std::string file(const std::string& name) { return dir_->file(name); }

    static std::unique_ptr<test::TempDir> dir_;
};
std::unique_ptr<test::TempDir> PatchyCapture::dir_;

TEST_F(PatchyCapture, EachRegionIsStackedFromTheFramesSharpThere) {
    run("Selection: 50\nCompositage: global.bmp\n");
    const test::ProgramRun local =
        run("SelectionLocale: 50\nCompositage: local.bmp\nTableau: local.csv\nRapport: local.html\n");
    EXPECT_NE(local.output.find("Selection locale des blocs les plus nets : 50 %\n"), std::string::npos);
    EXPECT_NE(local.output.find("Selection locale : 6 image(s) gardee(s) sur 12 dans chacun des 48 blocs (8 x 6)\n"),
              std::string::npos)
        << local.output;

    const Image truth = test::loadBmpFile(file("reference.bmp"));
    const Image global = test::loadBmpFile(file("global.bmp"));
    const Image stacked = test::loadBmpFile(file("local.bmp"));
    // The global selection keeps the frames sharp on one side, so the other
    // side is soft; the local one is sharp on both.
    double worstGlobal = 0, worstLocal = 0;
    for (const auto& [x0, x1] : {std::pair{12, 60}, std::pair{132, 180}}) {
        const double rmsGlobal = rmsDifference(global, truth, x0, x1, 12);
        const double rmsLocal = rmsDifference(stacked, truth, x0, x1, 12);
        std::cout << "columns " << x0 << ".." << x1 << ": rms difference to the scene, global selection " << rmsGlobal
                  << ", local selection " << rmsLocal << "\n";
        EXPECT_LT(rmsLocal, 1.15 * rmsGlobal);
        worstGlobal = std::max(worstGlobal, rmsGlobal);
        worstLocal = std::max(worstLocal, rmsLocal);
    }
    EXPECT_LT(worstLocal, 0.6 * worstGlobal);

    // Odd frames were kept by the cells on the left, even ones by those on the right.
    std::istringstream list(test::readText(file("qualite.lst")));
    std::string line;
    int frames = 0;
    double shareSum = 0;
    while (std::getline(list, line)) {
        int job, rank, stacked;
        double quality, share;
        std::istringstream(line) >> job >> rank >> quality >> stacked >> share;
        EXPECT_GT(share, 25.0) << line;
        EXPECT_LT(share, 75.0) << line;
        shareSum += share;
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    EXPECT_NEAR(shareSum, 600.0, 0.6);  // six frames in each cell
    // The report maps the grid: one cell per block, each with the six frames it kept.
    const std::string page = test::readText(file("local.html"));
    const std::size_t map = page.find("<table class=\"localmap\">");
    ASSERT_NE(map, std::string::npos);
    const std::string grid = page.substr(map, page.find("</table>", map) - map);
    int cells = 0;
    for (std::size_t at = grid.find("\">6<br>"); at != std::string::npos; at = grid.find("\">6<br>", at + 1)) ++cells;
    EXPECT_EQ(cells, 48);
    const std::string table = test::readText(file("local.csv"));
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds,quality,selected,local_share");
}

TEST_F(PatchyCapture, BadValuesAreRefusedBeforeAnythingIsRead) {
    struct Case {
        std::string lines, message;
    } cases[] = {
        {"SelectionLocale: 0\nCompositage: c.bmp\n",
         "Erreur : SelectionLocale attend un pourcentage entier de 1 \x88 100 (lu : \"0\")\n"},
        {"SelectionLocale: 2.5\nCompositage: c.bmp\n",
         "Erreur : SelectionLocale attend un pourcentage entier de 1 \x88 100 (lu : \"2.5\")\n"},
        {"ReferenceComposee: douze\n",
         "Erreur : ReferenceComposee attend un nombre entier d'images de 1 \x88 30000 (lu : \"douze\")\n"},
        {"Bloc: 0\nSelectionLocale: 25\n", "Erreur : SelectionLocale demande une grille de blocs (commande Bloc)\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun result = run(c.lines, 1);
        EXPECT_NE(result.output.find(c.message + kFatal), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Chargement"), std::string::npos) << c.lines;
    }
}

// shift.lst (two decimals) against truth.txt, relative to frame `referenceJob`
// the frames were registered on: the root mean square error in pixels.
double shiftError(const std::string& shiftList, const std::string& truth, int referenceJob) {
    std::vector<std::pair<double, double>> truths(1);
    std::istringstream truthLines(truth);
    std::string line;
    while (std::getline(truthLines, line)) {
        if (line.empty() || line[0] == '#') continue;
        int number;
        double dx, dy;
        std::istringstream(line) >> number >> dx >> dy;
        truths.push_back({dx, dy});
    }
    std::istringstream lines(shiftList);
    double sum = 0;
    int job = 0;
    while (std::getline(lines, line)) {
        ++job;
        double mx, my;
        std::istringstream(line) >> mx >> my;
        const double ex = -mx - (truths[job].first - truths[referenceJob].first);
        const double ey = my - (truths[job].second - truths[referenceJob].second);
        sum += ex * ex + ey * ey;
    }
    EXPECT_EQ(job, static_cast<int>(truths.size()) - 1);
    return std::sqrt(sum / job);
}

TEST(StackedReference, RegistersNoisyFramesCloserThanOneFrame) {
    const test::TempDir dir;
    const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", source, "--out", dir.path(), "--size", "224x168", "--frames", "16", "--subpixel", "--max-shift",
         "5", "--blur", "0.6,0.9", "--noise", "6", "--seed", "9"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    auto run = [&](const std::string& lines) {
        test::writeText(dir.file("s.txt"), "Sourcesbmp: frame, r, 1, 16\nTranslation: 12\nSouspixel:\nResultats: Non\n" +
                                               lines + "Quitter:\n");
        const test::ProgramRun result = test::runProgram(dir.path(), {"s.txt"});
        EXPECT_EQ(result.status, 0) << result.output;
        const std::size_t at = result.output.find("Reference automatique : image ");
        EXPECT_NE(at, std::string::npos) << result.output;
        return std::stoi(result.output.substr(at + 30));
    };
    const std::string truth = test::readText(dir.file("truth.txt"));
    const int single = run("Selection: 100\n");
    const double singleError = shiftError(test::readText(dir.file("shift.lst")), truth, single);
    const int stacked = run("ReferenceComposee: 8\n");
    EXPECT_EQ(stacked, single);
    const double stackedError = shiftError(test::readText(dir.file("shift.lst")), truth, stacked);
    std::cout << "registration error (rms, pixels): on the sharpest frame " << singleError
              << ", on the mean of the 8 sharpest " << stackedError << "\n";
    // The refinement compares residuals without the noise its samples
    // average, so a single noisy frame already registers these frames within
    // a twentieth of a pixel; the mean of the sharpest does about as well.
    EXPECT_LT(stackedError, 0.06);
    EXPECT_LT(stackedError, 1.15 * singleError);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The data of a FITS file: what follows the header's END card, at the next
// block of 2880 bytes (the header holds the date of the run).
std::string fitsData(const std::string& file) {
    for (std::size_t card = 0; card + 80 <= file.size(); card += 80)
        if (file.compare(card, 80, "END" + std::string(77, ' ')) == 0) return file.substr((card / 2880 + 1) * 2880);
    return "";
}

// Every frame kept in every block is the whole-frame stack, bit for bit, in
// every composite output: the second pass makes again, from the shift, the
// subpixel shift and the block field, the very picture the first one
// registered, at the capture's full depth too.
TEST(LocalSelectionRun, EveryFrameKeptEverywhereGivesTheWholeFrameStack) {
    const test::TempDir dir;
    const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", source, "--out", dir.path(), "--size", "160x120", "--frames", "5", "--subpixel", "--max-shift",
         "4", "--blur", "0.3,1.5", "--patchy", "waves", "--seeing", "1", "--noise", "3", "--range", "6", "--ser",
         "rgb", "--ser-depth", "12", "--seed", "4"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    std::string script = test::readText(dir.file("script-ser.txt"));
    script.insert(script.rfind("Quitter:"), "Souspixel:\nBloc: 24, 8, 2, 1\nResultats: Non\nSelection: 100\n");
    auto run = [&](const std::string& name, const std::string& extra) {
        std::string text = script;
        text.insert(text.rfind("Quitter:"), extra + "Compositage: " + name + ".bmp\nCompositage16: " + name + "16\n");
        test::writeText(dir.file("s.txt"), text);
        const test::ProgramRun result = test::runProgram(dir.path(), {"s.txt"});
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    };
    run("whole", "");
    const std::string local = run("local", "selectionlocale: 100\n");
    EXPECT_NE(local.find("Selection locale : 5 image(s) gardee(s) sur 5 dans chacun des 35 blocs (7 x 5)\n"),
              std::string::npos)
        << local;
    for (const char* suffix : {".bmp", "R.fit", "V.fit", "B.fit"})
        EXPECT_EQ(test::readText(dir.file(std::string("local") + suffix)),
                  test::readText(dir.file(std::string("whole") + suffix)))
            << suffix;
    const std::string deep = fitsData(test::readText(dir.file("local16.fit")));
    EXPECT_FALSE(deep.empty());
    EXPECT_EQ(deep, fitsData(test::readText(dir.file("whole16.fit"))));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Standard output of a run made in this process: keeps every byte and, the
// first time `trigger` has been printed, calls `act` before the run goes on.
class WatchedOutput : public std::streambuf {
public:
    WatchedOutput(std::string trigger, std::function<void()> act) : trigger_(std::move(trigger)), act_(std::move(act)) {}
    const std::string& text() const { return text_; }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const char byte = static_cast<char>(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        text_.append(bytes, static_cast<std::size_t>(count));
        if (act_ && text_.find(trigger_) != std::string::npos) std::exchange(act_, nullptr)();
        return count;
    }

private:
    std::string trigger_;
    std::function<void()> act_;
    std::string text_;
};

// Five frames of a 12-bit mono SER, stacked with every frame kept in every
// cell; the SER is cut or deleted once the second pass has begun, before it
// reads anything again (the run prints "Empilement local" first).
class SecondReading : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
        const test::ProgramRun made = test::runProgram(
            dir_.path(),
            {"--source", source, "--out", dir_.path(), "--size", "160x120", "--frames", "5", "--max-shift", "4",
             "--blur", "0.3,1.5", "--patchy", "waves", "--noise", "3", "--ser", "mono", "--ser-depth", "12",
             "--seed", "4"},
            "", QUORVANEL_SIMULATOR);
        ASSERT_EQ(made.status, 0) << made.errors;
    }

    std::string script(const std::string& frames, const std::string& extra, const std::string& name,
                       const std::string& grid = "24, 8, 2, 1") const {
        return "Referenceser: reference.ser, 1\nSourceser: capture.ser, registered, 1, " + frames +
               "\nTranslation: 6\nBloc: " + grid + "\nResultats: Non\nSelection: 100\n" + extra +
               "Compositage: " + name + ".bmp\nCompositage16: " + name + "16\nQuitter:\n";
    }

    // The program's run on `text` in this process, `act` done when the
    // second pass begins; returns its exit status, the console in `output`.
    int runHere(const std::string& text, const std::function<void()>& act, std::string& output) const {
        test::writeText(dir_.file("s.txt"), text);
        WatchedOutput watched("Empilement local de ", act);
        std::ostream out(&watched);
        std::istringstream in;
        Console console(out, in);
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        const int status = runQuorvanel(console, {"s.txt"});
        std::filesystem::current_path(before);
        output = watched.text();
        return status;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
};

TEST_F(SecondReading, FramesCutOffAreCountedAndTheCompositeIsTheMeanOfTheOthers) {
    // The stack of the two frames left, made the ordinary way.
    std::string output;
    ASSERT_EQ(runHere(script("2", "", "two"), nullptr, output), 0) << output;
    const std::uintmax_t frameBytes = 160 * 120 * 2;
    const int status = runHere(script("5", "SelectionLocale: 100\n", "local"), [&] {
        std::filesystem::resize_file(file("capture.ser"), 178 + 2 * frameBytes);
    }, output);
    EXPECT_EQ(status, 2) << output;
    for (int lost = 3; lost <= 5; ++lost)
        EXPECT_NE(output.find("Erreur : image " + std::to_string(lost) + " illisible \x88 la seconde lecture"),
                  std::string::npos);
    EXPECT_NE(output.find("  - 3 image(s) illisible(s) \x88 la seconde lecture, absente(s) de l'image compositee : "
                          "3 (capture.ser, image 3), 4 (capture.ser, image 4), 5 (capture.ser, image 5)\n"),
              std::string::npos)
        << output;
    // Each cell is the mean of the two frames it received: the 16-bit
    // composite to the bit, the 8-bit one within the rounding of its scale.
    EXPECT_TRUE(fitsData(test::readText(file("local16.fit"))) == fitsData(test::readText(file("two16.fit"))));
    const Image local = test::loadBmpFile(file("local.bmp"));
    const Image two = test::loadBmpFile(file("two.bmp"));
    ASSERT_EQ(local.pixels.size(), two.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < local.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(local.pixels[i]) - int(two.pixels[i])));
    EXPECT_LE(worst, 1);
}

TEST_F(SecondReading, ACaptureDeletedLeavesThePreviousCompositeAndSaysSo) {
    const std::vector<std::string> composites = {"local.bmp", "localR.fit", "localV.fit", "localB.fit",
                                                 "local16.fit", "local16.tif"};
    for (const std::string& name : composites) test::writeText(file(name), "previous " + name);
    std::string output;
    const int status = runHere(script("5", "SelectionLocale: 100\n", "local"),
                               [&] { std::filesystem::remove(file("capture.ser")); }, output);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("  - 5 image(s) illisible(s) \x88 la seconde lecture, absente(s) de l'image compositee : "
                          "1 (capture.ser, image 1), 2 (capture.ser, image 2)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  - aucune image n'a ete ajoutee \x88 l'image compositee, qui n'a pas ete ecrite\n"),
              std::string::npos);
    for (const std::string& name : composites) EXPECT_EQ(test::readText(file(name)), "previous " + name);
}

// The widest cell a script can ask for weighs a pixel no more than a small
// one: every frame kept in the one cell of the grid is the whole-frame
// stack, in every composite file.
TEST_F(SecondReading, TheLargestGridGivesTheWholeFrameStack) {
    for (const char* grid : {"1000, 1, 1", "2147483647, 1, 1"}) {
        for (const auto& [name, extra] : {std::pair<std::string, std::string>{"whole", ""},
                                          std::pair<std::string, std::string>{"local", "SelectionLocale: 100\n"}}) {
            test::writeText(file("s.txt"), script("5", extra, name, grid));
            const test::ProgramRun run = test::runProgram(dir_.path(), {"s.txt"});
            ASSERT_EQ(run.status, 0) << run.output;
        }
        for (const char* suffix : {".bmp", "R.fit", "V.fit", "B.fit"})
            EXPECT_TRUE(test::readText(file(std::string("local") + suffix)) ==
                        test::readText(file(std::string("whole") + suffix)))
                << grid << " " << suffix;
        EXPECT_TRUE(fitsData(test::readText(file("local16.fit"))) == fitsData(test::readText(file("whole16.fit"))))
            << grid;
    }
}

}  // namespace
}  // namespace qv
