#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace qv {

// Creates (or replaces) the file and writes every byte. A regular file (or a
// new name) is written under a temporary name in the same folder and renamed
// over the final name once complete, so an interrupted run never leaves a
// truncated file under the final name and the previous file stays whole until
// then. A name that is a link or a device is written in place as before; a
// pipe, a socket or a folder is refused without waiting. A failed creation, a
// short write or a failed close returns false and leaves no file behind (an
// ordinary one), so no truncated file looks like a good one.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// What reading a file amounts to. NotRegular: a folder, a device, a pipe or a
// socket, refused at once without reading (and without waiting on a pipe).
enum class FileRead { Ok, CannotOpen, ReadError, NotRegular };

// Reads a whole regular file in binary, in one allocation of its size.
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// A regular file opened for reading whose size is known before any byte is
// read, so that a reader can take only what a header promises.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FileRead open(const std::string& path);
    std::uint64_t size() const { return size_; }
    // Replaces `bytes` by the first `count` bytes of the file (count <= size()).
    FileRead readPrefix(std::uint64_t count, std::vector<std::uint8_t>& bytes);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

// A text file that grows line by line during a run (the shift list). Lines go
// to a temporary name in the same folder; commit() renames it over the final
// name. The destructor commits too, so the lines written before a fatal stop
// are kept as a whole file, and the previous file stays whole until then. A
// name that is a link or a device is written in place, as before.
class GrowingOutput {
public:
    GrowingOutput() = default;
    ~GrowingOutput();
    GrowingOutput(const GrowingOutput&) = delete;
    GrowingOutput& operator=(const GrowingOutput&) = delete;

    bool open(const std::string& path);
    std::ofstream& stream() { return stream_; }
    // Closes and renames; false when a write, the close or the rename failed.
    bool commit();

private:
    std::ofstream stream_;
    std::string path_;
    std::string temporary_;  // empty when written in place
    bool open_ = false;
};

// The temporary name used for `path`: the same folder, the final name
// followed by the process number and ".tmp".
std::string temporaryNameFor(const std::string& path);

}  // namespace qv
