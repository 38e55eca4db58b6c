#pragma once

namespace qv {

// Ctrl-C (SIGINT) and SIGTERM ask the run to stop at the next picture
// boundary rather than killing it in the middle of a file. A second signal
// ends the process at once, as without the handler, once the temporary files
// being written are removed.
void installInterruptHandlers();

// True once one of the signals arrived.
bool interruptRequested();

}  // namespace qv
