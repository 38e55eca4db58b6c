#include "image/file_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace qv {

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    // Only an ordinary file is removed: a path may name a device or a pipe.
    struct stat status;
    if (!ok && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) std::remove(path.c_str());
    return ok;
}

FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        bytes.clear();
        return FileRead::CannotOpen;
    }
    // An ordinary file is read with one read of the size it has now, into
    // the buffer as it is (a reused buffer of the same size is neither
    // reallocated nor cleared); whatever follows (a file that grew, a pipe)
    // is read in chunks after it.
    struct stat status;
    std::size_t expected = 0;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        expected = static_cast<std::size_t>(status.st_size);
    bytes.resize(expected);
    std::size_t size = expected > 0 ? std::fread(bytes.data(), 1, expected, file) : 0;
    if (size == expected) {
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
            bytes.resize(size + got);
            std::copy(chunk, chunk + got, bytes.begin() + static_cast<std::ptrdiff_t>(size));
            size += got;
            if (got < sizeof chunk) break;
        }
    }
    bytes.resize(size);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? FileRead::ReadError : FileRead::Ok;
}

}  // namespace qv
