#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One run per folder: an advisory lock on every folder the run writes into
// (the working folder, where the shift list goes, and the folders of its
// results, composites, table and report), held until the object is destroyed
// (or the process ends), so that a second run writing the same files, from
// this folder or from another, is refused instead of replacing the first
// one's files. Nothing is created on disk. Where the system cannot lock a
// folder (Windows, some network file systems) the run goes on unlocked.
class RunLock {
public:
    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Locks the folders of `outputs` (file paths; a path without a folder
    // part lies in the working folder). The folders are taken in one order
    // (their resolved paths sorted), so two runs that share folders never
    // refuse each other both. Returns the first folder another process
    // holds, as its output spelled it ("." for the working folder), after
    // releasing what this call took; nothing when every folder is locked.
    std::optional<std::string> acquire(const std::vector<std::string>& outputs);

private:
    std::vector<int> descriptors_;
};

}  // namespace qv
