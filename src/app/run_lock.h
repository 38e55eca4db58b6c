#pragma once

namespace qv {

// One run per folder: an advisory lock on the working folder itself, held
// until the object is destroyed (or the process ends), so that a second run
// writing the same shift list is refused instead of interleaving with the
// first. Nothing is created on disk. Where the system cannot lock a folder
// (Windows, some network file systems) the run goes on unlocked.
class RunLock {
public:
    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // False only when another process holds the lock.
    bool acquire();

private:
    int descriptor_ = -1;
};

}  // namespace qv
