#include "app/local_stack_stage.h"

#include "app/run_plan.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/frame_pipeline.h"
#include "app/frame_source.h"
#include "blocks/deform.h"
#include "global/progress_bar.h"
#include "image/file_output.h"
#include "stack/local_composite.h"

namespace qv {

LocalStack makeLocalStack(const RunSettings& settings, const Image& reference) {
    LocalStack stack;
    stack.grid = layoutLocalGrid(reference.width, reference.height, settings.blocks.blockGridWidth);
    stack.frames.resize(static_cast<std::size_t>(settings.jobCount()));
    return stack;
}

void noteLocalFrame(LocalStack& stack, int number, const Image& reference, const FrameBuffers& buffers,
                    const FrameResult& result) {
    if (result.end != FrameResult::End::Registered || !result.registered) return;
    LocalFrame& frame = stack.frames[static_cast<std::size_t>(number - 1)];
    frame.registered = true;
    frame.global = result.global;
    frame.warped = result.registered == &buffers.blocks.warped;
    if (frame.warped) {
        frame.field.columns = buffers.blocks.field.columns;
        frame.field.rows = buffers.blocks.field.rows;
        frame.field.shiftX = buffers.blocks.field.shiftX;
        frame.field.shiftY = buffers.blocks.field.shiftY;
    }
    measureLocalQualities(stack.grid, reference.view(), result.registered->view(), frame.qualities);
}

LocalAccumulator stackLocally(Console& console, const RunSettings& settings, const PreparedReference& reference,
                              LocalStack& stack, bool with8, bool with16) {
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
    for (std::size_t k = 0; k < ranked.size(); ++k)
        if (stack.selection.keptCells[k] > 0) toStack.push_back(k);
    console.print("Empilement local de %i image(s)\n", static_cast<int>(toStack.size()));
    ProgressBar progress(console);
    progress.printRuler();

    LocalAccumulator sums = makeLocalAccumulator(picture.width, picture.height, stack.grid.cell, with8, with16);
    const bool deep = with16 && keepsFullDepth(settings);
    const int count = static_cast<int>(toStack.size());
    const int threads = runThreadCount();
    const int inFlight = std::max(1, std::min(threads, count));
    std::vector<FrameBuffers> buffers(static_cast<std::size_t>(inFlight));
    std::vector<char> loaded(static_cast<std::size_t>(inFlight), 0);
    std::vector<const Image*> made(static_cast<std::size_t>(inFlight), nullptr);
    std::vector<const DeepImage*> madeDeep(static_cast<std::size_t>(inFlight), nullptr);
    runInJobOrder(
        count, inFlight, std::max(1, threads / inFlight),
        [&](int item, int slot) {
            const int number = stack.rankedJobs[toStack[static_cast<std::size_t>(item)]];
            const ImageJob& job = settings.jobs[static_cast<std::size_t>(number - 1)];
            const LocalFrame& frame = stack.frames[static_cast<std::size_t>(number - 1)];
            FrameBuffers& own = buffers[static_cast<std::size_t>(slot)];
            std::ostringstream text;
            std::istringstream noInput;
            Console quiet(text, noInput);
            loaded[static_cast<std::size_t>(slot)] =
                loadPicture(quiet, own.source, job.sourcePath, job.serFrame, &own.fileBytes,
                            job.video, deep ? &own.sourceDeep : nullptr, &settings.treatment) == 0;
            madeDeep[static_cast<std::size_t>(slot)] = nullptr;
            if (!loaded[static_cast<std::size_t>(slot)]) return;
            // The same picture as the first pass made: same source, same
            // reference point, same registration.
            own.source.originX = job.x0Given ? job.x0 : picture.originX;
            own.source.originY = job.y0Given ? job.y0 : picture.originY;
            resampleGlobalResult(own.source.view(), frame.global, own.registered);
            made[static_cast<std::size_t>(slot)] = &own.registered;
            const bool frameDeep = deep && !own.sourceDeep.empty();
            if (frameDeep) {
                own.sourceDeep.originX = own.source.originX;
                own.sourceDeep.originY = own.source.originY;
                resampleGlobalResultDeep(own.sourceDeep.view(), frame.global, own.registeredDeep);
                madeDeep[static_cast<std::size_t>(slot)] = &own.registeredDeep;
            }
            if (frame.warped) {
                const int cell = settings.blocks.blockGridWidth;
                deformImageInto(own.registered.view(), frame.field, cell, cell, own.blocks.warped);
                made[static_cast<std::size_t>(slot)] = &own.blocks.warped;
                if (frameDeep) {
                    deformDeepImageInto(own.registeredDeep.view(), frame.field, cell, cell, own.warpedDeep);
                    madeDeep[static_cast<std::size_t>(slot)] = &own.warpedDeep;
                }
            }
        },
        [&](int item, int slot) {
            const std::size_t k = toStack[static_cast<std::size_t>(item)];
            const int number = stack.rankedJobs[k];
            if (loaded[static_cast<std::size_t>(slot)]) {
                const DeepImage* deepPicture = madeDeep[static_cast<std::size_t>(slot)];
                const DeepView deepView = deepPicture ? deepPicture->view() : DeepView{};
                accumulateLocally(sums, picture.view(), made[static_cast<std::size_t>(slot)]->view(),
                                  deepPicture ? &deepView : nullptr, stack.selection.kept[k]);
            }
            else
                console.print("\nErreur : image %i illisible \x88 la seconde lecture, laissee de cote\n", number);
            progress.advanceTo(static_cast<int>((static_cast<long long>(item) + 1) * 50 / count) - 1);
        });
    console.print("\n");
    return sums;
}

ReportLocalMap localMapForReport(const LocalStack& stack) {
    ReportLocalMap map;
    map.columns = stack.grid.columns;
    map.rows = stack.grid.rows;
    map.framesRanked = static_cast<int>(stack.rankedJobs.size());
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
    for (const ImageJob& job : settings.jobs) sourcePaths.push_back(describeJobSource(job));
    const std::string list = formatQualityList(selection, sourcePaths, &shares);
    if (!writeWholeFile(kQualityListPath, std::vector<std::uint8_t>(list.begin(), list.end()))) {
        console.print("Erreur : impossible d'ecrire le fichier %s\n", kQualityListPath);
        ++failedOutputs;
    }
}

}  // namespace qv
