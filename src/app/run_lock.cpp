#include "app/run_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv {

RunLock::~RunLock() {
#ifndef _WIN32
    if (descriptor_ >= 0) ::close(descriptor_);
#endif
}

bool RunLock::acquire() {
#ifndef _WIN32
    if (descriptor_ >= 0) return true;
    const int descriptor = ::open(".", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return true;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return !held;
    }
    descriptor_ = descriptor;
#endif
    return true;
}

}  // namespace qv
