#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The one way an input's bytes are read: every reader of pictures and
// videos takes its bytes from a ByteReader, over a file, over memory or over
// pieces handed by a function, with the size known before any byte is read
// and every read checked against it. The little-endian fields of every
// format are read with the helpers below.

namespace qv {

inline std::uint16_t readLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8);
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t readLeI32(const std::uint8_t* p) { return static_cast<std::int32_t>(readLe32(p)); }
inline std::uint64_t readLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(readLe32(p)) | static_cast<std::uint64_t>(readLe32(p + 4)) << 32;
}

// What reading a file amounts to. NotRegular: a folder, a device, a pipe or a
// socket, refused at once without reading (and without waiting on a pipe).
enum class FileRead { Ok, CannotOpen, ReadError, NotRegular };

// What tells one file from another under the same name: a reader that keeps
// what it parsed of a file keeps it while these stay the same.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified = 0;     // seconds
    std::int64_t modifiedNs = 0;   // and nanoseconds, where the system tells them
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return size == other.size && modified == other.modified && modifiedNs == other.modifiedNs &&
               inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

class ByteReader {
public:
    // Pieces read from elsewhere: `count` bytes at `offset` into `out`, false
    // when they are not all there (only ever asked inside the size given).
    using PieceFunction = std::function<bool(std::uint64_t offset, std::size_t count, std::uint8_t* out)>;

    ByteReader() = default;
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // Opens `path` for binary reading the way every input is opened: a pipe
    // is opened without waiting for a writer, and anything but a regular
    // file is refused at once with NotRegular, before a byte is read.
    FileRead open(const std::string& path);
    // Reads from `size` bytes held by the caller, who keeps them meanwhile.
    void openMemory(const std::uint8_t* data, std::size_t size);
    // Reads through `pieces` from a source of `size` bytes.
    void openPieces(PieceFunction pieces, std::uint64_t size);
    void close();

    std::uint64_t size() const { return size_; }
    // The open file's identity (its size alone for memory and pieces).
    const FileIdentity& identity() const { return identity_; }

    // Reads the `count` bytes at `offset` into `out`: ReadError, and nothing
    // asked of the source, when they do not lie inside size().
    FileRead readAt(std::uint64_t offset, std::size_t count, std::uint8_t* out);
    // The `count` bytes at `offset` (inside size()), or null when they could
    // not be read: in place for memory, else in a buffer of the reader's own
    // that the next call reuses.
    const std::uint8_t* bytesAt(std::uint64_t offset, std::size_t count);
    // Replaces `bytes` by the first `count` bytes (count <= size()).
    FileRead readPrefix(std::uint64_t count, std::vector<std::uint8_t>& bytes);

private:
    static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};
    std::FILE* file_ = nullptr;
    const std::uint8_t* memory_ = nullptr;
    PieceFunction pieces_;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
    std::uint64_t position_ = kUnknownPosition;  // where the file's next read starts
    std::vector<std::uint8_t> piece_;
};

// Reads a whole regular file in binary, in one allocation of its size.
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace qv
