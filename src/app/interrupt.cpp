#include "app/interrupt.h"

#include <atomic>
#include <csignal>

namespace qv {
namespace {

// Set by the handler, read by whichever thread commits the next picture: an
// atomic that needs no lock is both safe in a handler and free of races.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be usable from a signal handler");

extern "C" void onInterrupt(int signal) {
    requested.store(true);
    std::signal(signal, SIG_DFL);  // the next one ends the process
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() { return requested.load(); }

}  // namespace qv
