#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/byte_reader.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "video/avi_reader.h"
#include "video/bayer_rule.h"
#include "video/ser_reader.h"

// Every kind of file a frame comes from, behind one interface: a loader per
// format says whether a file's first bytes are its own (isA), reads and
// checks the file's header once, then reads one frame at a time, and
// explains each failure in its own words. A format whose frames are samples
// apart from their picture (SER) hands them out at full depth before
// decoding them, so that whatever treats samples (calibration) comes
// between the read and the picture. The loaders are one table
// (frameLoader); a FrameReader opens the files, keeps the header of the last
// one while that file stays the same, and reads every byte through one
// ByteReader.

namespace qv {

enum class FrameFormat { Bmp, Png, Tiff, Fits, Ser, Avi };

// What reading a frame came to, whatever its format: the run goes on after
// Refused (the loader's message says why) and stops after OutOfMemory.
enum class FrameLoad { Loaded, Refused, OutOfMemory };

// A frame's samples as the file holds them, before any picture is made of
// them: one byte, or two little-endian bytes, a sample, `planes` samples a
// pixel, rows from the top; a Bayer frame's on its mosaic.
struct VideoSamples {
    int width = 0;
    int height = 0;
    int depth = 8;
    SerColour colour = SerColour::Mono;
    std::uint8_t* data = nullptr;
    int sampleBytes() const { return depth > 8 ? 2 : 1; }
};

// One file of a format, as its loader reads it. Each call leaves the
// format's own status behind for failureMessage.
class FrameFile {
public:
    virtual ~FrameFile() = default;
    // The file could not be opened or read before its header.
    virtual void openFailed(FileRead read) = 0;
    // Reads and checks the header of the file open in `file`.
    virtual FrameLoad readHeader(ByteReader& file) = 0;
    // Reads frame `number` (from 1 in a video; 0 for a picture file) with
    // the header read. `bytes`, when given, is a buffer kept from frame to
    // frame for the bytes read; without it nothing read outlives the
    // picture. A format whose frames are samples (SER) leaves them for
    // samples() and decode(); any other makes its picture here: on Loaded
    // `image` (and `deep`, when given and the frame has more than 8 bits a
    // sample) is replaced; otherwise `image` is left as it was.
    virtual FrameLoad readFrame(ByteReader& file, int number, std::vector<std::uint8_t>* bytes, Image& image,
                                DeepImage* deep) = 0;
    // The samples the last readFrame left to decode, which may be changed in
    // place before decode(); null when it made its picture itself.
    virtual VideoSamples* samples() { return nullptr; }
    // The picture of the samples readFrame left (`deep` as for readFrame), a
    // Bayer mosaic demosaiced by `bayer`'s rule; Loaded when readFrame made
    // its picture itself.
    virtual FrameLoad decode(Image& /*image*/, DeepImage* /*deep*/, BayerRule /*bayer*/) { return FrameLoad::Loaded; }
    // The French sentence of the last failure, ending with "\n".
    virtual std::string failureMessage(const std::string& path, int number) const = 0;
    // Bits per sample of the header read (8 for 8-bit formats).
    virtual int depth() const { return 8; }
    // Frames the header read says can be read (1 for a picture file).
    virtual std::int64_t frames() const { return 1; }
    // The French warning line for a header that does not say what the file
    // holds (a count read from the size, a file cut short); empty otherwise.
    virtual std::string headerWarning(const std::string& /*path*/) const { return {}; }
};

struct FrameLoader {
    FrameFormat format;
    const char* name;
    // Whether a file's first `size` bytes are this format's signature.
    bool (*isA)(const std::uint8_t* head, std::size_t size);
    // A failure is told on the line after "Chargement du fichier ...": all
    // but a BMP file's.
    bool failureOnNextLine;
    // A picture file of this format is told by its signature (isA); a
    // picture file without a known one is read as a BMP.
    bool bySignature;
    std::unique_ptr<FrameFile> (*makeFile)();
};

// The loader of a format: the one lookup.
const FrameLoader& frameLoader(FrameFormat format);

// The format of the picture file at `path`, from its first bytes: the
// loader whose signature they are, else BMP (whose loader then says what is
// wrong, a file that cannot be opened included).
FrameFormat pictureFormatOf(const std::string& path);
// The same for a file's bytes held in memory.
FrameFormat pictureFormatOf(const std::uint8_t* data, std::size_t size);

// Decodes a picture file of `format` whose `size` bytes are held in memory,
// through its loader. On Loaded `image` (and `deep` as for
// FrameFile::readFrame) is replaced; otherwise `message` holds the loader's
// sentence, naming `path`.
FrameLoad decodePicture(FrameFormat format, const std::uint8_t* data, std::size_t size, const std::string& path,
                        Image& image, DeepImage* deep, std::string& message);

// Reads frames, each through the loader of its format, keeping the header
// of the last file read (and the buffer of its bytes) for the next frame
// while the file stays the same: same name, format, size, modification time
// and inode. One reader serves one thread at a time.
class FrameReader {
public:
    // Reads frame `number` of the file at `path` and makes its picture
    // (read, then decode). With `keepBytes` the bytes read stay in the
    // reader's buffer for the next frame; without, nothing read outlives the
    // picture (a picture file is read row by row).
    FrameLoad load(const std::string& path, FrameFormat format, int number, Image& image, DeepImage* deep,
                   bool keepBytes, BayerRule bayer = BayerRule::Bilinear);
    // The same in two steps: read() reads the frame, and for a format whose
    // frames are samples leaves them in samples() (null otherwise, the
    // picture being made); decode() then makes their picture.
    FrameLoad read(const std::string& path, FrameFormat format, int number, Image& image, DeepImage* deep,
                   bool keepBytes);
    VideoSamples* samples() { return file_ ? file_->samples() : nullptr; }
    FrameLoad decode(Image& image, DeepImage* deep, BayerRule bayer);
    // Reads the header of the file at `path` only.
    FrameLoad loadHeader(const std::string& path, FrameFormat format);
    // What the last load or loadHeader read or failed on.
    const FrameFile& file() const { return *file_; }
    // The bytes the last load kept.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    FrameLoad open(const std::string& path, FrameFormat format);

    ByteReader reader_;
    std::unique_ptr<FrameFile> file_;
    std::string path_;                 // the file whose header file_ holds, empty when none
    FrameFormat format_ = FrameFormat::Bmp;
    FileIdentity identity_;
    std::vector<std::uint8_t> bytes_;
};

// The header of the SER or AVI file at `path` alone, opened as every input
// is, with its format's status: for what is said of a video before its
// frames are read.
SerStatus readSerHeader(const std::string& path, SerHeader& header);
AviStatus readAviHeader(const std::string& path, AviVideo& video);

}  // namespace qv
