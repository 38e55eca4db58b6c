#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "app/script_reader.h"
#include "global/translation_search.h"
#include "global/registered_resample.h"
#include "global/subpixel.h"
#include "global/subpixel_text.h"
#include "image/bilinear.h"
#include "image/cubic.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Full 640 x 480 frames of the Saturn picture, as a camera gives them; the
// frames' content lies (deltaX, deltaY) from the reference's, turned by
// `degrees` about the centre.
struct Saturn {
    Image picture = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/../../data/saturn.bmp");
    Image reference = frame(0, 0, 0);
    Image frame(double deltaX, double deltaY, double degrees) const {
        Image f = test::renderFrame(picture, 0, 0, 640, 480, deltaX, deltaY, degrees);
        f.originX = 320;
        f.originY = 240;
        return f;
    }
};

const Saturn& saturn() {
    static const Saturn s;
    return s;
}

constexpr double kRadiansPerDegree = 3.141592654 / 180.0;

TEST(Subpixel, RecoversKnownFractionalShifts) {
    struct Case {
        double deltaX, deltaY, degrees;
        int startX, startY;  // the whole-pixel shift the scan would give
    };
    const Case cases[] = {
        {3.27, -5.12, 0, 3, -5},
        {0.02, -0.01, 0, 0, 0},     // near zero
        {0.0, 0.0, 0, 0, 0},
        {0.49, -0.51, 0, 0, -1},    // near half a pixel, from either neighbour
        {0.49, -0.51, 0, 1, 0},
        {-2.5, 7.5, 0, -3, 8},
        {-2.5, 7.5, 0, -2, 7},
        {6.71, 2.38, 1.3, 7, 2},    // turned frames
        {-4.45, -0.06, -2.2, -4, 0},
    };
    for (const Case& c : cases) {
        const Image frame = saturn().frame(c.deltaX, c.deltaY, c.degrees);
        const float angle = static_cast<float>(c.degrees * kRadiansPerDegree);
        const SubpixelShift shift = refineSubpixel(frame.view(), saturn().reference.view(), angle, c.startX, c.startY);
        EXPECT_NEAR(shift.deltaX, c.deltaX, 0.03) << c.deltaX << ", " << c.deltaY << " from " << c.startX;
        EXPECT_NEAR(shift.deltaY, c.deltaY, 0.03) << c.deltaX << ", " << c.deltaY << " from " << c.startY;
        // The shift the registered picture takes is the same one in the frame's own axes.
        const double cs = static_cast<float>(std::cos(static_cast<double>(angle)));
        const double sn = static_cast<float>(std::sin(static_cast<double>(angle)));
        EXPECT_FLOAT_EQ(shift.resampleX, static_cast<float>(shift.deltaX * cs - shift.deltaY * sn));
        EXPECT_FLOAT_EQ(shift.resampleY, static_cast<float>(shift.deltaX * sn + shift.deltaY * cs));
    }
}

// The row-wise sampler of unturned frames against the plain one: the same
// bits at every step, so the same result, on real frames and on random
// pictures with holes in their coverage, odd sizes and far reference points.
TEST(Subpixel, EveryKernelGivesThePlainBits) {
    struct Case {
        Image current, reference;
        float angle;
        int startX, startY;
    };
    std::vector<Case> cases;
    for (const double shift : {0.37, -2.81, 0.5})
        cases.push_back({saturn().frame(shift, -shift / 2, 0), copyImage(saturn().reference.view()), 0.0f,
                         static_cast<int>(std::lround(shift)), static_cast<int>(std::lround(-shift / 2))});
    for (const double turn : {1.2, -0.7, 2.9})
        cases.push_back({saturn().frame(1.3, -0.6, turn), copyImage(saturn().reference.view()),
                         static_cast<float>(turn * 3.14159265358979 / 180.0), 1, -1});
    // Random pictures made smoother (the colours of each pixel the mean of
    // it and its right and lower neighbours), so that shifts are measurable
    // beside the noise, with their holes in coverage kept.
    auto smoothed = [](Image picture) {
        for (int y = 0; y + 1 < picture.height; ++y)
            for (int x = 0; x + 1 < picture.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    picture.pixel(x, y)[ch] = static_cast<std::uint8_t>(
                        (picture.pixel(x, y)[ch] + picture.pixel(x + 1, y)[ch] + picture.pixel(x, y + 1)[ch]) / 3);
        return picture;
    };
    std::mt19937 random(11);
    for (int k = 0; k < 24; ++k) {
        const int w = 20 + static_cast<int>(random() % 60), h = 16 + static_cast<int>(random() % 50);
        Case c{smoothed(test::randomImage(w, h, random, k % 2 == 1)),
               smoothed(test::randomImage(w + 3, h - 2, random, k % 3 == 1)),
               k >= 16 ? 0.01f * static_cast<float>(k - 19) : 0.0f, static_cast<int>(random() % 7) - 3,
               static_cast<int>(random() % 7) - 3};
        c.current.originX = static_cast<int>(random() % (w + 10)) - 5;
        c.current.originY = static_cast<int>(random() % (h + 10)) - 5;
        c.reference.originX = c.reference.width / 2;
        c.reference.originY = c.reference.height / 3;
        cases.push_back(std::move(c));
    }
    std::vector<std::pair<const char*, SubpixelKernel>> forms = {{"row-wise", SubpixelKernel::RowWise}};
    if (simdTargetSupported(SimdTarget::Avx2)) forms.push_back({"lanes", SubpixelKernel::Lanes});
    int refined = 0;
    for (const Case& c : cases) {
        const SubpixelShift plain = refineSubpixel(c.current.view(), c.reference.view(), c.angle, c.startX, c.startY,
                                                   SubpixelKernel::Plain);
        refined += plain.refined;
        for (const auto& form : forms) {
            const SubpixelShift fast = refineSubpixel(c.current.view(), c.reference.view(), c.angle, c.startX,
                                                      c.startY, form.second);
            EXPECT_EQ(plain.deltaX, fast.deltaX) << form.first;
            EXPECT_EQ(plain.deltaY, fast.deltaY) << form.first;
            EXPECT_EQ(plain.refined, fast.refined) << form.first;
        }
    }
    EXPECT_GE(refined, 10);  // the sums decide the steps of these cases, not only the fallbacks
}

// A whole-pixel start two or three pixels off: the search reaches its
// one-pixel bound, re-centres there while the residual falls, and says so.
TEST(Subpixel, AStartPixelsOffComesBackAndSaysItReachedTheBound) {
    struct Case {
        double deltaX, deltaY, degrees;
        int startX, startY;
    };
    const Case cases[] = {
        {5.3, -4.2, 0, 3, -2},   // two pixels off on each axis
        {5.3, -4.2, 0, 2, -4},   // three in x
        {-3.4, 2.6, 1.1, -1, 3},  // turned
    };
    for (const Case& c : cases) {
        const Image frame = saturn().frame(c.deltaX, c.deltaY, c.degrees);
        const float angle = static_cast<float>(c.degrees * kRadiansPerDegree);
        const SubpixelShift shift = refineSubpixel(frame.view(), saturn().reference.view(), angle, c.startX, c.startY);
        EXPECT_NEAR(shift.deltaX, c.deltaX, 0.05) << c.startX << ", " << c.startY;
        EXPECT_NEAR(shift.deltaY, c.deltaY, 0.05) << c.startX << ", " << c.startY;
        EXPECT_TRUE(shift.reachedBound);
        EXPECT_GE(shift.recentred, 1);
        EXPECT_EQ(subpixelLine(shift).rfind("Ajustement sous-pixel : borne d'un pixel atteinte, recentr\x8E ", 0), 0u)
            << subpixelLine(shift);
    }
    // A start within a pixel never reaches the bound: one line, as before.
    const SubpixelShift near = refineSubpixel(saturn().frame(5.3, -4.2, 0).view(), saturn().reference.view(), 0.0f, 5, -4);
    EXPECT_FALSE(near.reachedBound);
    EXPECT_FALSE(near.checked);
    EXPECT_EQ(subpixelLine(near), "Ajustement sous-pixel : DeltaX=5.30   DeltaY=-4.20\n");
}

// A start far from the truth, beyond what re-centring can walk: phase
// correlation over the whole frame gives the start that wins.
TEST(Subpixel, AFarStartIsCheckedAgainstTheWholeFrame) {
    const Image frame = saturn().frame(-6.37, 9.21, 0);
    const SubpixelShift shift = refineSubpixel(frame.view(), saturn().reference.view(), 0.0f, 4, 1);
    EXPECT_TRUE(shift.reachedBound);
    EXPECT_TRUE(shift.checked);
    EXPECT_NEAR(shift.checkX, -6.37, 0.5);
    EXPECT_NEAR(shift.checkY, 9.21, 0.5);
    EXPECT_NEAR(shift.deltaX, -6.37, 0.05);
    EXPECT_NEAR(shift.deltaY, 9.21, 0.05);
    EXPECT_NE(subpixelLine(shift).find(" ; corr\x8Elation de phase sur toute l'image : DeltaX="), std::string::npos)
        << subpixelLine(shift);
}

// A repeating pattern with one broad disk on it, the start one period off:
// the pattern alone lays the frame on the reference a period away, well
// within the bound, but the disk then leaves a residual far above the noise.
// The whole frame is consulted, its shift wins and the line says why.
TEST(Subpixel, AStartAPeriodOffIsCaughtByItsPoorResidual) {
    auto scene = [](double deltaX, double deltaY) {
        Image picture = makeImage(240, 200, 120, 100);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const double u = x - 120 - deltaX, v = y - 100 - deltaY;
                const double pattern = 20.0 * std::sin(u * 2 * 3.14159265358979 / 12) * std::sin(v * 2 * 3.14159265358979 / 12);
                const double disk = 120.0 / (1.0 + std::exp(std::hypot(u - 20, v + 10) - 35.0));
                std::uint8_t* p = picture.pixel(x, y);
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(100.0 + pattern + disk));
                p[kCoverage] = 255;
            }
        return picture;
    };
    const Image reference = scene(0, 0), frame = scene(2.3, -1.4);
    const SubpixelShift off = refineSubpixel(frame.view(), reference.view(), 0.0f, 14, -1);
    EXPECT_FALSE(off.reachedBound);
    EXPECT_TRUE(off.poorResidual) << off.residualRatio;
    EXPECT_TRUE(off.tookCheck);
    EXPECT_NEAR(off.deltaX, 2.3, 0.05);
    EXPECT_NEAR(off.deltaY, -1.4, 0.05);
    EXPECT_EQ(subpixelLine(off).rfind("Ajustement sous-pixel : r\x8Esidu ", 0), 0u) << subpixelLine(off);
    const std::string line = subpixelLine(off);
    EXPECT_NE(line.find(" fois le bruit ; corr\x8Elation de phase sur toute l'image : DeltaX=2."), std::string::npos) << line;
    EXPECT_NE(line.find(" (retenue)\nAjustement sous-pixel : DeltaX=2."), std::string::npos) << line;
    // From the right start nothing is poor and the line is the single one.
    const SubpixelShift right = refineSubpixel(frame.view(), reference.view(), 0.0f, 2, -1);
    EXPECT_FALSE(right.poorResidual) << right.residualRatio;
    const std::string single = subpixelLine(right);
    EXPECT_EQ(single.rfind("Ajustement sous-pixel : DeltaX=2.", 0), 0u) << single;
    EXPECT_EQ(std::count(single.begin(), single.end(), '\n'), 1) << single;
}

// 320 x 240 frames turned by up to three degrees, from scans one or two
// degrees off: the angle comes back with the shift, and the line shows it.
TEST(Subpixel, TheAngleIsRefinedWithTheShiftFromScansDegreesOff) {
    const Image picture = test::loadBmpFile(std::string(QUORVANEL_TEST_DATA) + "/../../data/moon-photo.bmp");
    Image reference = test::renderFrame(picture, 160, 120, 320, 240, 0, 0, 0);
    reference.originX = 160;
    reference.originY = 120;
    struct Case {
        double deltaX, deltaY, degrees, scanDegrees;
        int startX, startY;
    };
    const Case cases[] = {
        {2.37, -1.62, 2.6, 0.6, 2, -2},    // two degrees off
        {-4.21, 3.08, -2.9, -1.9, -4, 3},  // one degree off
        {0.45, 5.55, 1.4, 3.4, 0, 6},      // two degrees off the other way
    };
    for (const Case& c : cases) {
        Image frame = test::renderFrame(picture, 160, 120, 320, 240, c.deltaX, c.deltaY, c.degrees);
        frame.originX = 160;
        frame.originY = 120;
        const SubpixelShift shift = refineGlobalShift(frame.view(), reference.view(),
                                                      static_cast<float>(c.scanDegrees * kRadiansPerDegree), c.startX,
                                                      c.startY, true);
        EXPECT_TRUE(shift.angleRefined);
        EXPECT_NEAR(shift.angle / kRadiansPerDegree, c.degrees, 0.02) << c.degrees << " from " << c.scanDegrees;
        EXPECT_NEAR(shift.deltaX, c.deltaX, 0.05) << c.degrees << " from " << c.scanDegrees;
        EXPECT_NEAR(shift.deltaY, c.deltaY, 0.05) << c.degrees << " from " << c.scanDegrees;
        char theta[32];
        std::snprintf(theta, sizeof theta, "   theta=%f\n", static_cast<double>(shift.angle) * 180.0 / 3.141592654);
        const std::string line = subpixelLine(shift);
        EXPECT_EQ(line.substr(line.size() - std::strlen(theta)), theta) << line;
    }
}

TEST(Subpixel, KeepsTheWholePixelShiftWithoutTextureOrOverlap) {
    Image flat = makeImage(200, 150, 100, 75);
    for (std::size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = (i % 4 == 3) ? 255 : 90;
    const Image far = copyImage(flat.view());
    Image nowhere = copyImage(flat.view());
    nowhere.originX = -2147483647 - 1;  // the window's bounds are out of int range
    struct Case {
        ImageView current, reference;
        float angle;
        int startX, startY;
    };
    const Case cases[] = {
        {flat.view(), flat.view(), 0.0f, 2, -3},          // a uniform picture has no gradient
        {flat.view(), flat.view(), 0.05f, 7, -3},         // turned, no step taken at all
        {far.view(), flat.view(), 0.0f, 5000, 4000},      // nothing overlaps
        {far.view(), flat.view(), -0.03f, 5000, 4000},    // turned, gives up before the first step
        {flat.view(), nowhere.view(), 0.0f, 1, 1},        // no window in the reference
    };
    for (const Case& c : cases) {
        const SubpixelShift shift = refineSubpixel(c.current, c.reference, c.angle, c.startX, c.startY);
        EXPECT_FALSE(shift.refined);
        EXPECT_EQ(shift.deltaX, c.startX);
        EXPECT_EQ(shift.deltaY, c.startY);
        // However it gave up, the frame takes the whole-pixel shift in its own
        // axes, turned by the cosine and sine in single precision.
        const double cs = static_cast<float>(std::cos(static_cast<double>(c.angle)));
        const double sn = static_cast<float>(std::sin(static_cast<double>(c.angle)));
        EXPECT_EQ(shift.resampleX, static_cast<float>(c.startX * cs - c.startY * sn)) << c.angle;
        EXPECT_EQ(shift.resampleY, static_cast<float>(c.startX * sn + c.startY * cs)) << c.angle;
        EXPECT_EQ(subpixelLine(shift), "Ajustement sous-pixel : DeltaX=" + hundredths(c.startX) + "   DeltaY=" +
                                           hundredths(c.startY) + "  (d\x8E" "calage entier conserv\x8E)\n");
    }
}

TEST(Subpixel, TextWithTwoDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{3.274, "3.27"}, {-5.116, "-5.12"}, {0.004, "0.00"}, {-0.004, "0.00"},
                          {0.005, "0.01"}, {-0.5, "-0.50"},  {12.999, "13.00"}, {-250.0, "-250.00"}};
    for (const Case& c : cases) EXPECT_EQ(hundredths(c.value), c.text) << c.value;

    SubpixelShift shift;
    shift.deltaX = 3.27;
    shift.deltaY = 5.12;
    shift.refined = true;
    // Same signs as the whole-pixel line: -DeltaX, then DeltaY.
    EXPECT_EQ(subpixelShiftListText(shift), "-3.27 5.12 ");
    EXPECT_EQ(subpixelLine(shift), "Ajustement sous-pixel : DeltaX=3.27   DeltaY=5.12\n");
    shift.deltaX = -0.001;
    EXPECT_EQ(subpixelShiftListText(shift), "0.00 5.12 ");
}

TEST(Subpixel, CubicSamplingKeepsWholePixelsAndFallsBackAtTheBorder) {
    std::mt19937 random(7);
    const Image picture = test::randomImage(9, 7, random);
    std::uint8_t cubic[4], bilinear[4];
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            sampleCubicAt(picture.view(), static_cast<float>(x), static_cast<float>(y), cubic);
            EXPECT_EQ(std::vector<std::uint8_t>(cubic, cubic + 4),
                      std::vector<std::uint8_t>(picture.pixel(x, y), picture.pixel(x, y) + 4));
        }
    // Taps beyond the picture, or not fully covered: the bilinear rule.
    const float border[][2] = {{0.5f, 3.5f}, {7.2f, 3.2f}, {3.5f, 5.3f}, {-0.5f, 2.0f}, {20.0f, 2.0f}};
    for (const auto& p : border) {
        sampleCubicAt(picture.view(), p[0], p[1], cubic);
        sampleAt(picture.view(), p[0], p[1], bilinear);
        EXPECT_EQ(std::vector<std::uint8_t>(cubic, cubic + 4), std::vector<std::uint8_t>(bilinear, bilinear + 4));
    }
    Image holed = copyImage(picture.view());
    holed.pixel(4, 4)[kCoverage] = 128;
    sampleCubicAt(holed.view(), 3.5f, 3.5f, cubic);
    sampleAt(holed.view(), 3.5f, 3.5f, bilinear);
    EXPECT_EQ(std::vector<std::uint8_t>(cubic, cubic + 4), std::vector<std::uint8_t>(bilinear, bilinear + 4));
}

// The row-wise grid, in both its forms, against one sample at a time, bit
// for bit: positions across and beyond the borders, coverage with holes, odd
// sizes, more rows than one chunk of the vector form, and columns whose taps
// are not neighbours (the lanes give way to single columns there).
TEST(Subpixel, CubicGridGivesTheSameBitsAsSingleSamples) {
    using Grid = void (*)(ImageView, const std::vector<float>&, const std::vector<float>&, Image&);
    std::vector<std::pair<const char*, Grid>> forms = {{"scalar", sampleCubicGrid}};
    if (simdTargetSupported(SimdTarget::Avx2)) forms.push_back({"avx2", sampleCubicGridAvx2});
    std::mt19937 random(5);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int k = 0; k < 30; ++k) {
        const bool large = k >= 20;
        const int w = 1 + static_cast<int>(random() % (large ? 120 : 40));
        const int h = 1 + static_cast<int>(random() % (large ? 90 : 30));
        Image source = test::randomImage(w, h, random, k % 2 == 1);
        if (k % 4 == 1)  // covered but for a few holes
            for (std::size_t p = 3; p < source.pixels.size(); p += 4)
                if (random() % 10 != 0) source.pixels[p] = 255;
        const float offsetX = static_cast<float>(static_cast<int>(random() % 9) - 4) + fraction(random);
        const float offsetY = static_cast<float>(static_cast<int>(random() % 9) - 4) + fraction(random);
        const bool jumps = k % 5 == 4;  // now and then a column skips a pixel
        std::vector<float> xs, ys;
        float skipped = 0.0f;
        for (int i = -3; i < w + 3; ++i) {
            if (jumps && random() % 7 == 0) skipped += 1.0f + fraction(random);
            xs.push_back(static_cast<float>(i) + offsetX + skipped);
        }
        for (int j = -3; j < h + 3; ++j) ys.push_back(static_cast<float>(j) + offsetY);
        for (const auto& form : forms) {
            Image grid = makeImage(static_cast<int>(xs.size()), static_cast<int>(ys.size()), 0, 0);
            form.second(source.view(), xs, ys, grid);
            for (std::size_t j = 0; j < ys.size(); ++j)
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    std::uint8_t single[4];
                    sampleCubicAt(source.view(), xs[i], ys[j], single);
                    const std::uint8_t* g = grid.pixel(static_cast<int>(i), static_cast<int>(j));
                    ASSERT_EQ(std::vector<std::uint8_t>(g, g + 4), std::vector<std::uint8_t>(single, single + 4))
                        << form.first << ", case " << k << " at " << xs[i] << ", " << ys[j];
                }
        }
    }
}

TEST(Subpixel, CubicSamplingIsExactOnARamp) {
    Image ramp = makeImage(12, 10, 0, 0);
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) {
            std::uint8_t* p = ramp.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(10 * x);
            p[1] = static_cast<std::uint8_t>(20 * y);
            p[2] = static_cast<std::uint8_t>(100 + 5 * x - 4 * y);
            p[3] = 255;
        }
    std::uint8_t out[4];
    sampleCubicAt(ramp.view(), 4.3f, 5.75f, out);
    EXPECT_EQ(out[0], 43);
    EXPECT_EQ(out[1], 115);
    EXPECT_EQ(out[2], 99);  // 100 + 21.5 - 23 = 98.5, rounded to nearest
    EXPECT_EQ(out[3], 255);
}

using ScriptRun = test::InterpretedScript;
ScriptRun interpret(const std::string& script) { return test::interpretScriptText(script); }

TEST(Subpixel, TheCommandInBothSpellingsAndWithoutArgument) {
    EXPECT_FALSE(interpret("Translation: 5\n").settings.global.subpixel);
    for (const char* script : {"Souspixel:\n", "souspixel:\n", "Souspixel: \r\n", "souspixel"}) {
        const ScriptRun run = interpret(script);
        EXPECT_FALSE(run.stopped) << script;
        EXPECT_TRUE(run.settings.global.subpixel) << script;
        EXPECT_EQ(run.console, "Ajustement global affin\x8E au sous-pixel\n") << script;
    }
    const ScriptRun refused = test::interpretScriptText("Translation: 5\nSouspixel: 0.5\n", test::planWithReference);
    EXPECT_TRUE(refused.stopped);
    EXPECT_NE(refused.console.find("Erreur : la commande Souspixel ne prend pas d'argument (\"0.5\" ligne 2)\n"),
              std::string::npos)
        << refused.console;
}

// The global search with the stage: one more console line, the shift list
// with two decimals, the picture resampled with the fractional shift.
TEST(Subpixel, TheGlobalSearchCarriesTheFractionalShift) {
    GlobalSearchSettings settings;
    settings.translationMinX = settings.translationMinY = -12;
    settings.translationMaxX = settings.translationMaxY = 12;
    settings.subpixel = true;
    Image current = saturn().frame(-6.63, 4.28, 0);
    test::CapturedConsole captured;
    std::ostringstream list;
    ShiftList shiftList(&list);
    searchTranslation(captured.console, shiftList, settings, saturn().reference.view(), current);
    const std::string console = captured.text();
    const std::size_t whole = console.find("\nDeltaX=-7   DeltaY=4\n");
    ASSERT_NE(whole, std::string::npos) << console;
    EXPECT_EQ(console.substr(whole + 22), "Ajustement sous-pixel : DeltaX=-6.63   DeltaY=4.28\n");
    EXPECT_EQ(list.str(), "6.63 4.28 \n");

    const Image frame = saturn().frame(-6.63, 4.28, 0);
    SubpixelShift shift = refineSubpixel(frame.view(), saturn().reference.view(), 0.0f, -7, 4);
    const Image expected = resampleRegistered(frame.view(), 0.0f, shift.resampleX, shift.resampleY,
                                              RegisteredSampling::Cubic);
    EXPECT_EQ(current.pixels, expected.pixels);
    EXPECT_EQ(current.originX, expected.originX);
}

}  // namespace
}  // namespace qv
