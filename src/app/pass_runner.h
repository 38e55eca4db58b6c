#pragma once
#include <functional>

#include "app/frame_job.h"
#include "app/run_settings.h"
#include "image/file_output.h"
#include "image/image.h"

namespace qv {

// What one frame in flight owns during a pass: its working buffers, what its
// work produced, and its result file written ahead under a temporary name
// (removed with the slot when the frame is never committed).
struct PassSlot {
    FrameBuffers buffers;
    FrameResult result;
    StagedFile staged;
    bool sideBySide = false;  // other frames are in flight beside this one
};

// One pass over `count` frames of a run: the sharpness measure, the stacked
// reference, the registration of every job, the local stack all go through
// it.
//  - work(item, slot) runs on a worker thread, in the slot's buffers only;
//  - commit(item, slot) runs on the calling thread, in item order, once the
//    item's work is done: the only place a pass prints, writes or adds to a
//    sum that depends on the order;
//  - afterCommit(item, slot), when given, runs on the item's worker once it
//    is committed (see runInJobOrder);
//  - released(item), when given, runs on the calling thread once the item's
//    worker was let go.
// Ctrl-C or SIGTERM: before each commit the runner looks at the request and,
// when it came, calls interrupted(items committed so far), which prints the
// pass's line and throws RunStopped{1, true}; no later item is committed and
// a worker starts no new item. So every pass stops within a frame, with only
// whole files. The slots live as long as the pass: nothing of a pass is held
// once it returned.
struct PassStage {
    int count = 0;
    std::function<void(int item, PassSlot& slot)> work;
    std::function<void(int item, PassSlot& slot)> commit;
    std::function<void(int item, PassSlot& slot)> afterCommit;
    std::function<void(int item)> released;
    std::function<void(int done)> interrupted;
};
void runPass(const PassStage& stage);

// Prints "\nInterruption demandee : arret <where>, apres <done> image(s)
// <what> sur <count>\n" and stops the run as an interruption.
[[noreturn]] void stopPassOnInterrupt(Console& console, const char* where, int done, const char* what, int count);

// The reference point of a job's picture: the job's own x0/y0 where the
// script gives them, else the reference's.
void placeOnReference(Image& source, const ImageJob& job, const Image& reference);

}  // namespace qv
