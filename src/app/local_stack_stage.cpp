/*
 * Runs the two passes of local stacking. makeLocalStack sizes stack.frames by job count, and
 * noteLocalFrame, called for each registered job during the first pass, stores its registration
 * and per-cell sharpness at index job-1. stackLocally then ranks the registered frames cell by
 * cell and reads again only those kept somewhere. Through runPass it rebuilds each frame's
 * registered picture in a worker slot and adds it to the sums in the commit step. localShares and
 * localMapForReport depend on the rankedJobs and selection that stackLocally fills in.
 */
#include "app/local_stack_stage.h"

#include "app/run_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/pass_runner.h"
#include "app/frame_source.h"
#include "blocks/deform.h"
#include "global/progress_bar.h"
#include "global/registered_resample.h"
#include "image/file_output.h"
#include "stack/local_composite.h"

namespace qv {

LocalStack makeLocalStack(const RunSettings& settings, const Image& reference) {
    LocalStack stack;
    stack.grid = layoutLocalGrid(reference.width, reference.height, settings.blocks.blockGridWidth);
    // One entry per job, so job number n sits at index n-1.
    stack.frames.resize(static_cast<std::size_t>(settings.jobCount()));
    return stack;
}

void noteLocalFrame(LocalStack& stack, int number, const Image& reference, const FrameBuffers& buffers,
                    const FrameResult& result) {
    // A frame that did not end Registered, or that lacks a registered picture, keeps registered
    // false and is left out of the ranking.
    if (result.end != FrameResult::End::Registered || !result.registered) return;
    LocalFrame& frame = stack.frames[static_cast<std::size_t>(number - 1)];
    frame.registered = true;
    frame.global = result.global;
    frame.warped = result.warped;
    // The shift field is copied only for a warped frame; otherwise it stays default.
    if (frame.warped) {
        frame.field.columns = buffers.blocks.field.columns;
        frame.field.rows = buffers.blocks.field.rows;
        frame.field.shiftX = buffers.blocks.field.shiftX;
        frame.field.shiftY = buffers.blocks.field.shiftY;
    }
    // Measured on the frame as it was captured, laid on the reference at the
    // whole pixel nearest its registration: a picture resampled between
    // pixels is softened, and its noise smoothed, by an amount that depends
    // on the fraction of its shift, which would rank the frames by it.
    const RegisteredGeometry geometry = registeredGeometry(buffers.source.view(), result.global);
    ImageView captured = buffers.source.view();
    // The captured frame is placed at the rounded registration position, so a sourceX of 12.6
    // becomes origin 13.
    captured.originX = static_cast<int>(std::lround(geometry.sourceX));
    captured.originY = static_cast<int>(std::lround(geometry.sourceY));
    measureLocalQualities(stack.grid, reference.view(), captured, frame.qualities);
}

LocalAccumulator stackLocally(Console& console, const RunSettings& settings, const PreparedReference& reference,
                              LocalStack& stack, bool with8, bool with16, MosaicAccumulator* mosaic) {
    // ranked and rankedJobs are filled together, so entry k of the selection belongs to job
    // rankedJobs[k].
    std::vector<const LocalQualities*> ranked;
    stack.rankedJobs.clear();
    for (std::size_t i = 0; i < stack.frames.size(); ++i)
        if (stack.frames[i].registered) {
            ranked.push_back(&stack.frames[i].qualities);
            stack.rankedJobs.push_back(static_cast<int>(i) + 1);
        }
    stack.selection = selectLocally(ranked, stack.grid.cells(), settings.localSelectionPercent);
    const Image& picture = *reference.picture;
    console.print("\n");
    console.print("Selection locale : %i image(s) gardee(s) sur %i dans chacun des %i blocs (%i x %i)\n",
                  stack.selection.keptPerCell, static_cast<int>(ranked.size()), stack.grid.cells(),
                  stack.grid.columns, stack.grid.rows);

    // The frames to read again, in job order.
    std::vector<std::size_t> toStack;
    // A frame kept in no cell is not read again.
    for (std::size_t k = 0; k < ranked.size(); ++k)
        if (stack.selection.keptCells[k] > 0) toStack.push_back(k);
    console.print("Empilement local de %i image(s)\n", static_cast<int>(toStack.size()));
    ProgressBar progress(console);
    progress.printRuler();

    LocalAccumulator sums = makeLocalAccumulator(picture.width, picture.height, stack.grid.cell, with8, with16,
                                                 stack.selection.keptPerCell);
    // Deep buffers are loaded when a 16-bit composite keeps full depth, and always when
    // samplesOnce holds.
    const bool deep = (with16 && keepsFullDepth(settings)) || samplesOnce(settings);
    const int count = static_cast<int>(toStack.size());
    stack.lostJobs.clear();
    std::vector<double> mosaicWeights;
    PassStage pass;
    pass.count = count;
    pass.work = [&](int item, PassSlot& slot) {
        const int number = stack.rankedJobs[toStack[static_cast<std::size_t>(item)]];
        const ImageJob& job = settings.jobs[static_cast<std::size_t>(number - 1)];
        const LocalFrame& frame = stack.frames[static_cast<std::size_t>(number - 1)];
        FrameBuffers& own = slot.buffers;
        FrameResult& result = slot.result;
        // Each item starts from a default FrameResult; only a failed load sets end here.
        result = FrameResult{};
        std::ostringstream text;
        std::istringstream noInput;
        // Messages from the load go into a local string stream and are never shown, so workers
        // print nothing to the run's console.
        Console quiet(text, noInput);
        if (loadPicture(quiet, own.source, job.sourcePath, job.serFrame, &own.reader, job.video,
                        deep ? &own.sourceDeep : nullptr, &settings.treatment, nullptr,
                        mosaic ? &own.mosaic : nullptr) != 0) {
            // The commit step sees NotOpened and records the job in lostJobs.
            result.end = FrameResult::End::NotOpened;
            return;
        }
        // The same picture as the first pass made: same source, same
        // reference point, same registration.
        placeOnReference(own.source, job, picture);
        // This path samples only the pixels of the frame's kept cells and returns before the full
        // resampling below.
        if (samplesOnce(settings)) {
            // Only the pixels its kept cells add to the sums.
            const std::vector<std::uint8_t> read =
                locallyReadPixels(sums, stack.selection.kept[toStack[static_cast<std::size_t>(item)]]);
            const WantedPixels wanted{&read, picture.width, picture.height, picture.originX, picture.originY};
            sampleFrameOnce(settings, own.source.view(), own.sourceDeep.empty() ? nullptr : &own.sourceDeep,
                            frame.global, frame.warped ? &frame.field : nullptr, own, &wanted);
            result.registered = &own.sampled;
            result.registeredDeep = with16 ? &own.sampledDeep : nullptr;
            return;
        }
        // The frame is resampled whole, then warped by the first pass's shift field with
        // blockGridWidth cells.
        resampleGlobalResult(own.source.view(), frame.global, own.registered);
        result.registered = &own.registered;
        const bool frameDeep = deep && !own.sourceDeep.empty();
        if (frameDeep) {
            // The deep copy takes the 8-bit source's origin, which placeOnReference set.
            own.sourceDeep.originX = own.source.originX;
            own.sourceDeep.originY = own.source.originY;
            resampleGlobalResultDeep(own.sourceDeep.view(), frame.global, own.registeredDeep);
            result.registeredDeep = &own.registeredDeep;
        }
        if (frame.warped) {
            const int cell = settings.blocks.blockGridWidth;
            deformImageInto(own.registered.view(), frame.field, cell, cell, own.blocks.warped);
            result.registered = &own.blocks.warped;
            if (frameDeep) {
                deformDeepImageInto(own.registeredDeep.view(), frame.field, cell, cell, own.warpedDeep);
                result.registeredDeep = &own.warpedDeep;
            }
        }
    };
    // Accumulation happens in commit, not in work; a frame that failed to load adds nothing to the
    // sums.
    pass.commit = [&](int item, PassSlot& slot) {
        const std::size_t k = toStack[static_cast<std::size_t>(item)];
        const int number = stack.rankedJobs[k];
        const FrameResult& result = slot.result;
        if (result.end == FrameResult::End::Registered) {
            const DeepView deepView = result.registeredDeep ? result.registeredDeep->view() : DeepView{};
            accumulateLocally(sums, picture.view(), result.registered->view(),
                              result.registeredDeep ? &deepView : nullptr, stack.selection.kept[k]);
            // The mosaic is fed only when this frame's mosaic buffer was held, weighted per pixel
            // by the cells that kept the frame.
            if (mosaic && slot.buffers.mosaic.held) {
                const LocalFrame& frame = stack.frames[static_cast<std::size_t>(number - 1)];
                localFrameWeights(sums, stack.selection.kept[k], mosaicWeights);
                accumulateMosaic(*mosaic, slot.buffers.mosaic,
                                 registeredFrameMap(settings, slot.buffers.source.view(), frame.global,
                                                    frame.warped ? &frame.field : nullptr),
                                 &mosaicWeights);
            }
        } else {
            // The cells that kept it are the mean of the frames they received.
            console.print("\nErreur : image %i illisible \x88 la seconde lecture, laissee de cote\n", number);
            stack.lostJobs.push_back(number);
        }
        // The bar has 50 steps, and the product is computed in long long before dividing. With
        // count 100, item 0 reaches 0 and item 99 reaches 49.
        progress.advanceTo(static_cast<int>((static_cast<long long>(item) + 1) * 50 / count) - 1);
    };
    pass.interrupted = [&](int done) {
        stopPassOnInterrupt(console, "pendant l'empilement local", done, "empilee(s)", count);
    };
    runPass(pass);
    console.print("\n");
    return sums;
}

ReportLocalMap localMapForReport(const LocalStack& stack) {
    ReportLocalMap map;
    map.columns = stack.grid.columns;
    map.rows = stack.grid.rows;
    map.framesRanked = static_cast<int>(stack.rankedJobs.size());
    // For each cell: the number of frames kept and the spread, which is the mean quality of the
    // kept frames over the mean of all ranked frames. Kept qualities 6 and 8 (mean 7) against all
    // four of 6, 8, 2 and 4 (mean 5) give 1.4. The spread stays 0 when no frame was kept or all
    // qualities sum to 0.
    const std::size_t cells = static_cast<std::size_t>(stack.grid.cells());
    map.kept.assign(cells, 0);
    map.spread.assign(cells, 0.0);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        double keptSum = 0, allSum = 0;
        for (std::size_t k = 0; k < stack.rankedJobs.size(); ++k) {
            const double q = stack.frames[static_cast<std::size_t>(stack.rankedJobs[k] - 1)].qualities.quality[cell];
            allSum += q;
            if (stack.selection.kept[k][cell]) {
                keptSum += q;
                ++map.kept[cell];
            }
        }
        if (allSum > 0 && map.kept[cell] > 0)
            map.spread[cell] = (keptSum / map.kept[cell]) / (allSum / static_cast<double>(stack.rankedJobs.size()));
    }
    return map;
}

std::vector<double> localShares(const LocalStack& stack, int jobCount) {
    // A job that was not ranked keeps -1. A ranked one gets the percent of cells that kept it, so
    // 12 of 48 cells gives 25.0, or 0 when the grid has no cells.
    std::vector<double> shares(static_cast<std::size_t>(jobCount), -1.0);
    const int cells = stack.grid.cells();
    for (std::size_t k = 0; k < stack.rankedJobs.size(); ++k)
        shares[static_cast<std::size_t>(stack.rankedJobs[k] - 1)] =
            cells > 0 ? 100.0 * stack.selection.keptCells[k] / cells : 0.0;
    return shares;
}

void rewriteQualityList(Console& console, const RunSettings& settings, const FrameSelection& selection,
                        const std::vector<double>& shares, int& failedOutputs) {
    std::vector<std::string> sourcePaths;
    // Source descriptions are listed in job order, one per job, so they line up with the shares
    // indexed by job-1.
    for (const ImageJob& job : settings.jobs) sourcePaths.push_back(describeJobSource(job));
    writeQualityList(console, qualityListPathOf(settings), selection, sourcePaths, &shares, failedOutputs);
}

}  // namespace qv
