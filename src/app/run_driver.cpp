#include "app/run_driver.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/calibration_stage.h"
#include "app/frame_job.h"
#include "app/frame_outcome.h"
#include "app/frame_pipeline.h"
#include "app/frame_source.h"
#include "app/frame_table.h"
#include "app/output_commands.h"
#include "app/pass_runner.h"
#include "app/interrupt.h"
#include "app/local_stack_commands.h"
#include "app/local_stack_stage.h"
#include "app/run_lock.h"
#include "app/script_batch.h"
#include "app/run_plan.h"
#include "app/run_report_log.h"
#include "app/run_settings.h"
#include "app/run_summary.h"
#include "app/script_reader.h"
#include "app/selection_pass.h"
#include "app/settings_check.h"
#include "app/stacked_reference.h"
#include "blocks/block_shifts.h"
#include "console/clock.h"
#include "console/terminal_text.h"
#include "console/version.h"
#include "global/global_result.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "stack/composite.h"
#include "stack/composite16.h"
#include "stack/composite_crop.h"
#include "stack/composite_guard.h"

namespace qv {
namespace {

// What one run holds: its plan (the settings and every file it writes), the
// reference, the composite sums when asked for, the shift list. The pictures
// of the jobs live in their buffers.
struct Run {
    explicit Run(Console& runConsole) : console(runConsole) {}

    Console& console;
    RunLock lock;
    RunPlan plan;
    RunSettings& settings = plan.settings;
    // Where the reference comes from: the script's, or the one the selection chose.
    std::optional<ReferenceSource> referenceSource;
    Image reference;
    std::optional<CompositeAccumulator> composite;      // with a Compositage line only
    std::optional<Composite16Accumulator> composite16;  // with a Compositage16 line only
    std::optional<MosaicAccumulator> mosaic;            // with "Dematricage: Mosaique" only
    GrowingOutput shiftListFile;
    ShiftList shiftList;
    bool shiftListReported = false;
    int failedOutputs = 0;
    std::optional<FrameSelection> selection;  // with a Selection line only
    std::optional<LocalStack> local;          // with SelectionLocale and a composite only
    RunSummary summary = {};
    std::optional<FrameTable> table;          // with a Tableau line only
    std::optional<CoverageCount> coverage;    // with "Recadrage: Oui" and a composite only
    RunReportLog report;                      // written with a Rapport line only
    bool outputsChecked = false;              // the outputs were found safe to write and the folder is ours
    std::string folderToFlush;                // the last result renamed, whose folder is still to flush
};

void printBanner(Console& console) {
    console.print("**************************************\n");
    console.print("****        Quorvanel v%s        ****\n", kVersion);
    console.print("****         Brevantoli           ****\n");
    console.print("****        24 Avril 2002         ****\n");
    console.print("**************************************\n");
    console.print("\n");
}

void reportShiftListFailure(Run& run) {
    if (!run.shiftList.failed() || run.shiftListReported) return;
    reportLinesFailed(run.console, shiftListPathOf(run.settings), run.failedOutputs);
    run.shiftListReported = true;
}

// A second run writing into one of our folders (this one, or another through
// its paths) would interleave its shift list with ours or replace our files.
void refuseSecondRun(Run& run) {
    const std::optional<std::string> held = run.lock.acquire(run.plan.outputPaths());
    if (!held) return;
    if (*held == ".")
        run.console.print("Erreur : une autre execution de Quorvanel travaille deja dans ce dossier\n");
    else
        run.console.print("Erreur : une autre execution de Quorvanel ecrit deja dans le dossier %s\n", held->c_str());
    fatalStop(run.console);
}

// Ctrl-C or SIGTERM: stop between two pictures, every file written so far
// whole; the shift list keeps its finished lines. No wait for Enter.
[[noreturn]] void stopRegistering(Run& run, int done) {
    run.console.print("\nInterruption demandee : arret apres %i image(s) sur %i\n", done, run.settings.jobCount());
    throw RunStopped{1, true};
}

// What became of a job that ended without stopping the run: the one record
// the table, the report and the summary read.
FrameOutcome outcomeOf(const Run& run, int number, const FrameResult& result, bool written) {
    const ImageJob& job = run.settings.jobs[static_cast<std::size_t>(number - 1)];
    FrameOutcome outcome;
    outcome.job = number;
    outcome.source = job.sourcePath;
    outcome.describedSource = describeJobSource(job);
    outcome.frame = job.serFrame;
    outcome.result = job.resultPath;
    outcome.resultWritten = written;
    outcome.seconds = result.seconds;
    if (result.end == FrameResult::End::Registered) {
        outcome.status = FrameOutcome::Status::Registered;
        outcome.global = result.global;
        if (run.settings.normaliseBrightness) outcome.brightness = result.brightnessFactor;
    } else if (result.end == FrameResult::End::NotOpened) {
        outcome.status = FrameOutcome::Status::Unreadable;
        outcome.sourceRead = false;
    } else {
        outcome.status = FrameOutcome::Status::LeftOut;
    }
    if (run.selection) {
        const FrameScore& score = run.selection->frames[static_cast<std::size_t>(number - 1)];
        if (score.readable) outcome.quality = score.quality;
        // The selection leaves out unreadable sources: that is work not done.
        else if (outcome.status == FrameOutcome::Status::LeftOut) outcome.sourceRead = false;
        outcome.selected = score.selected;
    }
    return outcome;
}

// Makes a finished job visible, as the serial run would have: its console
// lines up to the end of its global search, its shift list line, the rest of
// its lines and its result file, then its outcome for the table, the report
// and the summary. A job that stopped shows its lines and stops the run here,
// so nothing of a later job is ever printed or written.
void commitJob(Run& run, int number, const FrameBuffers& buffers, const FrameResult& result, StagedFile& staged) {
    const ImageJob& job = run.settings.jobs[static_cast<std::size_t>(number - 1)];
    Console& console = run.console;
    const std::string& text = result.console;
    const std::size_t split = result.searched ? std::min(result.shiftListAt, text.size()) : text.size();
    console.write(text.data(), split);
    if (result.searched) {
        appendShiftListLine(run.shiftList, result.global);
        reportShiftListFailure(run);
    }
    console.write(text.data() + split, text.size() - split);
    bool written = false;
    switch (result.end) {
    case FrameResult::End::NotOpened:
    case FrameResult::End::LeftOut:
        break;
    case FrameResult::End::Stopped:
        console.waitForKey();
        throw RunStopped{result.stopStatus};
    case FrameResult::End::Failed:
        std::rethrow_exception(result.failure);
    case FrameResult::End::Registered:
        // A result that could not be written is reported and counted; the
        // registered picture still goes into the composite, so no work is lost.
        if (run.settings.outputs.writeRegistered) {
            bool folderLeft = false;
            written = saveEncodedBmp(console, buffers.encoded, job.resultPath, staged, &folderLeft);
            // The folder is flushed once the job's worker is let go (runInJobOrder's `released`).
            if (folderLeft) run.folderToFlush = job.resultPath;
            if (!written) ++run.failedOutputs;
        }
        // Its share of the composite is added once the commit is over
        // (stackCommittedJob); its mosaic here, in job order, as the sums
        // are not whole numbers.
        if (run.mosaic && !run.local && buffers.mosaic.held)
            accumulateMosaic(*run.mosaic, buffers.mosaic,
                             registeredFrameMap(run.settings, buffers.source.view(), result.global,
                                                result.warped ? &buffers.blocks.field : nullptr));
        break;
    }
    const FrameOutcome outcome = outcomeOf(run, number, result, written);
    noteOutcome(run.summary, outcome);
    if (run.settings.outputs.reportPath) run.report.addJob(run.settings, outcome, buffers, result);
    if (run.table) run.table->add(outcome);
    console.flush();
}

// Adds a committed job's registered picture to the composite sums. It runs
// on the job's worker once the job is committed, beside other jobs: the sums
// are integers, so the order of the additions does not change them, and the
// lock keeps two additions apart. Every committed job comes here once, so the
// sums hold exactly the frames the run made visible. The local stack adds the
// frames after the cells have ranked them.
void stackCommittedJob(Run& run, std::mutex& sumsLock, const FrameResult& result) {
    if (result.end != FrameResult::End::Registered) return;
    if (run.coverage) {
        const std::lock_guard<std::mutex> guard(sumsLock);
        countCoverage(*run.coverage, run.reference.view(), result.registered->view());
    }
    if (run.local || (!run.composite && !run.composite16)) return;
    const std::lock_guard<std::mutex> guard(sumsLock);
    if (run.composite) accumulateComposite(*run.composite, run.reference.view(), result.registered->view());
    // Under the mosaic stack too: the demosaiced frames fill in where a colour's sites are few.
    if (run.composite16) addToComposite16(*run.composite16, run.reference.view(), result);
}

// The jobs `numbers` as the summary names them.
std::vector<std::pair<int, std::string>> lostSources(const RunSettings& settings, const std::vector<int>& numbers) {
    std::vector<std::pair<int, std::string>> named;
    for (const int number : numbers)
        named.emplace_back(number, describeJobSource(settings.jobs[static_cast<std::size_t>(number - 1)]));
    return named;
}

int runStepsOf(Run& run, const std::vector<std::string>& arguments) {
    Console& console = run.console;
    if (!arguments.empty()) {
        run.settings.scriptPath = arguments.front();
        run.settings.noFinalWait = true;
        // Started by another program with its script: nobody is there to press Enter.
        if (!isTerminal(0)) console.stopWaiting();
    }
    printBanner(console);
    const unsigned runStart = clockSeconds();

    readScript(console, run.settings);
    nameOutputsAfterCapture(run.settings);
    applyLocalStackSettings(run.settings);
    run.plan = planRun(run.settings);
    enforcePlan(console, run.plan);
    run.referenceSource = namedReference(run.settings);
    if (run.settings.outputs.reportPath) run.report.setPlan(run.plan);
    refuseSecondRun(run);
    run.outputsChecked = true;
    warnAboutVideos(console, run.settings);
    prepareTreatment(console, run.settings);
    if (run.settings.selectionGiven) run.selection = runSelectionPass(console, run.settings, run.failedOutputs);
    if (!run.referenceSource) run.referenceSource = chosenReference(run.settings, run.selection->sharpestJob);

    loadReference(console, run.settings, *run.referenceSource, run.reference);
    checkLoadedPicture(console, run.settings, run.reference);
    reportCaptureDepth(console, run.settings, *run.referenceSource, run.settings.outputs.composite16Base.has_value());
    if (run.settings.stackedReferenceGiven) stackReference(console, run.settings, *run.selection, run.reference);

    const std::optional<std::string>& composite16Base = run.settings.outputs.composite16Base;
    // With SelectionLocale the composites are made from the local stack's
    // sums once the cells have ranked the frames: no whole-frame sums are
    // held beside them.
    if (run.settings.localSelectionGiven && (run.settings.outputs.compositePath || composite16Base))
        run.local = makeLocalStack(run.settings, run.reference);
    // The sums are as narrow as the number of jobs allows: each adds one picture at most.
    if (run.settings.outputs.compositePath && !run.local)
        run.composite = makeCompositeAccumulator(run.reference.width, run.reference.height, run.settings.jobCount());
    if (composite16Base && !run.local)
        run.composite16 =
            makeComposite16Accumulator(run.reference.width, run.reference.height, run.settings.jobCount());
    if (run.settings.outputs.cropComposites && (run.settings.outputs.compositePath || composite16Base))
        run.coverage = makeCoverageCount(run.reference.width, run.reference.height);
    if (run.settings.mosaicStack && (run.composite16 || (run.local && composite16Base)))
        run.mosaic = makeMosaicAccumulator(run.reference);
    if (run.settings.outputs.tablePath)
        run.table.emplace(run.selection.has_value(), run.local.has_value(),
                          std::any_of(run.settings.jobs.begin(), run.settings.jobs.end(),
                                      [](const ImageJob& job) { return job.serFrame != 0; }));
    if (run.table)
        run.table->setTreatment(run.settings.darkPath, run.settings.flatPath, run.settings.normaliseBrightness);

    if (!run.shiftListFile.open(shiftListPathOf(run.settings))) {
        console.print("Erreur : impossible de creer le fichier %s\n", shiftListPathOf(run.settings).c_str());
        fatalStop(console);
    }
    run.shiftList = ShiftList(&run.shiftListFile.stream());

    // Frames are registered side by side and made visible one by one in job
    // order: the console and every file are those of a serial run.
    const PreparedReference prepared = prepareReference(run.settings, run.reference);
    std::mutex sumsLock;
    PassStage pass;
    pass.count = run.settings.jobCount();
    pass.work = [&](int job, PassSlot& slot) {
        const int number = job + 1;
        if (run.selection && !run.selection->selected(number))
            reportWithoutWork(slot.result, [&](Console& text) {
                reportRejectedJob(text, *run.selection, run.settings, number);
            });
        else
            runFrameJob(run.settings, prepared, number, slot.buffers, slot.result);
        if (run.local) noteLocalFrame(*run.local, number, run.reference, slot.buffers, slot.result);
        // With frames side by side, a worker writes its result under a
        // temporary name and flushes it to disk; the commit only renames it.
        // A result never committed (the run stopped first) is removed with
        // its slot.
        if (slot.sideBySide && slot.result.end == FrameResult::End::Registered &&
            run.settings.outputs.writeRegistered && !slot.buffers.encoded.empty())
            slot.staged.stage(run.settings.jobs[static_cast<std::size_t>(job)].resultPath, slot.buffers.encoded,
                              number);
    };
    pass.commit = [&](int job, PassSlot& slot) { commitJob(run, job + 1, slot.buffers, slot.result, slot.staged); };
    pass.afterCommit = [&](int, PassSlot& slot) { stackCommittedJob(run, sumsLock, slot.result); };
    pass.released = [&](int) {
        // The rename of a result is kept on disk once its folder is
        // flushed; the committer does it here, in job order as before,
        // while the job's worker goes on.
        if (run.folderToFlush.empty()) return;
        flushFolderOf(run.folderToFlush);
        run.folderToFlush.clear();
    };
    pass.interrupted = [&](int done) { stopRegistering(run, done); };
    runPass(pass);

    if (!run.shiftListFile.commit() && !run.shiftListReported)
        reportLinesFailed(console, shiftListPathOf(run.settings), run.failedOutputs);

    int compositeDivisor = run.selection ? run.selection->selectedCount : run.settings.jobCount();
    int framesStacked = run.summary.registeredFrames;
    if (run.local) {
        LocalAccumulator sums = stackLocally(console, run.settings, prepared, *run.local,
                                             run.settings.outputs.compositePath.has_value(), composite16Base.has_value(),
                                             run.mosaic ? &*run.mosaic : nullptr);
        framesStacked = sums.picturesAdded;
        run.summary.lostAtSecondReading = lostSources(run.settings, run.local->lostJobs);
        if (run.settings.outputs.compositePath) run.composite = takeLocalCompositeSums(sums);
        if (composite16Base) run.composite16 = takeLocalComposite16Sums(sums);
        compositeDivisor = run.local->selection.keptPerCell;
        const std::vector<double> shares = localShares(*run.local, run.settings.jobCount());
        rewriteQualityList(console, run.settings, *run.selection, shares, run.failedOutputs);
        if (run.table) run.table->setLocalShares(shares);
        if (run.settings.outputs.reportPath) run.report.setLocalMap(localMapForReport(*run.local));
    }
    const bool writeComposites = compositesWritten(framesStacked, run.local.has_value());
    if (!writeComposites) run.summary.compositeKept = true;

    if (run.table && !run.table->write(console, *run.settings.outputs.tablePath)) ++run.failedOutputs;

    // The mosaic's colours make the 16-bit composite, when the capture had a
    // mosaic, on the canvas of the reference: before any cut.
    if (run.mosaic && run.mosaic->framesAdded > 0 && run.composite16 && writeComposites) {
        const DeepImage colours = mosaicComposite(*run.mosaic, &*run.composite16);
        const int added = run.composite16->picturesAdded;
        run.mosaic.reset();
        *run.composite16 = makeComposite16Accumulator(run.reference.width, run.reference.height, 1);
        accumulateComposite16(*run.composite16, run.reference.view(), colours.view());
        run.composite16->picturesAdded = added;
    }
    run.mosaic.reset();

    // "Recadrage: Oui": the composites keep the largest rectangle every stacked frame covered whole.
    ImageView compositeFrame = run.reference.view();
    if (run.coverage && writeComposites) {
        const CropRect area = commonArea(*run.coverage);
        if (area.width > 0 && area.height > 0) {
            console.print("Recadrage des images compositees : %ix%i pixels a partir de (%i, %i)\n", area.width,
                          area.height, area.x, area.y);
            if (run.composite) *run.composite = cropComposite(*run.composite, area);
            if (run.composite16) *run.composite16 = cropComposite16(*run.composite16, area);
            compositeFrame = croppedReference(compositeFrame, area);
        } else {
            console.print("Attention : aucune zone n'est couverte par toutes les images, les images compositees ne "
                          "sont pas recadrees\n");
        }
    }

    // Composite files that received no frame and keep what was there (the
    // writers say so too, with compositeFileKept, src/stack/composite_guard.h).
    if (run.composite && writeComposites)
        for (const PlannedOutput* file : run.plan.outputsOf(OutputRole::CompositePlane))
            if (compositeFileKept(run.composite->picturesAdded, file->path)) run.summary.keptComposites.push_back(file->path);
    if (run.composite && writeComposites)
        for (const PlannedOutput* file : run.plan.outputsOf(OutputRole::CompositePicture))
            if (compositeFileKept(run.composite->picturesAdded, file->path)) run.summary.keptComposites.push_back(file->path);
    if (run.composite16 && writeComposites)
        for (const PlannedOutput* file : run.plan.outputsOf(OutputRole::Composite16))
            if (compositeFileKept(run.composite16->picturesAdded, file->path))
                run.summary.keptComposites.push_back(file->path);

    // The report shows the composite this run built, even when its file could not be written.
    std::optional<Image> compositePicture;
    if (run.settings.outputs.compositePath && writeComposites)
        run.failedOutputs += writeComposite(console, *run.composite, compositeFrame,
                                            *run.settings.outputs.compositePath,
                                            compositeDivisor,
                                            run.settings.outputs.reportPath ? &compositePicture.emplace() : nullptr);
    if (composite16Base && writeComposites)
        run.failedOutputs += writeComposite16(console, *run.composite16, *composite16Base, std::time(nullptr),
                                              monoCapture(run.settings));
    // Without an 8-bit composite the report shows the 16-bit one, brought to 8 bits.
    const bool compositeReduced = run.settings.outputs.reportPath && writeComposites && !run.composite && run.composite16;
    if (compositeReduced) compositePicture = composite16Preview(*run.composite16);
    run.composite.reset();
    run.composite16.reset();
    if (run.settings.outputs.reportPath)
        run.report.write(console, run.settings, run.referenceSource, &run.reference, compositePicture ? &*compositePicture : nullptr,
                         compositeReduced, RunReport::End::Finished, run.failedOutputs);
    run.reference = Image{};

    console.print("\n");
    console.print("Temps pour l'ensemble du calcul: %u secondes\n", clockSeconds() - runStart);
    const int status = finishRunSummary(console, run.summary, run.settings, run.failedOutputs);
    console.print("Fin de l'execution de Quorvanel\n");
    if (!run.settings.noFinalWait) {
        console.print("Appuyez sur entree pour quitter\n");
        console.waitForKey();
    }
    return status;
}

int runSteps(Console& console, const std::vector<std::string>& arguments, const std::string& captureVideo) {
    Run run(console);
    run.settings.captureVideo = captureVideo;
    try {
        return runStepsOf(run, arguments);
    } catch (const RunStopped& stop) {
        // The page of a stopped run shows what was done up to the stop. A
        // run stopped before its outputs were checked writes none: the page
        // could replace a source, or the page of a run still going on.
        if (run.settings.outputs.reportPath && run.outputsChecked) {
            int unused = 0;
            run.report.write(console, run.settings, run.referenceSource, run.reference.width > 0 ? &run.reference : nullptr, nullptr,
                             false, stop.interrupted ? RunReport::End::Interrupted : RunReport::End::Stopped,
                             unused);
            console.flush();
        }
        throw;
    }
}

int runOneScript(Console& console, const std::vector<std::string>& arguments, const std::string& captureVideo) {
    try {
        try {
            return runSteps(console, arguments, captureVideo);
        } catch (const std::bad_alloc&) {
            console.print("Erreur : pas assez de memoire \n");
            fatalStop(console);
        } catch (const std::length_error&) {  // a size beyond what a buffer can hold
            console.print("Erreur : pas assez de memoire \n");
            fatalStop(console);
        } catch (const std::system_error& error) {  // a thread or a file the system refused
            console.print("Erreur : le systeme a refuse une ressource (%s)\n", error.what());
            fatalStop(console);
        } catch (const std::exception& error) {
            console.print("Erreur interne : %s\n", error.what());
            fatalStop(console);
        }
    } catch (const RunStopped& stop) {
        console.flush();
        return stop.exitStatus;
    }
}

}  // namespace

int runQuorvanel(Console& console, const std::vector<std::string>& arguments) {
    return runScriptBatch(console, arguments, [&](const std::vector<std::string>& one, const std::string& capture) {
        return runOneScript(console, one, capture);
    });
}

}  // namespace qv
