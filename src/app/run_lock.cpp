#include "app/run_lock.h"

#include <filesystem>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv {

RunLock::~RunLock() {
#ifndef _WIN32
    for (const int descriptor : descriptors_) ::close(descriptor);
#endif
}

std::optional<std::string> RunLock::acquire(const std::vector<std::string>& outputs) {
#ifndef _WIN32
    namespace fs = std::filesystem;
    // Each folder once, by its resolved path: "../run/out" and "out" may be one folder.
    std::map<std::string, std::string> folders;
    for (const std::string& output : outputs) {
        // Writing to a device (/dev/null) writes nothing into its folder.
        std::error_code error;
        const fs::file_status status = fs::status(output, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) continue;
        const fs::path parent = fs::path(output).parent_path();
        const std::string given = parent.empty() ? "." : parent.string();
        const fs::path resolved = fs::weakly_canonical(fs::absolute(given, error), error);
        folders.emplace(error ? given : resolved.string(), given);
    }
    std::vector<int> taken;
    for (const auto& [resolved, given] : folders) {
        // A folder that cannot be opened is not one this run can write into.
        const int descriptor = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(descriptor);
            if (!held) continue;
            for (const int mine : taken) ::close(mine);
            return given;
        }
        taken.push_back(descriptor);
    }
    descriptors_.insert(descriptors_.end(), taken.begin(), taken.end());
#else
    (void)outputs;
#endif
    return std::nullopt;
}

}  // namespace qv
