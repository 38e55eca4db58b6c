#include "app/interrupt.h"

#include <csignal>

namespace qv {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onInterrupt(int signal) {
    requested = 1;
    std::signal(signal, SIG_DFL);  // the next one ends the process
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() { return requested != 0; }

}  // namespace qv
