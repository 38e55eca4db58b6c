#include "app/interrupt.h"

#include <csignal>

#include "image/file_output.h"

namespace qv {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onInterrupt(int signal) {
    if (requested) {
        // The second one ends the process at once, as without the handler,
        // but first removes the temporary files being written.
        removeTemporaryFiles();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    requested = 1;
    std::signal(signal, onInterrupt);  // where the system reset it (Windows)
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() { return requested != 0; }

}  // namespace qv
