#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// Creates (or replaces) the file and writes every byte. A regular file (or a
// new name) is written under a temporary name in the same folder, flushed to
// disk and renamed over the final name once complete (then the folder is
// flushed too), so an interrupted run or a power cut never leaves a
// truncated file under the final name and the previous file stays whole until
// then. A name that is a link or a device is written in place as before; a
// pipe, a socket or a folder is refused without waiting. A failed creation, a
// short write or a failed close returns false and leaves no file behind (an
// ordinary one), so no truncated file looks like a good one.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A whole file written ahead of its turn: stage() writes the bytes under a
// temporary name of its own in the final name's folder and flushes them to
// disk, while nothing appears under the final name; publish() later renames
// it over the final name and flushes the folder, which is all that is left
// of writeWholeFile. A staged file that is never published (the run stopped
// first) is removed by discard() or the destructor, and by
// removeTemporaryFiles meanwhile. Whatever stage() could not do is done by
// publish() as writeWholeFile does it, so the outcome is writeWholeFile's.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes `bytes` under `path` + "." + process number + "." + `tag` +
    // ".tmp" (the tag keeps apart files staged at once for one final name).
    // Does nothing for a name that is a link, a device or something that
    // cannot be written (publish() deals with it), nor when a failed write
    // or no room among the temporary names left nothing staged.
    void stage(const std::string& path, const std::vector<std::uint8_t>& bytes, int tag);
    // writeWholeFile(path, bytes), through the staged file when it is that of
    // `path` and the final name is still a regular file or missing. With
    // `folderLeft` given, a staged file's rename is not followed by the flush
    // of its folder: *folderLeft says whether the caller must still call
    // flushFolderOf(path).
    bool publish(const std::string& path, const std::vector<std::uint8_t>& bytes, bool* folderLeft = nullptr);
    // Removes the staged file, if any.
    void discard();
    bool staged() const { return !temporary_.empty(); }

private:
    std::string path_;
    std::string temporary_;  // empty when nothing is staged
    int slot_ = -1;
};

// Flushes the folder that holds `path` to disk, so that a rename into it is
// kept after a power cut. Best effort: nothing is reported.
void flushFolderOf(const std::string& path);

// Receives the bytes of a file piece by piece, in order; false once a write
// has failed (the pieces after it may be skipped).
using PieceWriter = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// As writeWholeFile, for a file too large to hold in memory once more:
// `produce` hands the bytes to the PieceWriter it is given and returns false
// when it could not make them all.
bool writeFileInPieces(const std::string& path, const std::function<bool(const PieceWriter&)>& produce);

// A text file that grows line by line during a run (the shift list). Lines go
// to a temporary name in the same folder; commit() flushes it to disk and
// renames it over the final name. The destructor commits too, so the lines
// written before a fatal stop are kept as a whole file, and the previous file
// stays whole until then; with no line written at all the destructor removes
// the temporary file and keeps the previous one. A name that is a link or a
// device is written in place, as before.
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
    bool linesWritten();

    std::ofstream stream_;
    std::string path_;
    std::string temporary_;  // empty when written in place
    int slot_ = -1;          // where removeTemporaryFiles finds the temporary name
    bool open_ = false;
};

// Removes the temporary files being written at this moment. Safe inside a
// signal handler: a process ended by a signal calls it so that it leaves no
// temporary file behind.
void removeTemporaryFiles();

// The temporary name used for `path`: the same folder, the final name
// followed by the process number and ".tmp".
std::string temporaryNameFor(const std::string& path);

}  // namespace qv
