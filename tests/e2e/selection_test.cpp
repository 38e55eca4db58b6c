// The Selection command end to end: the first pass, qualite.lst, the kept
// and rejected jobs, the composite of the kept frames, the automatic
// reference, and refused percentages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "quality/frame_quality.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Same fatal-error ending as in the run tests; every refused Selection below must end with it.
const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

// One row of qualite.lst: job number in script order, rank by sharpness (1 is the sharpest), the
// quality value, 1 if the job was stacked or 0 if not, and the source name.
struct QualityLine {
    int job, rank;
    double quality;
    int stacked;
    std::string source;
};

// Reads one QualityLine per text line; a blank line would add an entry with every field still at
// zero.
std::vector<QualityLine> readQualityList(const std::string& path) {
    std::vector<QualityLine> lines;
    std::istringstream text(test::readText(path));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        QualityLine q{};
        fields >> q.job >> q.rank >> q.quality >> q.stacked;
        // Skips the single separator before the name, so the name keeps any spaces it contains.
        fields.get();
        std::getline(fields, q.source);
        lines.push_back(q);
    }
    return lines;
}

// Root mean square difference of two pictures' colours, `margin` pixels
// away from the border.
double rmsDifference(const Image& a, const Image& b, int margin) {
    double sum = 0;
    long count = 0;
    for (int y = margin; y < a.height - margin; ++y)
        for (int x = margin; x < a.width - margin; ++x)
            for (int c = 0; c < 3; ++c) {
                // a drives the loop bounds, so b must be at least as large as a.
                const double d = double(a.pixel(x, y)[c]) - b.pixel(x, y)[c];
                sum += d * d;
                ++count;
            }
    return std::sqrt(sum / count);
}

// 20 sharp and 20 badly blurred simulated frames of the Moon, in shuffled
// order, made once for the suite.
class ShuffledCapture : public ::testing::Test {
protected:
    // Runs once for the whole suite: every test shares dir_, so each test reads its own outputs
    // right after its own runs, before another test overwrites s.txt, shift.lst or qualite.lst.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>();
        const std::string source = std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp";
        // Makes 20 frames and a reference.bmp in a subfolder; the two captures differ only in
        // their blur range and seed.
        auto simulate = [&](const std::string& folder, const char* blur, const char* seed) {
            std::filesystem::create_directory(dir_->file(folder));
            const test::ProgramRun made = test::runProgram(
                dir_->path(),
                {"--source", source, "--out", dir_->file(folder), "--size", "320x240", "--frames", "20", "--max-shift",
                 "10", "--blur", blur, "--noise", "4", "--seed", seed},
                "", QUORVANEL_SIMULATOR);
            ASSERT_EQ(made.status, 0) << made.errors;
        };
        simulate("sharp", "0,0.4", "21");
        simulate("blurred", "2.5,3.5", "22");
        std::vector<std::pair<bool, int>> order;
        for (int n = 1; n <= 20; ++n) order.push_back({true, n});
        for (int n = 1; n <= 20; ++n) order.push_back({false, n});
        // A fixed seed gives the same order on every run with a given standard library; the tests
        // check against sharp_ rather than fixed frame numbers.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        // sharp_ is static, so it is emptied before being filled again.
        sharp_.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string from = (order[i].first ? "sharp/frame" : "blurred/frame") + std::to_string(order[i].second);
            // The shuffled frames are renumbered 1 to 40, and sharp_[i] records whether frame i +
            // 1 came from the sharp capture.
            std::filesystem::copy_file(dir_->file(from + ".bmp"), dir_->file("frame" + std::to_string(i + 1) + ".bmp"));
            sharp_.push_back(order[i].first);
        }
        // The simulator's reference is the sharp scene at rest, the same for both seeds.
        std::filesystem::copy_file(dir_->file("sharp/reference.bmp"), dir_->file("reference.bmp"));
    }
    // Deletes the shared folder once the last test of the suite is done.
    static void TearDownTestSuite() { dir_.reset(); }

    // Every run in this suite must end with status 0 and write nothing to the error stream.
    static test::ProgramRun run(const std::string& script) {
        test::writeText(dir_->file("s.txt"), script);
        test::ProgramRun result = test::runProgram(dir_->path(), {"s.txt"});
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, 0) << result.output;
        result.output = test::maskDurations(result.output);
        return result;
    }
    static std::string file(const std::string& name) { return dir_->file(name); }
    static std::string read(const std::string& name) { return test::readText(dir_->file(name)); }

    static std::unique_ptr<test::TempDir> dir_;
    static std::vector<bool> sharp_;  // per frame number - 1
};
std::unique_ptr<test::TempDir> ShuffledCapture::dir_;
std::vector<bool> ShuffledCapture::sharp_;

// Ends every script with Quitter: so no closing prompt waits for input; the translation range of
// 14 is more than the simulator's maximum shift of 10.
const std::string kSettings = "Translation: 14\nOptiTranslation: 3\nQuitter:\n";

TEST_F(ShuffledCapture, HalfTheFramesKeepsEverySharpOneAndSharpensTheComposite) {
    // A first run stacks all 40 frames, for comparison with the selected composite.
    run("Reference: reference.bmp\nSourcesbmp: frame, all, 1, 40\nCompositage: all.bmp\n" + kSettings);
    const test::ProgramRun selected =
        run("Reference: reference.bmp\nSourcesbmp: frame, kept, 1, 40\nSelection: 50\nCompositage: kept.bmp\n" +
            kSettings);
    // 50 % of 40 jobs keeps 20.
    EXPECT_NE(selected.output.find("Selection : 20 image(s) gardee(s) sur 40\n"), std::string::npos);

    const std::vector<QualityLine> list = readQualityList(file("qualite.lst"));
    ASSERT_EQ(list.size(), 40u);
    // qualite.lst is in job order, not rank order; each stacked flag must match the frame's
    // capture, so every sharp frame must rank above every blurred one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].job, static_cast<int>(i) + 1);
        EXPECT_EQ(list[i].stacked, sharp_[i] ? 1 : 0) << "frame " << i + 1 << " quality " << list[i].quality;
        EXPECT_EQ(list[i].source, "frame" + std::to_string(i + 1) + ".bmp");
        // Only the kept frames are registered and written.
        EXPECT_EQ(test::fileExists(file("kept" + std::to_string(i + 1) + ".bmp")), sharp_[i]);
    }

    // The composite of the kept frames lies closer to the sharp scene than the composite of all.
    const Image truth = test::loadBmpFile(file("reference.bmp"));
    const Image all = test::loadBmpFile(file("all.bmp"));
    const Image kept = test::loadBmpFile(file("kept.bmp"));
    // A margin of 12 is more than the simulated maximum shift of 10, which keeps the registered
    // frames' uncovered borders out of the comparison.
    const double rmsAll = rmsDifference(all, truth, 12), rmsKept = rmsDifference(kept, truth, 12);
    const float qualityAll = measureFrameQuality(all.view()), qualityKept = measureFrameQuality(kept.view());
    // Printed for information only; the two checks below set the bounds.
    std::cout << "composite of all 40: rms difference to the sharp scene " << rmsAll << ", quality " << qualityAll
              << "\ncomposite of the kept 20: rms difference " << rmsKept << ", quality " << qualityKept
              << "\nthe sharp scene itself: quality " << measureFrameQuality(truth.view()) << "\n";
    EXPECT_LT(rmsKept, 0.6 * rmsAll);
    EXPECT_GT(qualityKept, 1.3f * qualityAll);
}

TEST_F(ShuffledCapture, TheCompositeEqualsAScriptListingOnlyTheKeptFrames) {
    // 15 % of 40 keeps exactly 6 frames.
    run("Reference: reference.bmp\nSourcesbmp: frame, sel, 1, 40\nSelection: 15\nCompositage: sel.bmp\n" + kSettings);
    const std::string selectedShifts = read("shift.lst");
    const std::vector<QualityLine> list = readQualityList(file("qualite.lst"));
    std::string sources;
    int kept = 0;
    for (const QualityLine& q : list)
        if (q.stacked) {
            // Rebuilds the kept jobs in job order, and names each result from its job number so
            // that lstN lines up with selN.
            sources += "Source: " + q.source + " lst" + std::to_string(q.job) + ".bmp\n";
            ++kept;
        }
    EXPECT_EQ(kept, 6);  // ceil(15 x 40 / 100)
    // The same reference and settings over only the kept sources must give the same results.
    run("Reference: reference.bmp\n" + sources + "Compositage: lst.bmp\n" + kSettings);
    // With Selection, shift.lst holds lines only for the kept jobs, in job order, so it matches a
    // script that lists only them.
    EXPECT_EQ(read("shift.lst"), selectedShifts);
    // Byte equality shows that the composite divides by the number of kept jobs, not by all 40; a
    // job that could not be read counts in the average, as the run tests show.
    for (const char* suffix : {"R.fit", "V.fit", "B.fit", ".bmp"})
        EXPECT_EQ(read(std::string("sel") + suffix), read(std::string("lst") + suffix)) << suffix;
    for (const QualityLine& q : list)
        if (q.stacked) {
            EXPECT_EQ(read("sel" + std::to_string(q.job) + ".bmp"), read("lst" + std::to_string(q.job) + ".bmp"));
        }
}

TEST_F(ShuffledCapture, WithoutAReferenceTheSharpestFrameIsTheReference) {
    // No Reference line: the first pass chooses one; 10 % of 40 keeps 4.
    const test::ProgramRun result = run("Sourcesbmp: frame, auto, 1, 40\nSelection: 10\n" + kSettings);
    const std::vector<QualityLine> list = readQualityList(file("qualite.lst"));
    // Rank 1 is the sharpest frame, which becomes the reference.
    const auto sharpest = std::find_if(list.begin(), list.end(), [](const QualityLine& q) { return q.rank == 1; });
    ASSERT_NE(sharpest, list.end());
    const std::string name = "frame" + std::to_string(sharpest->job) + ".bmp";
    const std::string announced = "Reference automatique : image " + std::to_string(sharpest->job) + " (" + name +
                                  "), la plus nette\nChargement du fichier " + name + " FIN\n";
    EXPECT_NE(result.output.find(announced), std::string::npos) << result.output;
    // The reference registered on itself.
    const std::size_t job = result.output.find("Traitement de l'image " + std::to_string(sharpest->job) + " (");
    ASSERT_NE(job, std::string::npos);
    EXPECT_EQ(result.output.find("\nDeltaX=0   DeltaY=0\n", job),
              result.output.find("\nDeltaX=", job));
    // The registered copy has the same size as its source, since both have the reference's size.
    EXPECT_EQ(read("auto" + std::to_string(sharpest->job) + ".bmp").size(), read(name).size());
}

// Small real frames: moon crops, some blurred.
class SelectionRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Reloaded before each test; ref.bmp is the crop with no shift and no blur.
        picture_ = test::loadFixture("moon-photo-256x192.bmp");
        test::saveFixture(frame(0, 0), dir_.file("ref.bmp"));
    }
    Image frame(int dx, int dy, int blurPasses = 0) const {
        // Cropping at (64 - dx, 48 - dy) moves the content by (dx, dy): dx = 5 starts the crop at
        // x = 59.
        Image image = test::cropImage(picture_, 64 - dx, 48 - dy, 128, 96);
        for (int pass = 0; pass < blurPasses; ++pass) {
            // Each pass reads from a copy of the previous pass, so the new averages do not feed
            // into the same pass; the one-pixel border is left unblurred, and sum / 9 truncates.
            const Image before = image;
            for (int y = 1; y < image.height - 1; ++y)
                for (int x = 1; x < image.width - 1; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0;
                        for (int j = -1; j <= 1; ++j)
                            for (int i = -1; i <= 1; ++i) sum += before.pixel(x + i, y + j)[c];
                        image.pixel(x, y)[c] = static_cast<std::uint8_t>(sum / 9);
                    }
        }
        return image;
    }
    void save(const Image& image, const std::string& name) const { test::saveFixture(image, dir_.file(name)); }
    // `status` is the exit status the run must end with; it defaults to success.
    test::ProgramRun run(const std::string& script, int status = 0) const {
        test::writeText(dir_.file("s.txt"), script);
        test::ProgramRun result = test::runProgram(dir_.path(), {"s.txt"});
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, status) << result.output;
        result.output = test::maskDurations(result.output);
        return result;
    }
    std::string read(const std::string& name) const { return test::readText(dir_.file(name)); }
    bool exists(const std::string& name) const { return test::fileExists(dir_.file(name)); }

    test::TempDir dir_;
    Image picture_;
};

TEST_F(SelectionRun, OneHundredPercentStacksEveryFrameInJobOrder) {
    save(frame(5, -3, 2), "a.bmp");
    save(frame(-7, 4), "b.bmp");
    save(frame(2, 6, 1), "c.bmp");
    const std::string jobs = "Reference: ref.bmp\nSource: a.bmp r.bmp\nSource: b.bmp s.bmp\nSource: c.bmp t.bmp\n"
                             "Translation: 10\nCompositage: stack.bmp\nQuitter:\n";
    const test::ProgramRun plain = run(jobs);
    // Without Selection no qualite.lst is written.
    EXPECT_FALSE(exists("qualite.lst"));
    std::vector<std::string> outputs;
    for (const char* name : {"shift.lst", "r.bmp", "s.bmp", "t.bmp", "stackR.fit", "stackV.fit", "stackB.fit",
                             "stack.bmp"})
        outputs.push_back(read(name));

    // At 100 %, every output file must match the plain run byte for byte.
    const test::ProgramRun selected = run(jobs + "selection: 100\n");
    int index = 0;
    for (const char* name : {"shift.lst", "r.bmp", "s.bmp", "t.bmp", "stackR.fit", "stackV.fit", "stackB.fit",
                             "stack.bmp"})
        EXPECT_EQ(read(name), outputs[index++]) << name;
    // The same console, with the echo of the command and the first pass before the reference.
    const std::string firstPass = "Selection des images les plus nettes : 100 %\n\n"
                                  "Mesure de la nettet\x8e des images (3 image(s))\n" +
                                  std::string(50, '-') + "\n" + std::string(50, '*') +
                                  "\nSelection : 3 image(s) gardee(s) sur 3\n";
    std::string expected = plain.output;
    // The first pass sits just before the reference is loaded, after all the other directive
    // echoes.
    expected.insert(expected.find("Chargement du fichier ref.bmp"), firstPass);
    EXPECT_EQ(selected.output, expected);
    // b is the sharpest, a (blurred twice) the least sharp.
    const std::vector<QualityLine> list = readQualityList(dir_.file("qualite.lst"));
    ASSERT_EQ(list.size(), 3u);
    // a (blurred twice) ranks 3, b (sharp) ranks 1 and c (blurred once) ranks 2.
    EXPECT_EQ(list[0].rank, 3);
    EXPECT_EQ(list[1].rank, 1);
    EXPECT_EQ(list[2].rank, 2);
    for (const QualityLine& q : list) EXPECT_EQ(q.stacked, 1);
}

TEST_F(SelectionRun, RejectedAndUnreadableJobsGetOneLineAndNothingWritten) {
    save(frame(5, -3, 2), "a.bmp");
    save(frame(-7, 4), "b.bmp");
    // Starts with BM but is only 16 bytes long, so its header cannot be read.
    test::writeText(dir_.file("broken.bmp"), "BM not a picture");
    save(frame(2, 6), "c.bmp");
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: missing.bmp rm.bmp\nSource: b.bmp rb.bmp\n"
            "Source: broken.bmp rx.bmp\nSource: c.bmp rc.bmp, 60, 40\nSelection: 75\nTranslation: 10\n"
            "Compositage: stack.bmp\nQuitter:\n",
            2);
    // Unreadable sources are work not done, whatever the selection: summed up at the end, status 2.
    EXPECT_NE(result.output.find("  - 2 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 2 (missing.bmp), "
                                 "4 (broken.bmp)\n"),
              std::string::npos)
        << result.output;
    // Unreadable jobs are listed after the bar with their reason and ranked last; 75 % of 5 would
    // keep 4, but the two unreadable jobs are not kept, which leaves 3.
    EXPECT_NE(result.output.find(std::string(50, '*') + "\n"
                                 "Image 2 (missing.bmp) illisible (impossible d'ouvrir l'image missing.bmp) : "
                                 "classee derniere, non retenue\n"
                                 "Image 4 (broken.bmp) illisible (fichier BMP trop court, en-tete incomplet (16 octets)) : "
                                 "classee derniere, non retenue\n"
                                 "Selection : 3 image(s) gardee(s) sur 5\n"),
              std::string::npos)
        << result.output;
    // During the job loop, each rejected job prints this one line instead of its whole block.
    EXPECT_NE(result.output.find("Image 2 (missing.bmp) non retenue : illisible\n\n"), std::string::npos);
    EXPECT_NE(result.output.find("Image 4 (broken.bmp) non retenue : illisible\n\n"), std::string::npos);
    for (const char* name : {"ra.bmp", "rb.bmp", "rc.bmp"}) EXPECT_TRUE(exists(name)) << name;
    EXPECT_FALSE(exists("rm.bmp"));
    EXPECT_FALSE(exists("rx.bmp"));
    const std::vector<QualityLine> list = readQualityList(dir_.file("qualite.lst"));
    ASSERT_EQ(list.size(), 5u);
    // The readable jobs rank first (c unblurred, then b, then a blurred twice); the unreadable
    // ones follow in job order.
    const int ranks[] = {3, 4, 2, 5, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].rank, ranks[i]) << i;
    const std::string text = read("qualite.lst");
    // An unreadable job is written with quality -1.0000 and stacked 0.
    EXPECT_NE(text.find("\n2 4 -1.0000 0 missing.bmp\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n4 5 -1.0000 0 broken.bmp\n"), std::string::npos) << text;
    // The composite divides by the three kept jobs: the same as a run of those three alone.
    const std::string kept = read("stack.bmp");
    // Writes ra, rb and rc again; only the composites are compared.
    run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: b.bmp rb.bmp\nSource: c.bmp rc.bmp, 60, 40\n"
        "Translation: 10\nCompositage: alone.bmp\nQuitter:\n");
    EXPECT_EQ(kept, read("alone.bmp"));

    // Half of five keeps three: the blurred a goes, with its rank.
    const test::ProgramRun half =
        run("Reference: ref.bmp\nSource: a.bmp ha.bmp\nSource: b.bmp hb.bmp\nSource: c.bmp hc.bmp\n"
            "Selection: 50\nTranslation: 10\nQuitter:\n");
    // Of these three jobs, 50 % keeps two: a, with rank 3 of 3, is dropped and writes no result
    // file.
    EXPECT_NE(half.output.find("\nImage 1 (a.bmp) non retenue : rang 3 sur 3\n\n" + std::string(50, '*')),
              std::string::npos)
        << half.output;
    EXPECT_FALSE(exists("ha.bmp"));
}

TEST_F(SelectionRun, TheAutomaticReferenceTakesTheJobsPoint) {
    save(frame(5, -3, 2), "a.bmp");
    save(frame(-7, 4), "b.bmp");
    const test::ProgramRun result =
        run("Source: a.bmp ra.bmp\nSource: b.bmp rb.bmp 60 40\nSelection: 100\nTranslation: 10\nQuitter:\n");
    EXPECT_NE(result.output.find("Reference automatique : image 2 (b.bmp), la plus nette Point x0=60 y0=40\n"
                                 "Chargement du fichier b.bmp FIN\n"),
              std::string::npos)
        << result.output;
    // Without Selection a missing reference still stops the run, and so does a
    // Selection whose sources cannot be read.
    const test::ProgramRun none = run("Source: a.bmp ra.bmp\nTranslation: 10\nQuitter:\n", 1);
    EXPECT_NE(none.output.find("Erreur : pas d'image de reference\n" + kFatal), std::string::npos);
    // Selection with no readable source has its own message and also stops the run.
    const test::ProgramRun unreadable = run("Source: nothing.bmp r.bmp\nSelection: 50\nQuitter:\n", 1);
    EXPECT_NE(unreadable.output.find("Erreur : pas d'image de reference (aucune image source lisible)\n" + kFatal),
              std::string::npos)
        << unreadable.output;
}

TEST_F(SelectionRun, PercentagesOtherThanOneToOneHundredAreRefusedBeforeAnyLoading) {
    save(frame(0, 0), "a.bmp");
    // Zero, over 100, non-numeric, a fraction, a negative, trailing text, a lone sign and an empty
    // argument.
    const char* arguments[] = {"0", "101", "abc", "50.5", "-5", "1000", "7x", "%", ""};
    for (const char* argument : arguments) {
        const test::ProgramRun result =
            run(std::string("Reference: ref.bmp\nSource: a.bmp r.bmp\nSelection: ") + argument + "\nQuitter:\n", 1);
        const std::string tail = std::string("Erreur : Selection attend un pourcentage entier de 1 \x88 100 (lu : \"") +
                                 argument + "\")\n" + kFatal;
        ASSERT_GE(result.output.size(), tail.size()) << argument;
        // The refusal is the last thing printed before the fatal ending.
        EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << argument;
        // Refused while the script is read: nothing is loaded and neither list is written.
        EXPECT_EQ(result.output.find("Chargement"), std::string::npos) << argument;
        EXPECT_FALSE(exists("qualite.lst")) << argument;
        EXPECT_FALSE(exists("shift.lst")) << argument;
    }
}

// "Selection: N images" keeps the N sharpest frames (all of them when N is
// more than there are); a count that is not a whole number from 1 to 30000
// is refused before any loading.
TEST_F(SelectionRun, ACountOfImagesKeepsThatManySharpestFrames) {
    // No blur on a, one pass on c, two on b and three on d, so a and c are the sharpest two.
    save(frame(0, 0), "a.bmp");
    save(frame(2, 1, 2), "b.bmp");
    save(frame(-1, 2, 1), "c.bmp");
    save(frame(1, -2, 3), "d.bmp");
    const std::string sources =
        "Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: b.bmp rb.bmp\nSource: c.bmp rc.bmp\n"
        "Source: d.bmp rd.bmp\nTranslation: 6\n";
    // A count followed by "images" switches Selection from a percentage to a number of frames, and
    // its echo changes to match.
    const test::ProgramRun two = run(sources + "Selection: 2 images\nQuitter:\n");
    EXPECT_NE(two.output.find("Selection des 2 images les plus nettes\n"), std::string::npos) << two.output;
    EXPECT_NE(two.output.find("Selection : 2 image(s) gardee(s) sur 4\n"), std::string::npos) << two.output;
    EXPECT_TRUE(exists("ra.bmp"));
    EXPECT_TRUE(exists("rc.bmp"));
    EXPECT_FALSE(exists("rb.bmp"));
    EXPECT_FALSE(exists("rd.bmp"));
    // Lowercase command, capitalised "Images" and a count above the 4 jobs are all accepted, and
    // every frame is kept.
    const test::ProgramRun all = run(sources + "selection: 9 Images\nQuitter:\n");
    EXPECT_NE(all.output.find("Selection : 4 image(s) gardee(s) sur 4\n"), std::string::npos) << all.output;
    for (const char* argument : {"0", "30001", "2x", "-3"}) {
        const test::ProgramRun refused = run(sources + "Selection: " + argument + " images\nQuitter:\n", 1);
        // The refused argument is quoted in full, including " images".
        EXPECT_NE(refused.output.find(std::string("Erreur : Selection attend un nombre entier d'images de 1 \x88 30000 "
                                                  "(lu : \"") + argument + " images\")\n"),
                  std::string::npos)
            << refused.output;
        EXPECT_EQ(refused.output.find("Chargement"), std::string::npos) << argument;
    }
}

}  // namespace
}  // namespace qv
