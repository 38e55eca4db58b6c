#include "image/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qv {
namespace {

enum class PathKind { Missing, Regular, InPlace, Refused };

// How an output path is written: a missing or regular file through a
// temporary name, a link or a device in place, a pipe, a socket or a folder
// not at all (opening a pipe for writing would wait for a reader).
PathKind outputKind(const std::string& path) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
#ifndef _WIN32
        struct stat link;
        if (lstat(path.c_str(), &link) == 0) return PathKind::InPlace;  // a dangling link: as before
#endif
        return PathKind::Missing;
    }
    if (S_ISDIR(target.st_mode)) return PathKind::Refused;
#ifndef _WIN32
    if (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) return PathKind::Refused;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return PathKind::InPlace;
#endif
    return S_ISREG(target.st_mode) ? PathKind::Regular : PathKind::InPlace;
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool renameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

int processNumber() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

}  // namespace

std::string temporaryNameFor(const std::string& path) {
    return path + "." + std::to_string(processNumber()) + ".tmp";
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    switch (outputKind(path)) {
    case PathKind::Refused:
        return false;
    case PathKind::InPlace: {
        const bool ok = writeBytes(path, bytes);
        // Only an ordinary file is removed: a path may name a device.
        if (!ok && isRegularFile(path)) std::remove(path.c_str());
        return ok;
    }
    case PathKind::Missing:
    case PathKind::Regular:
        break;
    }
    const std::string temporary = temporaryNameFor(path);
    if (writeBytes(temporary, bytes) && renameOver(temporary, path)) return true;
    std::remove(temporary.c_str());
    return false;
}

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

FileRead InputFile::open(const std::string& path) {
#ifdef _WIN32
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return FileRead::CannotOpen;
    if (!S_ISREG(status.st_mode)) return FileRead::NotRegular;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return FileRead::CannotOpen;
#else
    // Without O_NONBLOCK opening a pipe would wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return FileRead::CannotOpen;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return FileRead::NotRegular;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file_ = fdopen(descriptor, "rb");
    if (!file_) {
        ::close(descriptor);
        return FileRead::CannotOpen;
    }
#endif
    size_ = static_cast<std::uint64_t>(status.st_size);
    return FileRead::Ok;
}

FileRead InputFile::readPrefix(std::uint64_t count, std::vector<std::uint8_t>& bytes) {
    if (!file_ || count > size_) {
        bytes.clear();
        return FileRead::ReadError;
    }
    // A reused buffer of the same size is neither reallocated nor cleared.
    bytes.resize(static_cast<std::size_t>(count));
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        bytes.clear();
        return FileRead::ReadError;
    }
    const std::size_t got = count == 0 ? 0 : std::fread(bytes.data(), 1, bytes.size(), file_);
    if (got != bytes.size()) {
        bytes.clear();
        return FileRead::ReadError;
    }
    return FileRead::Ok;
}

FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    InputFile file;
    const FileRead opened = file.open(path);
    if (opened != FileRead::Ok) {
        bytes.clear();
        return opened;
    }
    return file.readPrefix(file.size(), bytes);
}

GrowingOutput::~GrowingOutput() {
    if (open_) commit();
}

bool GrowingOutput::open(const std::string& path) {
    path_ = path;
    const PathKind kind = outputKind(path);
    if (kind == PathKind::Refused) return false;
    temporary_ = kind == PathKind::InPlace ? std::string() : temporaryNameFor(path);
    stream_.open(temporary_.empty() ? path : temporary_, std::ios::out | std::ios::trunc);
    open_ = static_cast<bool>(stream_);
    if (!open_ && !temporary_.empty()) std::remove(temporary_.c_str());
    return open_;
}

bool GrowingOutput::commit() {
    if (!open_) return false;
    open_ = false;
    stream_.close();
    bool ok = !stream_.fail();
    if (!temporary_.empty()) {
        if (ok) ok = renameOver(temporary_, path_);
        if (!ok) std::remove(temporary_.c_str());
    }
    return ok;
}

}  // namespace qv
