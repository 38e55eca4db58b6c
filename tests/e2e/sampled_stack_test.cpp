// Registered frames sampled once through their map: the Interpolation
// command as the script reader takes it, and whole runs of the real program
// on a simulated capture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/frame_job.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(Interpolation, TheCommandTakesOneKernelWordInBothSpellingsAndRefusesAnyOther) {
    const struct {
        const char* line;
        Kernel kernel;
        const char* echo;
    } accepted[] = {
        {"Interpolation: Bilineaire\n", Kernel::Bilinear, "Interpolation des images recal\x8E" "es : bilin\x8E" "aire\n"},
        {"interpolation: bicubique\n", Kernel::CatmullRom, "Interpolation des images recal\x8E" "es : bicubique (Catmull-Rom)\n"},
        {"Interpolation: Bspline\r\n", Kernel::BSpline,
         "Interpolation des images recal\x8E" "es : B-spline cubique pr\x8E" "filtr\x8E" "e\n"},
        {"Interpolation: lanczos\n", Kernel::Lanczos3, "Interpolation des images recal\x8E" "es : Lanczos-3\n"},
    };
    for (const auto& c : accepted) {
        const test::InterpretedScript run = test::interpretScriptText(c.line);
        EXPECT_FALSE(run.stopped) << c.line;
        EXPECT_TRUE(run.settings.interpolationGiven) << c.line;
        EXPECT_EQ(run.settings.interpolation, c.kernel) << c.line;
        EXPECT_EQ(run.console, c.echo) << c.line;
        EXPECT_TRUE(samplesOnce(run.settings));
    }
    const struct {
        const char* script;
        const char* message;
    } refused[] = {
        {"Translation: 5\nInterpolation: Cubique\n",
         "Erreur : interpolation \"Cubique\" inconnue ligne 2 (Bilineaire, Bicubique, Bspline ou Lanczos)\n"},
        {"Interpolation:\n", "Erreur : interpolation \"\" inconnue ligne 1"},
        {"Interpolation: Lanczos, 3\n", "Erreur : interpolation \"3\" inconnue ligne 1"},
    };
    for (const auto& c : refused) {
        const test::InterpretedScript run = test::interpretScriptText(c.script);
        EXPECT_TRUE(run.stopped) << c.script;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    }
    // Without any of the stacking path's commands the frames keep the bilinear rule.
    EXPECT_FALSE(samplesOnce(test::interpretScriptText("Translation: 5\nBloc: 32, 8, 2\nCompositage: c.bmp\n").settings));
    for (const char* line : {"Souspixel:\n", "Compositage16: c\n", "ReferenceComposee: 4\n", "Bloc: 32, 8, 2\nSelectionLocale: 50\n"})
        EXPECT_TRUE(samplesOnce(test::interpretScriptText(line).settings)) << line;
}

// Mean absolute difference of the grey levels of a composite and the scene
// over the middle of the picture.
double distanceToScene(const Image& stack, const Image& scene) {
    double sum = 0;
    long count = 0;
    for (int y = 40; y < scene.height - 40; ++y)
        for (int x = 40; x < scene.width - 40; ++x) {
            const std::uint8_t* a = stack.pixel(x, y);
            const std::uint8_t* b = scene.pixel(x, y);
            sum += std::fabs((a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2])) / 3.0;
            ++count;
        }
    return sum / count;
}

// Frames moved by fractions of a pixel and stacked: one sampling with a
// sharp kernel comes closer to the scene than the bilinear weights, which
// blur each frame by as much as the fraction of its shift.
TEST(SampledStack, ASharpKernelStacksCloserToTheSceneThanTheBilinearWeights) {
    const test::TempDir dir;
    const std::string data = std::string(QUORVANEL_TEST_DATA) + "/saturn-320x240.bmp";
    const test::ProgramRun made = test::runProgram(
        dir.path(),
        {"--source", data, "--out", dir.path(), "--size", "240x180", "--frames", "8", "--subpixel", "--max-shift", "5",
         "--noise", "1", "--range", "8", "--seed", "3"},
        "", QUORVANEL_SIMULATOR);
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string script = test::readText(dir.file("script.txt"));
    const Image scene = test::loadBmpFile(dir.file("reference.bmp"));
    auto stacked = [&](const std::string& kernel) {
        std::string text = script;
        text.insert(text.rfind("Quitter:"), "Souspixel:\nResultats: Non\nInterpolation: " + kernel +
                                                "\nCompositage: " + kernel + ".bmp\n");
        test::writeText(dir.file("run.txt"), text);
        const test::ProgramRun run = test::runProgram(dir.path(), {"run.txt"});
        EXPECT_EQ(run.status, 0) << run.output;
        return distanceToScene(test::loadBmpFile(dir.file(kernel + ".bmp")), scene);
    };
    const double bilinear = stacked("Bilineaire");
    for (const char* kernel : {"Bicubique", "Bspline", "Lanczos"}) {
        const double sharp = stacked(kernel);
        EXPECT_LT(sharp, 0.9 * bilinear) << kernel << ": " << sharp << " against " << bilinear;
    }
}

}  // namespace
}  // namespace qv
