// The real program with the output commands: frames on the reference's
// canvas, no registered frame at all, the 16-bit composite as astropy,
// cfitsio, fitsverify and libtiff read it, and the table of jobs.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace qv {
namespace {

using test::fileExists;
using test::readText;

class OutputRun : public test::MoonFolder {
protected:
    void SetUp() override {
        MoonFolder::SetUp();
        reference_ = frame(0, 0);
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    void remove(const std::string& name) const { std::filesystem::remove(file(name)); }

    Image reference_;
};

std::string withoutLines(std::string text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) text.erase(at, line.size());
    }
    return text;
}

const std::string kCanvasEcho =
    "La taille de sortie des images sera celle de l'image de reference : toutes les images recalees auront la "
    "m\x90me taille\n";

TEST_F(OutputRun, ReferenceCanvasAndNoRegisteredFrame) {
    save(turned(2, 1, 1.0), "a.bmp");
    save(turned(-3, 2, -1.5), "b.bmp");
    const std::string jobs = "Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: b.bmp rb.bmp\nTranslation: 6\n"
                             "Angle: -2, 2, 0.5\nCompositage: pile.bmp\n";
    const std::vector<std::string> stackFiles = {"pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit", "shift.lst"};
    auto keep = [&] {
        std::vector<std::string> bytes;
        for (const std::string& name : stackFiles) bytes.push_back(readText(file(name)));
        return bytes;
    };

    // As documented: turned frames come out on larger canvases of their own.
    const test::ProgramRun free = run(jobs + "Quitter:\n");
    EXPECT_EQ(free.status, 0) << free.output;
    const std::vector<std::string> freeStack = keep();
    // Frame b is found turned by about -0.8 degree: 129 x 97.
    const Image freeB = test::loadBmpFile(file("rb.bmp"));
    EXPECT_GT(freeB.width, 128) << free.output;
    EXPECT_GT(freeB.height, 96);
    remove("ra.bmp");
    remove("rb.bmp");

    // On the reference's canvas: every frame 128 x 96; the shifts, the
    // composite and the rest of the console are those of the run above.
    const test::ProgramRun canvas = run(jobs + "dimension: origine\nQuitter:\n");
    EXPECT_EQ(canvas.status, 0) << canvas.output;
    EXPECT_EQ(withoutLines(canvas.output, {kCanvasEcho}), free.output);
    EXPECT_EQ(keep(), freeStack);
    for (const char* name : {"ra.bmp", "rb.bmp"}) {
        const Image registered = test::loadBmpFile(file(name));
        EXPECT_EQ(registered.width, 128) << name;
        EXPECT_EQ(registered.height, 96) << name;
    }

    // No registered frame: the same shift list and composite, nothing else.
    remove("ra.bmp");
    remove("rb.bmp");
    const std::string noFramesEcho = "Images recalees : aucune ne sera ecrite (seuls shift.lst et les compositages)\n";
    const test::ProgramRun none = run(jobs + "Dimension: Origine\nResultats: Non\nQuitter:\n");
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(none.output, withoutLines(canvas.output, {"Sauvegarde d'une image ra.bmp FIN\n",
                                                        "Sauvegarde d'une image rb.bmp FIN\n"})
                               .insert(canvas.output.find(kCanvasEcho) + kCanvasEcho.size(), noFramesEcho));
    EXPECT_EQ(keep(), freeStack);
    EXPECT_EQ(files(), (std::set<std::string>{"ref.bmp", "a.bmp", "b.bmp", "s.txt", "shift.lst", "pile.bmp",
                                              "pileR.fit", "pileV.fit", "pileB.fit"}));
}

// One frame on the reference's canvas, stacked alone: where the frame fully
// covers, the composite is the frame itself, so the frame lies where the
// composite put it; elsewhere the composite (coverage-weighted) is darker.
TEST_F(OutputRun, CanvasFrameLiesWhereTheCompositeReadsIt) {
    save(turned(-3, 2, -1.5), "a.bmp");
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nTranslation: 6\nAngle: -2, 2, 0.5\nDimension: Origine\n"
            "Compositage: pile.bmp\nQuitter:\n");
    ASSERT_EQ(result.status, 0) << result.output;
    const Image registered = test::loadBmpFile(file("ra.bmp"));
    const Image composite = test::loadBmpFile(file("pile.bmp"));
    ASSERT_EQ(registered.width, 128);
    ASSERT_EQ(registered.height, 96);
    int equal = 0, darker = 0, brighter = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 3; ++c) {
                const int r = registered.pixel(x, y)[c], s = composite.pixel(x, y)[c];
                equal += r == s;
                darker += s < r;
                brighter += s > r;
            }
    EXPECT_EQ(brighter, 0);
    EXPECT_GT(equal, 128 * 96 * 3 * 9 / 10);
    EXPECT_GT(darker, 0);  // the turned frame's edges
}

// Integer shifts of crops: every registered frame equals the reference where
// it has data, so the coverage-normalised mean is the reference x 257
// wherever any frame reached, and 0 where none did; a frame that could not be
// read does not darken it.
TEST_F(OutputRun, SixteenBitCompositeAsStandardReadersSeeIt) {
    save(frame(5, -3), "a.bmp");
    save(frame(-3, 2), "b.bmp");
    const std::string jobs = "Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: gone.bmp rg.bmp\nSource: b.bmp rb.bmp\n"
                             "Translation: 16\nCompositage: pile.bmp\n";
    const test::ProgramRun plain = run(jobs + "Quitter:\n");
    EXPECT_EQ(plain.status, 2);  // gone.bmp: work not done
    // Without the new commands nothing else is written.
    EXPECT_EQ(files(), (std::set<std::string>{"ref.bmp", "a.bmp", "b.bmp", "s.txt", "shift.lst", "ra.bmp", "rb.bmp",
                                              "pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"}));
    std::vector<std::string> planes;
    for (const char* name : {"pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"}) planes.push_back(readText(file(name)));

    const test::ProgramRun result = run(jobs + "compositage16: pile16\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(withoutLines(result.output, {"Compositage 16 bits normalise : pile16.fit, pile16.tif et pile16.png\n",
                                           "Sauvegarde du compositage 16 bits pile16.fit FIN\n"
                                           "Sauvegarde du compositage 16 bits pile16.tif FIN\n"
                                           "Sauvegarde du compositage 16 bits pile16.png FIN\n"}),
              plain.output);
    // The documented planes and BMP stay byte for byte.
    std::vector<std::string> again;
    for (const char* name : {"pile.bmp", "pileR.fit", "pileV.fit", "pileB.fit"}) again.push_back(readText(file(name)));
    EXPECT_EQ(again, planes);

    std::vector<int> expected(128 * 96 * 3);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool reached = (x + 5 < 128 && y - 3 >= 0) || (x - 3 >= 0 && y + 2 < 96);
            for (int k = 0; k < 3; ++k)  // red, green, blue; the picture stores blue first
                expected[(static_cast<std::size_t>(y) * 128 + x) * 3 + k] =
                    reached ? reference_.pixel(x, y)[2 - k] * 257 : 0;
        }
    // The corner no frame reached, and one that only frame b reached, where the old composite is at half level.
    EXPECT_EQ(expected[0], 0);
    EXPECT_EQ(expected[127 * 3], reference_.pixel(127, 0)[2] * 257);

    // astropy.
    const std::string dump = file("astropy.txt");
    const std::string command = std::string(QUORVANEL_PYTHON3) + " " + QUORVANEL_E2E_DIR + "/read_composite16.py " +
                                file("pile16.fit") + " > " + dump + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(dump);
    std::istringstream lines(readText(dump));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "NAXIS 3 128 96 3");
    std::getline(lines, line);
    EXPECT_EQ(line, "BITPIX 16 BZERO 32768 BSCALE 1");
    std::getline(lines, line);
    EXPECT_EQ(line, "NCOMBINE 2");
    std::getline(lines, line);
    EXPECT_EQ(line, "CREATOR Quorvanel 2.1");
    std::getline(lines, line);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(DATE 20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "DATA uint16 3 96 128");
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); i += 3) {
        int r = -1, g = -1, b = -1;
        lines >> r >> g >> b;
        mismatches += r != expected[i] || g != expected[i + 1] || b != expected[i + 2];
    }
    EXPECT_EQ(mismatches, 0);

    // fitsverify.
    const std::string report = file("verify.txt");
    EXPECT_EQ(std::system(("fitsverify " + file("pile16.fit") + " > " + report + " 2>&1").c_str()), 0)
        << readText(report);
    EXPECT_NE(readText(report).find("Verification found 0 warning(s) and 0 error(s)."), std::string::npos)
        << readText(report);

    // libtiff.
    TIFF* tiff = TIFFOpen(file("pile16.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(width, 128u);
    EXPECT_EQ(height, 96u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);
    std::vector<std::uint16_t> row(128 * 3);
    mismatches = 0;
    for (std::uint32_t y = 0; y < 96; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        for (int i = 0; i < 128 * 3; ++i) mismatches += row[i] != expected[y * 128 * 3 + i];
    }
    TIFFClose(tiff);
    EXPECT_EQ(mismatches, 0);
}

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

TEST_F(OutputRun, TableOfJobs) {
    save(frame(4, -2), "a.bmp");
    save(frame(2, 1), "b.bmp");
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: gone.bmp rg.bmp\nSource: b.bmp rb.bmp\n"
            "Translation: 4\nAngle: -1, 1, 0.5\nTableau: recalage.csv\nQuitter:\n");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("Tableau des images : recalage.csv\n"), std::string::npos);
    EXPECT_NE(result.output.find("\nSauvegarde du tableau recalage.csv FIN\n"), std::string::npos);
    // The shift of frame a is on the edge of the range: "Non optimal" in shift.lst, edge 1 in the table.
    EXPECT_EQ(readText(file("shift.lst")), "-4 -2   Non optimal\n-2 1 \n");

    std::istringstream lines(readText(file("recalage.csv")));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds");
    // The angles as the console printed them.
    const std::regex theta(R"(theta=(-?[0-9.]+)  DeltaX)");
    std::vector<std::string> angles;
    for (auto m = std::sregex_iterator(result.output.begin(), result.output.end(), theta); m != std::sregex_iterator(); ++m)
        angles.push_back((*m)[1]);
    ASSERT_EQ(angles.size(), 2u);
    struct Row {
        const char* job;
        const char* source;
        const char* result;
        const char* deltaX;
        const char* deltaY;
        const char* edge;
    };
    const Row rows[] = {{"1", "a.bmp", "ra.bmp", "4", "-2", "1"}, {"3", "b.bmp", "rb.bmp", "2", "1", "0"}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        if (i == 1) {
            EXPECT_EQ(line, "2,gone.bmp,,,,,,,");
            continue;
        }
        const Row& expected = rows[i / 2];
        const std::vector<std::string> fields = csvFields(line);
        ASSERT_EQ(fields.size(), 9u) << line;
        EXPECT_EQ(fields[0], expected.job);
        EXPECT_EQ(fields[1], expected.source);
        EXPECT_EQ(fields[2], expected.result);
        EXPECT_EQ(fields[3], expected.deltaX);
        EXPECT_EQ(fields[4], expected.deltaY);
        EXPECT_EQ(fields[5], angles[i / 2]);
        EXPECT_GT(std::stod(fields[6]), 0.0) << line;
        EXPECT_EQ(fields[7], expected.edge);
        EXPECT_GE(std::stod(fields[8]), 0.0) << line;
        EXPECT_TRUE(std::regex_match(fields[8], std::regex(R"(\d+\.\d\d\d)"))) << line;
    }
    EXPECT_FALSE(std::getline(lines, line));
}

// With Selection the table adds each frame's sharpness and whether it was
// kept, as qualite.lst has them; a frame left out has no registration figures.
TEST_F(OutputRun, TableWithSelection) {
    save(frame(4, -2), "a.bmp");
    save(turned(2, 1, 0.0), "b.bmp");
    save(frame(-3, 3), "c.bmp");
    const test::ProgramRun result =
        run("Reference: ref.bmp\nSource: a.bmp ra.bmp\nSource: b.bmp rb.bmp\nSource: gone.bmp rg.bmp\n"
            "Source: c.bmp rc.bmp\nSelection: 50\nTranslation: 8\nTableau: t.csv\nQuitter:\n");
    EXPECT_EQ(result.status, 2) << result.output;
    std::istringstream quality(readText(file("qualite.lst")));
    std::istringstream table(readText(file("t.csv")));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds,quality,selected");
    int kept = 0;
    for (int job = 1; job <= 4; ++job) {
        int number = 0, rank = 0, stacked = -1;
        double sharpness = 0.0;
        std::string source;
        quality >> number >> rank >> sharpness >> stacked >> source;
        ASSERT_TRUE(std::getline(table, line));
        const std::vector<std::string> fields = csvFields(line);
        ASSERT_EQ(fields.size(), 11u) << line;
        EXPECT_EQ(fields[0], std::to_string(job));
        EXPECT_EQ(fields[1], source);
        EXPECT_EQ(fields[10], std::to_string(stacked)) << line;
        if (source == "gone.bmp")
            EXPECT_EQ(fields[9], "") << line;
        else
            EXPECT_NEAR(std::stod(fields[9]), sharpness, 0.00005) << line;
        // Registered frames have their figures; frames left out have none.
        EXPECT_EQ(fields[3].empty(), stacked == 0) << line;
        EXPECT_EQ(fields[2], stacked ? "r" + source : "") << line;
        kept += stacked;
    }
    EXPECT_EQ(kept, 2);
    EXPECT_FALSE(std::getline(table, line));
}

TEST_F(OutputRun, BadValuesStopBeforeAnythingIsLoaded) {
    const test::ProgramRun result = run("Reference: ref.bmp\nTableau: nowhere/t.csv\nQuitter:\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Tableau des images : nowhere/t.csv\nErreur : le dossier nowhere n'existe pas (fichier "
                                 "nowhere/t.csv)\nErreur fatale, appuyez sur entree.\nFatal error. Press return.\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Chargement"), std::string::npos);
    EXPECT_FALSE(fileExists(file("shift.lst")));
}

}  // namespace
}  // namespace qv
