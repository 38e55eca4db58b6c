#include <cstdio>
#include <string>

#include "global/global_search.h"
#include "global/progress_bar.h"
#include "image/parallel_for.h"
#include "match/difference.h"
#include "match/resample.h"
#include "match/shift_scan.h"

namespace qv {
namespace {

constexpr float kInitialBest = 1e24f;
constexpr float kScanStep = 0.01745329238474369f;         // the float nearest pi / 180: one degree
constexpr double kBracketMargin = 0.008726646261111111;  // half a degree

std::string formatted(const char* format, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// One probe of the angle refinement: the whole current picture turned by
// `angle`, laid on the reference with the shift the scan found.
float probeDifference(ImageView current, ImageView reference, float angle, int deltaX, int deltaY) {
    const Image probe = sampleRotated(current, current.width, current.height, angle);
    return imageDifference(probe.view().movedBy(deltaX, deltaY), reference);
}

}  // namespace

GlobalResult findRotation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                          ImageView current) {
    console.print("Ajustement global : \n");
    float bestAngle = 0.0f;
    if (settings.angleResolution == 0.0f) {
        console.print("Erreur : resolution angulaire nulle");
        fatalStop(console);
    }
    ScanBest best{kInitialBest, 0, 0};
    ProgressBar bar(console);
    bar.printRuler();

    const bool rotationCase = settings.angleMin != settings.angleMax;
    const int windowWidth = rotationCase ? current.width / 4 : current.width / settings.translationDivisor;
    const int windowHeight = rotationCase ? current.height / 4 : current.height / settings.translationDivisor;
    const ShiftRange range{settings.translationMinX, settings.translationMaxX, settings.translationMinY,
                           settings.translationMaxY, settings.translationStep, 1};

    for (float angle = settings.angleMin; angle <= settings.angleMax; angle = angle + kScanStep) {
        if (rotationCase) {
            const double done = (static_cast<double>(angle) - settings.angleMin) /
                                (static_cast<double>(settings.angleMax) - settings.angleMin);
            bar.advanceTo(static_cast<int>(done * 50.0 / 3.0));
        } else {
            console.flush();
        }
        const Image window = sampleRotated(current, windowWidth, windowHeight, angle);
        const float before = best.value;
        scanShifts(window.view(), reference, range, best, workerCount());
        if (best.value < before) bestAngle = angle;
    }

    if (rotationCase) {
        const double resolution = settings.angleResolution;
        float lo = static_cast<float>(bestAngle - (resolution + kBracketMargin));
        float hi = static_cast<float>(bestAngle + (resolution + kBracketMargin));
        while (static_cast<double>(hi) - lo > resolution / 2.0) {
            console.print("***");
            console.flush();
            const float a = static_cast<float>(lo + (static_cast<double>(hi) - lo) / 3.0);
            const float b = static_cast<float>(lo + (static_cast<double>(hi) - lo) * 2.0 / 3.0);
            // The two probes are independent: score them side by side.
            float probe[2];
            const float angles[2] = {a, b};
            parallelFor(2, workerCount(), [&](int k) {
                probe[k] = probeDifference(current, reference, angles[k], best.dx, best.dy);
            });
            const float fa = probe[0];
            const float fb = probe[1];
            if (fb < fa) {
                lo = a;
                bestAngle = a;
            } else {
                hi = b;
                bestAngle = b;
            }
        }
        console.print("\n");
        console.print("theta=%f  DeltaX=%i   DeltaY=%i\n", static_cast<double>(bestAngle) * 180.0 / 3.141592654,
                      best.dx, best.dy);
    } else {
        console.print("\nDeltaX=%i   DeltaY=%i\n", best.dx, best.dy);
    }

    GlobalResult result;
    result.angle = bestAngle;
    result.deltaX = best.dx;
    result.deltaY = best.dy;
    result.score = best.value;
    if (settings.translationMinX != settings.translationMaxX || settings.translationMinY != settings.translationMaxY) {
        result.logged = true;
        if (best.dx == settings.translationMaxX || best.dx == settings.translationMinX ||
            best.dy == settings.translationMaxY || best.dy == settings.translationMinY) {
            console.print("\n!!! Attention : la valeur maximum de decalage autoris\x8E" "e a ete atteinte.\n");
            result.onEdge = true;
        }
    }
    return result;
}

std::string shiftListText(const GlobalResult& result) {
    if (!result.logged) return {};
    std::string text = formatted("%i %i ", -result.deltaX, result.deltaY);
    if (result.onEdge) text += "  Non optimal";
    return text;
}

void appendShiftListLine(ShiftList& shiftList, const GlobalResult& result) {
    if (!result.logged) return;
    shiftList.append(shiftListText(result));
    shiftList.endLine();
}

void searchRotation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                    ImageView reference, Image& current) {
    const GlobalResult result = findRotation(console, settings, reference, current.view());
    appendShiftListLine(shiftList, result);
    current = resampleRegistered(current.view(), result.angle, static_cast<float>(result.deltaX),
                                 static_cast<float>(result.deltaY));
}

}  // namespace qv
