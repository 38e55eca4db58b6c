#pragma once

namespace qv {

// Whole seconds of a monotonic millisecond clock, truncated: a printed
// duration is the difference of two such stamps.
unsigned clockSeconds();

}  // namespace qv
