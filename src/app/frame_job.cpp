/*
 * Runs one frame's job from loading to encoded result file and keeps all its console text in a
 * string, so jobs can run side by side and be made visible later. prepareReference builds once per
 * run what every job reads. runFrameJob loads the source through loadJobSource and places it on
 * the reference. registerFrame then runs the global search and the optional block stage, and under
 * samplesOnce a single sampling through the composed map. FrameBuffers carry the pictures between
 * these steps, and FrameResult ends up pointing into them, so a result holds only until its
 * buffers are reused.
 */
#include "app/frame_job.h"

#include <chrono>
#include <new>
#include <sstream>

#include "app/frame_source.h"
#include "app/run_summary.h"
#include "app/settings_check.h"
#include "app/frame_outputs.h"
#include "app/pass_runner.h"
#include "blocks/deform.h"
#include "console/clock.h"
#include "global/registered_resample.h"
#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "image/bmp.h"
#include "match/resample.h"
#include "stack/frame_map.h"

namespace qv {

PreparedReference prepareReference(const RunSettings& settings, const Image& reference) {
    PreparedReference prepared;
    prepared.picture = &reference;
    // The reduced reference is made only when the angle range is a single value, because only
    // findTranslation takes it.
    if (settings.global.angleMin == settings.global.angleMax)
        prepared.reduced = scaleImage(reference.view(), kCoarseReduction);
    if (settings.blocks.blockGridWidth > 0) prepared.gradient = referenceGradientPlanes(reference.view());
    if (settings.global.subpixel) prepared.subpixel = std::make_shared<const SubpixelReference>(reference.view());
    return prepared;
}

bool samplesOnce(const RunSettings& settings) {
    return settings.interpolationGiven || settings.global.subpixel || settings.localSelectionGiven ||
           settings.stackedReferenceGiven || settings.outputs.composite16Base.has_value();
}

bool keepsFullDepth(const RunSettings& settings) {
    // Under samplesOnce full depth is kept as well, so that sampleFrameOnce can sample from the
    // deep source.
    return settings.outputs.composite16Base.has_value() || samplesOnce(settings);
}

FrameMap registeredFrameMap(const RunSettings& settings, ImageView source, const GlobalResult& global,
                            const BlockShiftField* field) {
    return frameMapOf(source, global, field, static_cast<int>(settings.blocks.blockGridWidth));
}

void sampleFrameOnce(const RunSettings& settings, ImageView source, const DeepImage* deep, const GlobalResult& global,
                     const BlockShiftField* field, FrameBuffers& buffers, const WantedPixels* wanted) {
    const FrameMap map = registeredFrameMap(settings, source, global, field);
    // Sampling is done at full depth first and narrowToBytes derives the 8-bit picture from it, so
    // both pictures come from the same samples.
    sampleRegisteredFrame(source, deep, map, settings.interpolation, false, buffers.planes,
                          buffers.sampledDeep, wanted);
    narrowToBytes(buffers.sampledDeep.view(), buffers.sampledDeep.depth, buffers.sampled);
}

void addToComposite16(Composite16Accumulator& accumulator, ImageView reference, const FrameResult& result) {
    if (result.registeredDeep)
        accumulateComposite16(accumulator, reference, result.registeredDeep->view());
    else
        accumulateComposite16(accumulator, reference, result.registered->view());
}

int loadJobSource(Console& console, const RunSettings& settings, const ImageJob& job, FrameBuffers& buffers) {
    // The deep and mosaic buffers are passed only when the run needs them, and null otherwise.
    return loadPicture(console, buffers.source, job.sourcePath, job.serFrame, &buffers.reader, job.video,
                       keepsFullDepth(settings) ? &buffers.sourceDeep : nullptr, &settings.treatment,
                       &buffers.brightnessFactor, settings.mosaicStack ? &buffers.mosaic : nullptr);
}

void registerFrame(Console& console, const RunSettings& settings, const PreparedReference& reference,
                   FrameBuffers& buffers, FrameResult& result) {
    const GlobalSearchSettings& global = settings.global;
    const ImageView referenceView = reference.picture->view();
    const ImageView source = buffers.source.view();
    // An equal angleMin and angleMax chooses the translation search with the reduced reference;
    // any wider range chooses the rotation search.
    result.global = global.angleMin == global.angleMax
                        ? findTranslation(console, global, referenceView, reference.reduced.view(), source,
                                          reference.subpixel.get(), &buffers.subpixel)
                        : findRotation(console, global, referenceView, source, reference.subpixel.get(),
                                       &buffers.subpixel);
    result.searched = true;
    // Recorded before the block stage prints anything, so the shift list line's position follows
    // the global search's output.
    result.shiftListAt = console.printed();
    const bool once = samplesOnce(settings);
    // Sampled once, the frame needs its global resampling only for the block search.
    if (!once || settings.blocks.blockGridWidth > 0) resampleGlobalResult(source, result.global, buffers.registered);
    result.registered = &buffers.registered;
    const bool deep = !buffers.sourceDeep.empty() && !once;
    if (deep) {
        // The origin that placeOnReference gave buffers.source is copied, so the deep frame is
        // resampled about the same reference point.
        buffers.sourceDeep.originX = source.originX;
        buffers.sourceDeep.originY = source.originY;
        resampleGlobalResultDeep(buffers.sourceDeep.view(), result.global, buffers.registeredDeep);
        result.registeredDeep = &buffers.registeredDeep;
    }

    BlockSettings blocks = settings.blocks;
    // Under samplesOnce, refine is set and warp is cleared, and the field is applied later through
    // the frame map in sampleFrameOnce. Otherwise the stage warps buffers.registered itself.
    blocks.refine = once;
    blocks.warp = !once;
    if (blocks.blockGridWidth > 0 &&
        warpByBlocks(console, blocks, buffers.registered.view(), reference.gradient.view(), buffers.blocks)) {
        result.registered = &buffers.blocks.warped;
        result.warped = true;
        if (deep) {
            deformDeepImageInto(buffers.registeredDeep.view(), buffers.blocks.field, settings.blocks.blockGridWidth,
                                settings.blocks.blockGridWidth, buffers.warpedDeep);
            result.registeredDeep = &buffers.warpedDeep;
        }
    }
    if (once) {
        // The field is passed only when the block stage succeeded; a frame whose block stage
        // failed is sampled through its global registration alone.
        sampleFrameOnce(settings, source, buffers.sourceDeep.empty() ? nullptr : &buffers.sourceDeep, result.global,
                        result.warped ? &buffers.blocks.field : nullptr, buffers);
        result.registered = &buffers.sampled;
        // registeredDeep points at sampledDeep whether or not the source had a deep image.
        result.registeredDeep = &buffers.sampledDeep;
    }
}

namespace {

// Runs `work` on a console of its own whose text becomes the job's: the
// console is shown when the job's turn comes. A fatal stop or an exception
// inside is kept in the result for that turn.
void captureJob(FrameResult& result, const std::function<void(Console&)>& work) {
    std::ostringstream text;
    std::istringstream noInput;  // the wait of a fatal stop happens when the job is made visible
    Console console(text, noInput);
    try {
        work(console);
    } catch (const RunStopped& stop) {
        // A RunStopped keeps its exit status in stopStatus; any other exception is kept whole in
        // failure.
        result.end = FrameResult::End::Stopped;
        result.stopStatus = stop.exitStatus;
    } catch (...) {
        result.end = FrameResult::End::Failed;
        result.failure = std::current_exception();
    }
    // Set after the try, so text printed before a stop or a failure is kept as well.
    result.console = text.str();
}

}  // namespace

void runFrameJob(const RunSettings& settings, const PreparedReference& reference, int number,
                 FrameBuffers& buffers, FrameResult& result) {
    // Resetting first drops the pointers and text left over from the buffers' previous job.
    result = FrameResult{};
    captureJob(result, [&](Console& console) {
        const ImageJob& job = settings.jobs[static_cast<std::size_t>(number - 1)];
        console.print("\n");
        console.print("**************************************************\n");
        console.print("Traitement de l'image %i (%s)\n", number, describeJobSource(job).c_str());
        if (loadJobSource(console, settings, job, buffers) != 0) {
            // A source that cannot be loaded ends the job here, and only the heading and the
            // loader's message remain in console.
            result.end = FrameResult::End::NotOpened;
            return;
        }
        result.brightnessFactor = buffers.brightnessFactor;
        reportFrameSize(console, buffers.source.view(), reference.picture->view());
        checkLoadedPicture(console, settings, buffers.source);
        // Two clocks are used: whole seconds for the printed line, and steady_clock for
        // result.seconds at finer resolution.
        const unsigned jobStart = clockSeconds();
        const auto jobClock = std::chrono::steady_clock::now();
        const Image& picture = *reference.picture;
        // The reference point must be set on the source before registerFrame, which copies its
        // origin to the deep frame.
        placeOnReference(buffers.source, job, picture);
        registerFrame(console, settings, reference, buffers, result);
        console.print("Temps total de calcul pour l'image: %u secondes\n", clockSeconds() - jobStart);
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - jobClock).count();
        encodeRegisteredFrame(settings.outputs, picture.view(), result.registered->view(), buffers.encoded);
    });
}

void reportWithoutWork(FrameResult& result, const std::function<void(Console&)>& print) {
    result = FrameResult{};
    // LeftOut is set before the capture; a stop or an exception inside print replaces it.
    result.end = FrameResult::End::LeftOut;
    captureJob(result, print);
}

}  // namespace qv
