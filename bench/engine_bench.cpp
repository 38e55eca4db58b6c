// Plain and fast forms of the searches on the same fixed workloads, in one
// process: for each target this processor supports, in two passes and with
// the chain alone ("avx2/chain"), the time of each workload and its ratio
// to the plain form, wall clock and processor time (all threads). Every
// form must write the same bytes; a difference makes the exit status 1.
// Usage: quorvanel_engine_bench [repetitions [workload words [forms]]],
// e.g. quorvanel_engine_bench 3 rotation plain,avx2,avx2/chain
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "bench_scenes.h"
#include "blocks/block_shifts.h"
#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "match/resample.h"
#include "match/shift_scan.h"
#include "cpu/simd_target.h"

namespace {

using namespace qv;

// Reads the given POSIX clock as seconds. CLOCK_PROCESS_CPUTIME_ID adds up the time of every
// thread in the process, so when a search runs on several threads the cpu column can exceed the
// wall column.
double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

using bench::Quiet;

// Translation range ±range on both axes and angles from -5 to +5 degrees in steps of 0.1 degree,
// all given in radians (5 degrees is about 0.0873 rad).
GlobalSearchSettings rotationSettings(int range) {
    GlobalSearchSettings settings;
    settings.translationMinX = settings.translationMinY = -range;
    settings.translationMaxX = settings.translationMaxY = range;
    settings.angleMin = static_cast<float>(-5.0 * 3.141592654 / 180.0);
    settings.angleMax = static_cast<float>(5.0 * 3.141592654 / 180.0);
    settings.angleResolution = static_cast<float>(0.1 * 3.141592654 / 180.0);
    return settings;
}

// Grid 32, search half-width 12 and whole shifts -4..4 on each axis; `step` is 1 or 0.5 in the
// block workloads.
BlockSettings blockSettings(float step) {
    BlockSettings settings;
    settings.blockGridWidth = 32;
    settings.blockSearchHalfWidth = 12;
    settings.blockShiftMinX = settings.blockShiftMinY = -4;
    settings.blockShiftMaxX = settings.blockShiftMaxY = 4;
    settings.blockShiftStep = step;
    return settings;
}

// The name is printed in each row and is also matched against the second command-line argument as
// a substring.
struct Workload {
    const char* name;
    std::function<std::string()> run;  // returns the bytes it made, to compare the forms
};

// Joins the console text, the shift list text and the raw pixel bytes into one string, so a form
// that differs in any of the three compares unequal.
std::string bytesOf(const Quiet& quiet, const Image& image) {
    return quiet.out.str() + quiet.list.str() + std::string(image.pixels.begin(), image.pixels.end());
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 from atoi, which is raised to 1. Without the argument the
    // default is 3.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Image saturn = bench::loadPicture("saturn.bmp");
    const Image moon = bench::loadPicture("moon-photo.bmp");
    // All inputs are built once, before any timing. The reference is the unmoved centre, and the
    // others are shifted, turned, given seeing, or cut to 320x240.
    const Image reference = bench::makeFrame(saturn, 0, 0, 0);
    const Image shifted = bench::makeFrame(saturn, 13, -21, 0);
    const Image turned = bench::makeFrame(saturn, 6, -4, 1.4);
    const Image moonReference = bench::makeFrame(moon, 0, 0, 0);
    const Image moonSeeing = bench::makeFrame(moon, 0, 0, 0, 2.5);
    const Image smallReference = bench::makeFrame(moon, 0, 0, 0, 0.0, 320, 240);
    const Image smallFrame = bench::makeFrame(moon, -5, 3, -2.3, 1.5, 320, 240);

    const Workload workloads[] = {
        {"translation 640x480, range +-32",
         [&] {
             Quiet q;
             GlobalSearchSettings settings;
             settings.translationMinX = settings.translationMinY = -32;
             settings.translationMaxX = settings.translationMaxY = 32;
             // The search takes `current` as a mutable Image and its pixels go into the compared
             // bytes, so every run starts from a fresh copy of `shifted`.
             Image current = copyImage(shifted.view());
             searchTranslation(q.console, q.shiftList, settings, reference.view(), current);
             return bytesOf(q, current);
         }},
        {"rotation 640x480, -5..5 deg by 0.1, range +-12",
         [&] {
             Quiet q;
             Image current = copyImage(turned.view());
             searchRotation(q.console, q.shiftList, rotationSettings(12), reference.view(), current);
             return bytesOf(q, current);
         }},
        {"blocks 640x480, grid 32, half-width 12, shift 4, step 1",
         [&] {
             Quiet q;
             Image current = copyImage(moonSeeing.view());
             Image ref = copyImage(moonReference.view());
             computeBlockShifts(q.console, blockSettings(1.0f), current, ref);
             return bytesOf(q, current);
         }},
        {"blocks 640x480, grid 32, half-width 12, shift 4, step 0.5",
         [&] {
             Quiet q;
             Image current = copyImage(moonSeeing.view());
             Image ref = copyImage(moonReference.view());
             computeBlockShifts(q.console, blockSettings(0.5f), current, ref);
             return bytesOf(q, current);
         }},
        {"coarse + fine translation 640x480, range +-32, no rotation",
         [&] {
             Quiet q;
             GlobalSearchSettings settings;
             settings.translationMinX = settings.translationMinY = -32;
             settings.translationMaxX = settings.translationMaxY = 32;
             const Image reduced = scaleImage(reference.view(), kCoarseReduction);
             const GlobalResult r = findTranslation(q.console, settings, reference.view(), reduced.view(), shifted.view());
             // This workload makes no image. Its bytes are the console text and the found deltas
             // written as text.
             return q.out.str() + std::to_string(r.deltaX) + " " + std::to_string(r.deltaY);
         }},
        {"angle scan 640x480, -5..5 deg by 1, range +-12 (the scan alone)",
         [&] {
             // The scan of the rotation search: a quarter-size window turned
             // by each whole degree, every shift of the range.
             ScanBest best{1e24f, 0, 0};
             const GlobalSearchSettings settings = rotationSettings(12);
             const ShiftRange range{-12, 12, -12, 12, 1, 1};
             // The step is one degree as a float in radians. The loop starts at angleMin and stops
             // once the accumulated angle passes angleMax.
             for (float angle = settings.angleMin; angle <= settings.angleMax; angle = angle + 0.01745329238474369f) {
                 const Image window = sampleRotated(turned.view(), turned.width / 4, turned.height / 4, angle);
                 // `best` is shared by every angle's scan and starts at 1e24f, so the string
                 // returned reports the best value over all angles and shifts.
                 scanShifts(window.view(), reference.view(), range, best, searchThreads());
             }
             return std::to_string(best.value) + " " + std::to_string(best.dx) + " " + std::to_string(best.dy);
         }},
        {"320x240 rotation (-5..5 by 0.1, +-12) + blocks (32, 12, 4, 1)",
         [&] {
             Quiet q;
             Image current = copyImage(smallFrame.view());
             Image ref = copyImage(smallReference.view());
             // The block stage works on the frame the rotation search left in `current`, so the
             // two calls must stay in this order.
             searchRotation(q.console, q.shiftList, rotationSettings(12), ref.view(), current);
             computeBlockShifts(q.console, blockSettings(1.0f), current, ref);
             return bytesOf(q, current);
         }},
    };

    std::printf("%-64s %-12s %10s %10s %8s %8s\n", "workload", "form", "wall ms", "cpu ms", "wall x", "cpu x");
    int status = 0;
    // The empty default matches every name, because find("") returns 0.
    const std::string only = argc > 2 ? argv[2] : "";
    // Both strings are wrapped in commas so that only whole entries match. For example,
    // "plain,avx2" becomes ",plain,avx2,", which contains ",avx2," but not ",avx2/chain,".
    const std::string forms = argc > 3 ? argv[3] : "";
    for (const Workload& w : workloads) {
        if (std::string(w.name).find(only) == std::string::npos) continue;
        double plainWall = 0, plainCpu = 0;
        std::string plainBytes;
        // Ratios and byte checks use the plain form's figures. If the forms list leaves plain out,
        // plainWall stays 0 and plainBytes stays empty, so the rows print without ratios and no
        // comparison is made.
        for (const SimdTarget target : supportedSimdTargets())
        for (const SearchPasses passes : {SearchPasses::TwoPass, SearchPasses::ChainOnly}) {
            // The plain target has no chain-only form.
            if (target == SimdTarget::Plain && passes == SearchPasses::ChainOnly) continue;
            const std::string form = std::string(simdTargetName(target)) +
                                     (passes == SearchPasses::ChainOnly ? "/chain" : "");
            if (!forms.empty() && ("," + forms + ",").find("," + form + ",") == std::string::npos) continue;
            // The forced target and pass mode apply to every search until the next iteration sets
            // them again.
            forceSimdTarget(target);
            forceSearchPasses(passes);
            double bestWall = 1e30, bestCpu = 1e30;
            std::string bytes;
            // The plain form is slow and steady: one run is enough.
            const int runs = target == SimdTarget::Plain ? 1 : repetitions;
            // Wall and cpu keep separate minima, so the two best times may come from different
            // runs.
            for (int r = 0; r < runs; ++r) {
                const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
                bytes = w.run();
                bestWall = std::min(bestWall, seconds(CLOCK_MONOTONIC) - wall0);
                bestCpu = std::min(bestCpu, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0);
            }
            if (target == SimdTarget::Plain) {
                plainWall = bestWall;
                plainCpu = bestCpu;
                plainBytes = bytes;
            } else if (!plainBytes.empty() && bytes != plainBytes) {
                std::printf("%s: the %s form wrote other bytes than the plain form\n", w.name, form.c_str());
                status = 1;
            }
            // The ratio is plain time over this form's time; for example, plain 120 ms against 30
            // ms prints 4.0.
            if (plainWall > 0)
                std::printf("%-64s %-12s %10.1f %10.1f %8.1f %8.1f\n", w.name, form.c_str(), bestWall * 1e3,
                            bestCpu * 1e3, plainWall / bestWall, plainCpu / bestCpu);
            else
                std::printf("%-64s %-12s %10.1f %10.1f\n", w.name, form.c_str(), bestWall * 1e3,
                            bestCpu * 1e3);
            // Flushing shows each row as it finishes, because a workload can run for a long time.
            std::fflush(stdout);
        }
    }
    if (!simdTargetSupported(SimdTarget::Avx512)) std::printf("(no AVX-512 on this processor)\n");
    // The status is 1 if any form wrote other bytes than the plain form.
    return status;
}
