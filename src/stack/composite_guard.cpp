#include "stack/composite_guard.h"

#include <sys/stat.h>

namespace qv {

bool compositeFileKept(int framesAdded, const std::string& path) {
    if (framesAdded > 0) return false;
    // Anything there, a file or what a link points to, is not replaced.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool compositesWritten(int framesAdded, bool localStack) { return !(localStack && framesAdded == 0); }

std::vector<std::string> compositeFilesKept(int framesAdded, const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const std::string& path : paths)
        if (compositeFileKept(framesAdded, path)) kept.push_back(path);
    return kept;
}

}  // namespace qv
