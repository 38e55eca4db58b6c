#include "app/pass_runner.h"

#include <algorithm>
#include <vector>

#include "app/frame_pipeline.h"
#include "app/interrupt.h"

namespace qv {

void runPass(const PassStage& stage) {
    const int threads = runThreadCount();
    const int inFlight = std::max(1, std::min(threads, stage.count));
    std::vector<PassSlot> slots(static_cast<std::size_t>(inFlight));
    for (PassSlot& slot : slots) slot.sideBySide = inFlight > 1;
    const auto slotOf = [&](int slot) -> PassSlot& { return slots[static_cast<std::size_t>(slot)]; };
    int committed = 0;
    runInJobOrder(
        stage.count, inFlight, std::max(1, threads / inFlight),
        [&](int item, int slot) {
            // A request is never withdrawn: the committer stops before this
            // item, so its work would be lost time. The slot is left as it
            // is, since nothing reads it again.
            if (interruptRequested()) return;
            stage.work(item, slotOf(slot));
        },
        [&](int item, int slot) {
            if (interruptRequested()) {
                stage.interrupted(committed);
                throw RunStopped{1, true};  // whatever the pass's line did
            }
            stage.commit(item, slotOf(slot));
            ++committed;
        },
        stage.afterCommit ? [&](int item, int slot) { stage.afterCommit(item, slotOf(slot)); }
                          : std::function<void(int, int)>(),
        stage.released);
}

void stopPassOnInterrupt(Console& console, const char* where, int done, const char* what, int count) {
    console.print("\nInterruption demandee : arret %s, apres %i image(s) %s sur %i\n", where, done, what, count);
    throw RunStopped{1, true};
}

void placeOnReference(Image& source, const ImageJob& job, const Image& reference) {
    source.originX = job.x0Given ? job.x0 : reference.originX;
    source.originY = job.y0Given ? job.y0 : reference.originY;
}

}  // namespace qv
