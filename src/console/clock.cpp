/*
 * Turns the monotonic steady clock into whole seconds by truncating its milliseconds.
 */
#include "console/clock.h"

#include <chrono>

namespace qv {

unsigned clockSeconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<unsigned>(milliseconds / 1000);
}

}  // namespace qv
