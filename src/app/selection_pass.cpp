/*
 * Measures the sharpness of every job's source in one pass and ranks the jobs with selectFrames.
 * It then reports unreadable sources and the kept count, writes the quality list and, when the
 * script gives no reference, announces the sharpest source as the reference. The pass's workers
 * fill the scores vector by index, and the vector is then moved into selectFrames, so it must not
 * be read afterwards. selection.frames and sourcePaths are both indexed by job number minus one.
 * reportRejectedJob takes the same FrameSelection to give the one line of a job left out.
 */
#include "app/selection_pass.h"

#include <cstdint>
#include <vector>

#include "app/frame_source.h"
#include "app/pass_runner.h"
#include "app/run_plan.h"
#include "global/progress_bar.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "quality/frame_quality.h"

namespace qv {

FrameSelection runSelectionPass(Console& console, const RunSettings& settings, int& failedOutputs) {
    const int jobCount = settings.jobCount();
    console.print("\n");
    console.print("Mesure de la nettet\x8e des images (%i image(s))\n", jobCount);
    ProgressBar progress(console);
    progress.printRuler();
    // One score per job, written only by the worker that handles that index, so workers never
    // write the same entry.
    std::vector<FrameScore> scores(static_cast<std::size_t>(jobCount));
    std::vector<std::string> sourcePaths;
    sourcePaths.reserve(scores.size());
    for (const ImageJob& job : settings.jobs) sourcePaths.push_back(describeJobSource(job));
    // Frames are read and measured side by side, each into its own score;
    // the bar moves in job order.
    PassStage pass;
    pass.count = jobCount;
    pass.work = [&](int i, PassSlot& slot) {
        const ImageJob& job = settings.jobs[static_cast<std::size_t>(i)];
        if (readJobSourceQuietly(job, slot.buffers.source, &slot.buffers.reader, &settings.treatment)) {
            scores[static_cast<std::size_t>(i)].readable = true;
            scores[static_cast<std::size_t>(i)].quality = measureFrameQuality(slot.buffers.source.view());
        }
    };
    pass.commit = [&](int i, PassSlot&) {
        // Maps job i onto a 50-step bar: with 200 jobs, job 3 gives 4*50/200 - 1 = 0 and job 199
        // gives 49. The product is taken in 64 bits so it cannot overflow an int.
        progress.advanceTo(static_cast<int>((static_cast<std::int64_t>(i) + 1) * 50 / jobCount) - 1);
    };
    // Ctrl-C stops the measuring as it stops the jobs: nothing is written yet.
    pass.interrupted = [&](int done) {
        stopPassOnInterrupt(console, "pendant la mesure de nettet\x8e", done, "mesuree(s)", jobCount);
    };
    runPass(pass);
    console.print("\n");

    // scores is moved here and is not used again; from now on only selection.frames holds the
    // scores.
    const FrameSelection selection = selectFrames(std::move(scores), settings.selectionPercent, settings.selectionCount);
    for (int number = 1; number <= jobCount; ++number)
        if (!selection.frames[static_cast<std::size_t>(number - 1)].readable)
            console.print("Image %i (%s) illisible (%s) : classee derniere, non retenue\n", number,
                          sourcePaths[static_cast<std::size_t>(number - 1)].c_str(),
                          unreadableCause(settings.jobs[static_cast<std::size_t>(number - 1)]).c_str());
    console.print("Selection : %i image(s) gardee(s) sur %i\n", selection.selectedCount, jobCount);

    writeQualityList(console, qualityListPathOf(settings), selection, sourcePaths, nullptr, failedOutputs);

    if (!settings.referencePath) {
        // sharpestJob is a 1-based job number; 0 means no source was readable, so there is nothing
        // to choose from and the run stops.
        if (selection.sharpestJob == 0) {
            console.print("Erreur : pas d'image de reference (aucune image source lisible)\n");
            fatalStop(console);
        }
        const ImageJob& sharpest = settings.jobs[static_cast<std::size_t>(selection.sharpestJob - 1)];
        console.print("Reference automatique : image %i (%s), la plus nette", selection.sharpestJob,
                      describeJobSource(sharpest).c_str());
        if (sharpest.x0Given) console.print(" Point x0=%i", sharpest.x0);
        if (sharpest.y0Given) console.print(" y0=%i", sharpest.y0);
        console.print("\n");
    }
    return selection;
}

void reportRejectedJob(Console& console, const FrameSelection& selection, const RunSettings& settings, int number) {
    const FrameScore& score = selection.frames[static_cast<std::size_t>(number - 1)];
    const std::string described = describeJobSource(settings.jobs[static_cast<std::size_t>(number - 1)]);
    // source points into described, which lives to the end of the function, so the pointer stays
    // valid for both prints.
    const char* source = described.c_str();
    // A readable job reports its rank among all frames; an unreadable one only says it could not
    // be read.
    if (score.readable)
        console.print("Image %i (%s) non retenue : rang %i sur %i\n", number, source, score.rank,
                      static_cast<int>(selection.frames.size()));
    else
        console.print("Image %i (%s) non retenue : illisible\n", number, source);
}

}  // namespace qv
