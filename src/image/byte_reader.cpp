/*
 * ByteReader reads from exactly one source at a time: a file opened by open, caller memory from
 * openMemory, or a piece callback from openPieces. Each open calls close first. readAt checks
 * every request against size_ before touching any source, then copies from memory, calls the
 * callback, or seeks and reads the file, tracking position_ so reads that follow each other skip
 * the seek. bytesAt returns memory in place or the reader's own piece_ buffer, and readPrefix and
 * readWholeFile build whole-buffer reads on readAt.
 */
#include "image/byte_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv {

ByteReader::~ByteReader() { close(); }

// Resets every source and size_ to 0 and forgets the position, while piece_ keeps its capacity for
// later reads.
void ByteReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    memory_ = nullptr;
    pieces_ = nullptr;
    size_ = 0;
    identity_ = FileIdentity{};
    position_ = kUnknownPosition;
}

FileRead ByteReader::open(const std::string& path) {
    // On any failure below, the reader stays closed with size 0.
    close();
#ifdef _WIN32
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0) return FileRead::CannotOpen;
    if ((status.st_mode & _S_IFMT) != _S_IFREG) return FileRead::NotRegular;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return FileRead::CannotOpen;
    identity_.modified = static_cast<std::int64_t>(status.st_mtime);
#else
    // Without O_NONBLOCK opening a pipe would wait for a writer (and a
    // signal would only restart the wait).
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return FileRead::CannotOpen;
    struct stat status;
    // fstat on the descriptor already open checks the very file that will be read.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return FileRead::NotRegular;
    }
    // With the file known to be regular, blocking mode is restored for the reads.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // On success file_ owns the descriptor and close's fclose releases it.
    file_ = fdopen(descriptor, "rb");
    if (!file_) {
        ::close(descriptor);
        return FileRead::CannotOpen;
    }
    identity_.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity_.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
#endif
    size_ = static_cast<std::uint64_t>(status.st_size);
    identity_.size = size_;
    identity_.inode = static_cast<std::uint64_t>(status.st_ino);
    position_ = 0;
    return FileRead::Ok;
}

// The bytes are not copied or owned. The identity holds only the size.
void ByteReader::openMemory(const std::uint8_t* data, std::size_t size) {
    close();
    memory_ = data;
    size_ = size;
    identity_.size = size;
}

void ByteReader::openPieces(PieceFunction pieces, std::uint64_t size) {
    close();
    pieces_ = std::move(pieces);
    size_ = size;
    identity_.size = size;
}

FileRead ByteReader::readAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) {
    // Written so nothing wraps: offset is tested first, then count against the room left. With
    // size 100, offset 90 and count 20, 20 > 10 gives ReadError.
    if (offset > size_ || count > size_ - offset) return FileRead::ReadError;
    // A zero count succeeds even at offset == size, without touching the source or out.
    if (count == 0) return FileRead::Ok;
    if (memory_) {
        std::memcpy(out, memory_ + offset, count);
        return FileRead::Ok;
    }
    if (pieces_) return pieces_(offset, count, out) ? FileRead::Ok : FileRead::ReadError;
    if (!file_) return FileRead::ReadError;
    // Pieces read in order follow each other: no seek between them.
    if (offset != position_) {
#ifdef _WIN32
        const bool moved = _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
        const bool moved = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
        if (!moved) {
            // After a failed seek or short read the position is unknown, forcing a seek on the
            // next read.
            position_ = kUnknownPosition;
            return FileRead::ReadError;
        }
        position_ = offset;
    }
    const std::size_t got = std::fread(out, 1, count, file_);
    position_ = got == count ? position_ + count : kUnknownPosition;
    return got == count ? FileRead::Ok : FileRead::ReadError;
}

const std::uint8_t* ByteReader::bytesAt(std::uint64_t offset, std::size_t count) {
    if (offset > size_ || count > size_ - offset) return nullptr;
    if (memory_) return memory_ + offset;
    // The next call reuses piece_, so a pointer returned earlier is overwritten or left dangling.
    piece_.resize(count);
    return readAt(offset, count, piece_.data()) == FileRead::Ok ? piece_.data() : nullptr;
}

FileRead ByteReader::readPrefix(std::uint64_t count, std::vector<std::uint8_t>& bytes) {
    // Asking past the end leaves bytes empty.
    if (count > size_) {
        bytes.clear();
        return FileRead::ReadError;
    }
    // A reused buffer of the same size is neither reallocated nor cleared.
    bytes.resize(static_cast<std::size_t>(count));
    if (readAt(0, bytes.size(), bytes.data()) != FileRead::Ok) {
        bytes.clear();
        return FileRead::ReadError;
    }
    return FileRead::Ok;
}

FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    ByteReader file;
    const FileRead opened = file.open(path);
    if (opened != FileRead::Ok) {
        bytes.clear();
        return opened;
    }
    // The size taken at open sets the length, so the buffer is allocated once.
    return file.readPrefix(file.size(), bytes);
}

}  // namespace qv
