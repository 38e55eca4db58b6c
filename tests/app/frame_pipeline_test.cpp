// The frame stage and the ordered pipeline: buffers reused from frame to
// frame give what fresh ones give, and jobs are made visible strictly in
// order, never more than the slots allow, nothing after a failed commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/frame_job.h"
#include "app/frame_pipeline.h"
#include "app/frame_source.h"
#include "global/rotation_search.h"
#include "global/translation_search.h"
#include "image/bmp.h"
#include "cpu/parallel_for.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Translation window of -8..8 on both axes with divisor 3. With rotation it adds an angle range of
// plus or minus one degree in half-degree steps, in radians. With blocks it adds a grid width of
// 16 and block shifts of -2..2.
RunSettings settingsFor(bool rotation, bool blocks) {
    RunSettings settings;
    GlobalSearchSettings& global = settings.global;
    global.translationMinX = global.translationMinY = -8;
    global.translationMaxX = global.translationMaxY = 8;
    global.translationDivisor = 3;
    if (rotation) {
        global.angleMin = static_cast<float>(-1.0 * 3.141592654 / 180.0);
        global.angleMax = static_cast<float>(1.0 * 3.141592654 / 180.0);
        global.angleResolution = static_cast<float>(0.5 * 3.141592654 / 180.0);
    }
    if (blocks) {
        settings.blocks.blockGridWidth = 16;
        settings.blocks.blockSearchHalfWidth = 5;
        settings.blocks.blockShiftMinX = settings.blocks.blockShiftMinY = -2;
        settings.blocks.blockShiftMaxX = settings.blocks.blockShiftMaxY = 2;
    }
    return settings;
}

// Frames of three sizes, the largest first so that reused buffers hold stale
// bytes beyond what the smaller ones write.
std::vector<Image> framesOfSeveralSizes() {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    return {test::renderFrame(picture, 40, 30, 150, 110, 3, -2, 0.6),
            test::renderFrame(picture, 70, 50, 97, 75, -4, 5, -0.4),
            test::renderFrame(picture, 60, 40, 128, 96, 2, 1, 0.0)};
}

// For every combination of rotation and blocks, one FrameBuffers is kept across the three frames,
// largest first. Each frame's reused-buffer result is compared with the result from fresh buffers
// and with the searches called one after another.
TEST(FrameJob, ReusedBuffersGiveWhatFreshOnesAndTheSerialStagesGive) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    Image reference = test::cropImage(picture, 60, 40, 128, 96);
    // The reference's origin is its centre, 64, 48 for the 128 x 96 crop, and each frame is given
    // the same origin below.
    reference.originX = reference.width / 2;
    reference.originY = reference.height / 2;
    for (const bool rotation : {false, true}) {
        for (const bool blocks : {false, true}) {
            const RunSettings settings = settingsFor(rotation, blocks);
            const PreparedReference prepared = prepareReference(settings, reference);
            // Declared outside the frame loop, so each later, smaller frame finds the previous
            // frame's data in these buffers.
            FrameBuffers reused;
            for (const Image& frame : framesOfSeveralSizes()) {
                Image source = frame;
                source.originX = reference.originX;
                source.originY = reference.originY;

                test::CapturedConsole reusedConsole;
                FrameResult reusedResult;
                // The reused path copies the frame into the buffer it already holds, while the
                // fresh path below assigns a new picture.
                copyImageInto(source.view(), reused.source);
                registerFrame(reusedConsole.console, settings, prepared, reused, reusedResult);

                test::CapturedConsole freshConsole;
                FrameBuffers fresh;
                FrameResult freshResult;
                fresh.source = source;
                registerFrame(freshConsole.console, settings, prepared, fresh, freshResult);

                // The search and block stages as the driver called them before.
                test::CapturedConsole serialConsole;
                std::ostringstream list;
                ShiftList shiftList(&list);
                // The searches change `current` in place, so afterwards it is the registered
                // picture the two other paths must match.
                Image current = source;
                if (rotation)
                    searchRotation(serialConsole.console, shiftList, settings.global, reference.view(), current);
                else
                    searchTranslation(serialConsole.console, shiftList, settings.global, reference.view(), current);
                if (blocks) computeBlockShifts(serialConsole.console, settings.blocks, current, reference);

                const std::string label = std::string(rotation ? "rotation" : "translation") +
                                          (blocks ? " with blocks, " : ", ") + std::to_string(frame.width);
                // The coarse search prints its own seconds: a second may turn
                // between two runs of it on a loaded machine.
                EXPECT_EQ(test::maskDurations(reusedConsole.text()), test::maskDurations(freshConsole.text()))
                    << label;
                EXPECT_EQ(test::maskDurations(reusedConsole.text()), test::maskDurations(serialConsole.text()))
                    << label;
                const std::string text = reusedConsole.text();
                // With blocks the recorded position must be where the block stage's heading starts
                // in the console text; without them it must be the text's end.
                EXPECT_EQ(reusedResult.shiftListAt, blocks ? text.find("Ajustage par blocs") : text.size()) << label;
                EXPECT_EQ(shiftListText(reusedResult.global) + "\n", list.str()) << label;
                const Image& a = *reusedResult.registered;
                const Image& b = *freshResult.registered;
                EXPECT_EQ(a.pixels, current.pixels) << label;
                EXPECT_EQ(a.pixels, b.pixels) << label;
                EXPECT_EQ(std::vector<int>({a.width, a.height, a.originX, a.originY}),
                          std::vector<int>({current.width, current.height, current.originX, current.originY}))
                    << label;
                // Encoding into the reused byte buffer must give the same BMP as a fresh encoding
                // of the serial result.
                encodeBmpInto(a.view(), reused.encoded);
                EXPECT_EQ(reused.encoded, encodeBmp(current.view())) << label;
            }
        }
    }
}

// The reader and the picture are reused across the three files, largest first. A return of 0 is
// taken as success, the reader must keep the file's exact bytes, and the console must show the
// single loading line.
TEST(FrameJob, AFileReadIntoAReusedBufferIsDecodedIntoAReusedPicture) {
    test::TempDir dir;
    const std::vector<Image> frames = framesOfSeveralSizes();
    FrameReader reader;
    Image image;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string path = dir.file(std::to_string(i) + ".bmp");
        test::saveFixture(frames[i], path);
        test::CapturedConsole quiet;
        ASSERT_EQ(loadPicture(quiet.console, image, path, 0, &reader), 0);
        EXPECT_EQ(reader.bytes(), encodeBmp(frames[i].view()));
        EXPECT_EQ(image.pixels, test::loadBmpFile(path).pixels);
        EXPECT_EQ(quiet.text(), "Chargement du fichier " + path + " FIN\n");
    }
}

// Runs `count` jobs and checks the order, the slots and the bound on jobs in
// flight, and that each committed job, and no other, is finished once after
// its commit and before its slot's next job; `failAt` makes that commit throw.
void checkJobOrder(int count, int inFlight, int failAt) {
    // One past the highest committed job: job j's commit sets it to j + 1.
    std::atomic<int> committed{0};
    std::atomic<int> highestStarted{-1};
    // Sized at least 1 so that a run of 0 jobs, or of 0 slots, still has valid vectors.
    std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(std::max(inFlight, 1)));
    std::vector<std::atomic<int>> finished(static_cast<std::size_t>(std::max(count, 1)));
    std::mutex lock;
    std::vector<int> commits;
    std::atomic<bool> wrong{false};
    auto work = [&](int job, int slot) {
        // Job j must get slot j mod the number of slots used, which is the smaller of inFlight and
        // count but at least 1; for example with 3 slots, job 5 gets slot 2.
        if (slot != job % std::max(1, std::min(inFlight, count))) wrong = true;
        // exchange returns the previous flag, so true means two jobs held the same slot at once.
        if (busy[static_cast<std::size_t>(slot)].exchange(true)) wrong = true;
        // A job may start only after job - inFlight has committed: with 2 in flight, job 5 needs
        // committed at 4 or more, that is job 3 committed.
        if (committed.load() <= job - inFlight) wrong = true;  // more than inFlight jobs held
        // The slot's previous job, job - inFlight, must have run its afterCommit exactly once
        // before the slot is handed on.
        if (job >= inFlight && finished[static_cast<std::size_t>(job - inFlight)].load() != 1) wrong = true;
        if (workerCount() > 1) wrong = true;                   // the searches' threads are limited
        int seen = highestStarted.load();
        // Raises highestStarted to the job if it is higher; the loop retries when another thread
        // changed the value in between.
        while (seen < job && !highestStarted.compare_exchange_weak(seen, job)) {
        }
        // Later jobs often finish first.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * ((count - job) % 4)));
        busy[static_cast<std::size_t>(slot)] = false;
    };
    auto commit = [&](int job, int) {
        const std::lock_guard<std::mutex> guard(lock);
        commits.push_back(job);
        // The failing job is recorded before the throw but does not advance `committed`, so its
        // afterCommit and release must never come.
        if (job == failAt) throw std::runtime_error("commit failed");
        committed = job + 1;
    };
    auto afterCommit = [&](int job, int slot) {
        // afterCommit must come after its own commit and after its work has released the slot.
        if (committed.load() <= job || busy[static_cast<std::size_t>(slot)].load()) wrong = true;
        // Slow, so that a run that did not wait for it would end first.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (job % 3)));
        ++finished[static_cast<std::size_t>(job)];
    };
    // On the committer, right after each commit and before the next one.
    std::vector<int> releases;
    const std::thread::id caller = std::this_thread::get_id();
    auto released = [&](int job) {
        const std::lock_guard<std::mutex> guard(lock);
        // Must run on the calling thread, after this job's commit and before any later commit:
        // committed and the number of commits are both exactly job + 1.
        if (std::this_thread::get_id() != caller || committed.load() != job + 1 ||
            commits.size() != static_cast<std::size_t>(job + 1))
            wrong = true;
        releases.push_back(job);
    };
    const std::string label = std::to_string(count) + " jobs, " + std::to_string(inFlight) + " in flight";
    if (failAt >= 0) {
        EXPECT_THROW(runInJobOrder(count, inFlight, 1, work, commit, afterCommit, released), std::runtime_error)
            << label;
        // After a failed commit at job f, no job past the slots could have started, since job f +
        // inFlight waits for f's commit; for example f = 3 with 2 in flight allows jobs up to 4.
        EXPECT_LT(highestStarted.load(), failAt + inFlight) << label;
    } else {
        runInJobOrder(count, inFlight, 1, work, commit, afterCommit, released);
    }
    std::vector<int> expected;
    // Commits run from 0 through the failing job inclusive; the failing job is dropped for the
    // releases, which only follow a commit that succeeded.
    for (int job = 0; job < (failAt >= 0 ? failAt + 1 : count); ++job) expected.push_back(job);
    EXPECT_EQ(commits, expected) << label;
    if (failAt >= 0) expected.pop_back();
    EXPECT_EQ(releases, expected) << label;
    EXPECT_FALSE(wrong) << label;
    // Only the jobs committed before the failure finish; every other job must show 0.
    const int committedCount = failAt >= 0 ? failAt : count;
    for (int job = 0; job < count; ++job)
        EXPECT_EQ(finished[static_cast<std::size_t>(job)].load(), job < committedCount ? 1 : 0)
            << label << ", job " << job;
}

TEST(FramePipeline, CommitsInJobOrderWithinTheSlots) {
    // Counts of 0 and of fewer jobs than slots cover a run with nothing to do and slots left
    // unused.
    for (const int inFlight : {1, 2, 3, 4})
        for (const int count : {0, 1, 3, 17}) checkJobOrder(count, inFlight, -1);
}

TEST(FramePipeline, AFailedCommitStopsEveryLaterJob) {
    // Failures at the first job, a middle job and the last of 13.
    for (const int inFlight : {1, 2, 4})
        for (const int failAt : {0, 3, 12}) checkJobOrder(13, inFlight, failAt);
}

// Job 5's work throws, yet jobs 0 to 4 must still commit and finish before the exception reaches
// the caller. Jobs after 5 commit nothing. afterCommit may run on several threads, so its list is
// sorted before the comparison.
TEST(FramePipeline, AFailedJobReachesTheCallerAtItsTurn) {
    for (const int inFlight : {1, 2, 4}) {
        std::vector<int> commits;
        auto work = [](int job, int) {
            if (job == 5) throw std::runtime_error("work failed");
        };
        auto commit = [&](int job, int) { commits.push_back(job); };
        std::mutex lock;
        std::vector<int> finished;
        auto afterCommit = [&](int job, int) {
            const std::lock_guard<std::mutex> guard(lock);
            finished.push_back(job);
        };
        EXPECT_THROW(runInJobOrder(9, inFlight, 1, work, commit, afterCommit), std::runtime_error) << inFlight;
        EXPECT_EQ(commits, std::vector<int>({0, 1, 2, 3, 4})) << inFlight;
        std::sort(finished.begin(), finished.end());
        EXPECT_EQ(finished, std::vector<int>({0, 1, 2, 3, 4})) << inFlight;
    }
}

}  // namespace
}  // namespace qv
