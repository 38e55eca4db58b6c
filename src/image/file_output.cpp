#include "image/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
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

// Asks the system to put an open file's bytes on the disk, so that a file
// renamed over the final name after a power cut is never empty or partly
// written. A file system that cannot do it (EINVAL) has nothing to flush.
bool flushToDisk(int descriptor) {
#ifdef _WIN32
    return _commit(descriptor) == 0;
#else
    return fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
#endif
}

// The same for a file written through a stream, reopened by name.
bool flushToDisk(const std::string& path) {
#ifdef _WIN32
    const int descriptor = _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (descriptor < 0) return false;
    const bool ok = flushToDisk(descriptor);
    _close(descriptor);
#else
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool ok = flushToDisk(descriptor);
    ::close(descriptor);
#endif
    return ok;
}


// The temporary files being written, so that a process ended by a signal can
// remove them (removeTemporaryFiles runs inside a signal handler: fixed
// slots, atomics and unlink only): room for the shift list, a file written
// at the end and a staged result per frame in flight (at most 64).
constexpr int kTemporarySlots = 72;
constexpr std::size_t kTemporaryNameBytes = 4096;
std::atomic<int> temporaryState[kTemporarySlots];  // 0 free, 1 being filled, 2 named
char temporaryNames[kTemporarySlots][kTemporaryNameBytes];

// Records `path`; returns its slot, or -1 when none is free (the file is then
// only left behind by a second signal, as before).
int noteTemporary(const std::string& path) {
    if (path.size() >= kTemporaryNameBytes) return -1;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        int expected = 0;
        if (!temporaryState[slot].compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temporaryNames[slot], path.c_str(), path.size() + 1);
        temporaryState[slot].store(2);
        return slot;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) temporaryState[slot].store(0);
}

// `temporary` is true for a file under a temporary name, renamed afterwards:
// that one is flushed to disk before it is closed.
bool writePieces(const std::string& path, const std::function<bool(const PieceWriter&)>& produce, bool temporary) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = true;
    const PieceWriter put = [&](const std::uint8_t* data, std::size_t size) {
        if (written && size > 0) written = std::fwrite(data, 1, size, file) == size;
        return written;
    };
    bool ok = produce(put) && written;
    ok = (std::fflush(file) == 0) && ok;
#ifdef _WIN32
    if (temporary && ok) ok = flushToDisk(_fileno(file));
#else
    if (temporary && ok) ok = flushToDisk(fileno(file));
#endif
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

}  // namespace

// After a rename the folder holds the new name: flushing the folder makes
// the rename itself survive a power cut. Best effort: the file is whole
// either way. Windows has no such call.
void flushFolderOf(const std::string& path) {
#ifndef _WIN32
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    ::close(descriptor);
#else
    (void)path;
#endif
}

std::string temporaryNameFor(const std::string& path) {
    return path + "." + std::to_string(processNumber()) + ".tmp";
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return writeFileInPieces(path, [&](const PieceWriter& put) { return put(bytes.data(), bytes.size()); });
}

bool writeFileInPieces(const std::string& path, const std::function<bool(const PieceWriter&)>& produce) {
    switch (outputKind(path)) {
    case PathKind::Refused:
        return false;
    case PathKind::InPlace: {
        const bool ok = writePieces(path, produce, false);
        // Only an ordinary file is removed: a path may name a device.
        if (!ok && isRegularFile(path)) std::remove(path.c_str());
        return ok;
    }
    case PathKind::Missing:
    case PathKind::Regular:
        break;
    }
    const std::string temporary = temporaryNameFor(path);
    const int slot = noteTemporary(temporary);
    const bool ok = writePieces(temporary, produce, true) && renameOver(temporary, path);
    if (ok)
        flushFolderOf(path);
    else
        std::remove(temporary.c_str());
    forgetTemporary(slot);
    return ok;
}

void StagedFile::stage(const std::string& path, const std::vector<std::uint8_t>& bytes, int tag) {
    discard();
    const PathKind kind = outputKind(path);
    if (kind != PathKind::Missing && kind != PathKind::Regular) return;
    std::string temporary = path + "." + std::to_string(processNumber()) + "." + std::to_string(tag) + ".tmp";
    const int slot = noteTemporary(temporary);
    // Without a slot a second Ctrl-C could leave the file behind: written in its turn instead.
    if (slot < 0) return;
    const bool ok =
        writePieces(temporary, [&](const PieceWriter& put) { return put(bytes.data(), bytes.size()); }, true);
    if (!ok) {
        std::remove(temporary.c_str());
        forgetTemporary(slot);
        return;
    }
    path_ = path;
    temporary_ = std::move(temporary);
    slot_ = slot;
}

bool StagedFile::publish(const std::string& path, const std::vector<std::uint8_t>& bytes, bool* folderLeft) {
    if (folderLeft) *folderLeft = false;
    if (!staged() || path != path_) {
        discard();
        return writeWholeFile(path, bytes);
    }
    const PathKind kind = outputKind(path);
    if (kind != PathKind::Missing && kind != PathKind::Regular) {
        discard();
        return writeWholeFile(path, bytes);
    }
    const bool ok = renameOver(temporary_, path);
    if (!ok)
        std::remove(temporary_.c_str());
    else if (folderLeft)
        *folderLeft = true;
    else
        flushFolderOf(path);
    forgetTemporary(slot_);
    temporary_.clear();
    slot_ = -1;
    return ok;
}

void StagedFile::discard() {
    if (!staged()) return;
    std::remove(temporary_.c_str());
    forgetTemporary(slot_);
    temporary_.clear();
    slot_ = -1;
}

void removeTemporaryFiles() {
    for (int slot = 0; slot < kTemporarySlots; ++slot)
        if (temporaryState[slot].load() == 2) {
#ifdef _WIN32
            _unlink(temporaryNames[slot]);
#else
            unlink(temporaryNames[slot]);
#endif
        }
}

GrowingOutput::~GrowingOutput() {
    if (!open_) return;
    // Stopped before a line was written: the previous file stays as it was.
    if (!temporary_.empty() && !linesWritten()) {
        open_ = false;
        stream_.close();
        std::remove(temporary_.c_str());
        forgetTemporary(slot_);
        return;
    }
    commit();
}

bool GrowingOutput::linesWritten() {
    const std::streampos at = stream_.tellp();
    return at == std::streampos(-1) || at > 0;
}

bool GrowingOutput::open(const std::string& path) {
    path_ = path;
    const PathKind kind = outputKind(path);
    if (kind == PathKind::Refused) return false;
    temporary_ = kind == PathKind::InPlace ? std::string() : temporaryNameFor(path);
    if (!temporary_.empty()) slot_ = noteTemporary(temporary_);
    stream_.open(temporary_.empty() ? path : temporary_, std::ios::out | std::ios::trunc);
    open_ = static_cast<bool>(stream_);
    if (!open_ && !temporary_.empty()) {
        std::remove(temporary_.c_str());
        forgetTemporary(slot_);
        slot_ = -1;
    }
    return open_;
}

bool GrowingOutput::commit() {
    if (!open_) return false;
    open_ = false;
    stream_.close();
    bool ok = !stream_.fail();
    if (!temporary_.empty()) {
        if (ok) ok = flushToDisk(temporary_) && renameOver(temporary_, path_);
        if (ok)
            flushFolderOf(path_);
        else
            std::remove(temporary_.c_str());
        forgetTemporary(slot_);
        slot_ = -1;
    }
    return ok;
}

}  // namespace qv
