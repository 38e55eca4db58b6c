#include "app/interrupt.h"

#include <atomic>
#include <csignal>

#include "image/file_output.h"

namespace qv {
namespace {

// Set by the handler, read by whichever thread commits the next picture: an
// atomic that needs no lock is both safe in a handler and free of races.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be usable from a signal handler");

extern "C" void onInterrupt(int signal) {
    if (requested.load()) {
        // The second one ends the process at once, as without the handler,
        // but first removes the temporary files being written.
        removeTemporaryFiles();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    requested.store(true);
    std::signal(signal, onInterrupt);  // where the system reset it (Windows)
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() { return requested.load(); }

}  // namespace qv
