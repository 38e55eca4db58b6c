/*
 * Replaces the reference with the mean of the sharpest readable frames, each registered on it by
 * the global search alone. Frames are picked by rank and ordered sharpest first. A pass reads and
 * registers each one without printing, and its commit step adds only the registered frames to
 * 16-bit sums. The sums are then divided by each pixel's weight.
 */
#include "app/stacked_reference.h"

#include <algorithm>
#include <sstream>

#include "app/frame_job.h"
#include "app/pass_runner.h"
#include "app/frame_source.h"
#include "stack/composite16.h"

namespace qv {

void stackReference(Console& console, const RunSettings& settings, const FrameSelection& selection,
                    Image& reference) {
    std::vector<int> sharpest;  // job numbers, sharpest first
    // Job numbers are the frame's index plus one. Unreadable frames and frames ranked beyond
    // stackedReferenceCount are left out.
    for (std::size_t i = 0; i < selection.frames.size(); ++i)
        if (selection.frames[i].readable && selection.frames[i].rank <= settings.stackedReferenceCount)
            sharpest.push_back(static_cast<int>(i) + 1);
    std::sort(sharpest.begin(), sharpest.end(), [&](int a, int b) {
        return selection.frames[static_cast<std::size_t>(a - 1)].rank <
               selection.frames[static_cast<std::size_t>(b - 1)].rank;
    });

    RunSettings globalOnly = settings;
    // A zero grid width turns off the block stage, so each frame is registered by the global shift
    // only.
    globalOnly.blocks.blockGridWidth = 0;
    const PreparedReference prepared = prepareReference(globalOnly, reference);
    Composite16Accumulator sums = makeComposite16Accumulator(reference.width, reference.height);
    const int count = static_cast<int>(sharpest.size());
    // Nothing is printed until the mean is made: what came before is shown now.
    console.flush();
    int added = 0;
    PassStage pass;
    pass.count = count;
    pass.work = [&](int item, PassSlot& slot) {
        const ImageJob& job = settings.jobs[static_cast<std::size_t>(sharpest[static_cast<std::size_t>(item)] - 1)];
        FrameResult& result = slot.result;
        // The result is reset first, so a frame that fails to open stays NotOpened and the commit
        // step skips it.
        result = FrameResult{};
        result.end = FrameResult::End::NotOpened;
        if (!readJobSourceQuietly(job, slot.buffers.source, &slot.buffers.reader, &settings.treatment)) return;
        placeOnReference(slot.buffers.source, job, reference);
        // The searches' lines are not shown: only the mean is.
        std::ostringstream text;
        std::istringstream noInput;
        // The registration's lines go to a discarded stream.
        Console quiet(text, noInput);
        try {
            registerFrame(quiet, globalOnly, prepared, slot.buffers, result);
            result.end = FrameResult::End::Registered;
        } catch (const RunStopped&) {
            result.end = FrameResult::End::Stopped;
        }
    };
    pass.commit = [&](int, PassSlot& slot) {
        if (slot.result.end != FrameResult::End::Registered) return;
        addToComposite16(sums, reference.view(), slot.result);
        ++added;
    };
    pass.interrupted = [&](int done) {
        stopPassOnInterrupt(console, "pendant la reference composee", done, "recalee(s)", count);
    };
    runPass(pass);

    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const std::uint64_t weight = sums.weight(x, y);
            if (weight == 0) continue;
            std::uint8_t* p = reference.pixel(x, y);
            for (int plane = 0; plane < 3; ++plane)
                p[plane] = static_cast<std::uint8_t>(
                    std::min<std::uint64_t>(255, (2 * 255 * sums.sum(x, y, plane) + weight) / (2 * weight)));
            p[kCoverage] = 255;
        }
    console.print("Reference composee : moyenne des %i image(s) les plus nettes recalees sur la reference\n", added);
}

}  // namespace qv
