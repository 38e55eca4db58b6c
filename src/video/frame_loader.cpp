/*
 * Reads frames of pictures and videos through one FrameFile interface, one implementation a
 * format. kLoaders ties each format to its signature test and a factory; pictureFormatOf picks a
 * format from a file's first bytes and falls back to BMP. FrameReader keeps one FrameFile, reusing
 * its parsed header while the same path, format and file identity come back; it reopens the file
 * for each frame and closes it after. A frame is read and then decoded. SER frames stay raw
 * samples between the two calls so a caller can inspect them, while the other formats produce the
 * picture during the read.
 */
#include "video/frame_loader.h"

#include <algorithm>
#include <utility>

#include "image/bmp.h"
#include "image/fits_reader.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "image/tiff_reader.h"
#include "video/avi_reader.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

// A format's status for a file that could not be opened or read; every
// format names these three cases alike.
template <typename Status>
Status statusOfOpen(FileRead read) {
    // Not-regular files and read errors keep their own status; every other open failure becomes
    // CannotOpen.
    return read == FileRead::NotRegular ? Status::NotAFile
           : read == FileRead::ReadError ? Status::ReadError
                                        : Status::CannotOpen;
}

// What a format's status comes to for the run.
template <typename Status>
FrameLoad outcomeOf(Status status) {
    // Only Loaded and OutOfMemory are told apart; every other status becomes Refused, and the
    // FrameFile keeps the detail for failureMessage.
    return status == Status::Loaded        ? FrameLoad::Loaded
           : status == Status::OutOfMemory ? FrameLoad::OutOfMemory
                                           : FrameLoad::Refused;
}

// Bitmap pictures, one a file.
class BmpFile final : public FrameFile {
public:
    // Kept in status_, so failureMessage explains an open failure like any other BMP failure.
    void openFailed(FileRead read) override { status_ = statusOfOpen<BmpStatus>(read); }
    FrameLoad readHeader(ByteReader&) override { return FrameLoad::Loaded; }  // read with the pixels
    FrameLoad readFrame(ByteReader& file, int, std::vector<std::uint8_t>* bytes, Image& image, DeepImage*) override {
        // The status is stored before being reduced, and size_ goes both to readBmp and to the
        // failure message.
        return outcomeOf(status_ = readBmp(file, bytes, image, size_));
    }
    std::string failureMessage(const std::string& path, int) const override {
        return bmpFailureMessage(status_, path, size_);
    }

private:
    BmpStatus status_ = BmpStatus::Loaded;
    std::uint64_t size_ = 0;
};

// PNG, TIFF and FITS pictures, one a file: read whole, decoded from memory.
// `Format` names the status type and the decoder of the format.
template <typename Format>
class PictureFile final : public FrameFile {
public:
    // Only the fact of a failure is kept; its message is the generic read one.
    void openFailed(FileRead) override { readFailed_ = true; }
    FrameLoad readHeader(ByteReader&) override { return FrameLoad::Loaded; }  // read with the pixels
    FrameLoad readFrame(ByteReader& file, int, std::vector<std::uint8_t>* bytes, Image& image,
                        DeepImage* deep) override {
        // The file is read whole into the caller's buffer when one is given, else into a local one
        // freed on return. Decoding then works from memory.
        std::vector<std::uint8_t> ownBytes;
        std::vector<std::uint8_t>& read = bytes ? *bytes : ownBytes;
        // Set on every read, so a later success clears an earlier failure.
        readFailed_ = file.readPrefix(file.size(), read) != FileRead::Ok;
        if (readFailed_) return FrameLoad::Refused;
        return outcomeOf(status_ = Format::decode(read.data(), read.size(), image, deep));
    }
    std::string failureMessage(const std::string& path, int) const override {
        if (readFailed_) return "Erreur : lecture impossible du fichier " + path + "\n";
        return Format::failureMessage(status_, path);
    }

private:
    bool readFailed_ = false;
    typename Format::Status status_ = Format::Status::Loaded;
};

struct PngFormat {
    using Status = PngStatus;
    // Function pointers to the format's own functions, so one PictureFile template serves PNG,
    // TIFF and FITS.
    static constexpr auto decode = decodePng;
    static constexpr auto failureMessage = pngFailureMessage;
};
struct TiffFormat {
    using Status = TiffStatus;
    static constexpr auto decode = decodeTiff;
    static constexpr auto failureMessage = tiffFailureMessage;
};
struct FitsFormat {
    using Status = FitsStatus;
    static constexpr auto decode = decodeFits;
    static constexpr auto failureMessage = fitsFailureMessage;
};

bool isPng(const std::uint8_t* head, std::size_t size) { return pictureKindOf(head, size) == PictureKind::Png; }
bool isTiff(const std::uint8_t* head, std::size_t size) { return pictureKindOf(head, size) == PictureKind::Tiff; }
bool isFits(const std::uint8_t* head, std::size_t size) { return pictureKindOf(head, size) == PictureKind::Fits; }

// A video: its header read once, then each frame one read through a buffer.
// `Format` names the header and status types of the format and its
// functions; a format whose frames are samples (Format::kSamples) leaves
// them for decode().
template <typename Format>
class VideoFile final : public FrameFile {
public:
    // Reset so the failure message sees no fields left from an earlier file.
    void openFailed(FileRead read) override {
        header_ = typename Format::Header{};
        status_ = statusOfOpen<typename Format::Status>(read);
    }
    FrameLoad readHeader(ByteReader& file) override { return outcomeOf(status_ = Format::readHeader(file, header_)); }
    FrameLoad readFrame(ByteReader& file, int number, std::vector<std::uint8_t>* bytes, Image& image,
                        DeepImage* deep) override {
        // Cleared first so a failed read never leaves earlier samples to decode.
        pending_ = false;
        // Without a caller buffer the bytes go to ownBytes_, which outlives this call because the
        // samples point into it until decode.
        std::vector<std::uint8_t>& buffer = bytes ? *bytes : ownBytes_;
        status_ = Format::readFrame(file, header_, number, buffer, image, deep);
        if (status_ == Format::Status::Loaded && Format::kSamples) {
            // samples_.data points into `buffer`, so that buffer must stay untouched until
            // decode().
            samples_ = Format::samplesOf(header_, buffer.data());
            pending_ = true;
        } else {
            // Swapping with an empty vector frees the capacity, which clear() would keep.
            std::vector<std::uint8_t>().swap(ownBytes_);
        }
        return outcomeOf(status_);
    }
    // Non-null only between a successful sample read and its decode.
    VideoSamples* samples() override { return pending_ ? &samples_ : nullptr; }
    FrameLoad decode(Image& image, DeepImage* deep, BayerRule bayer) override {
        // Formats that finished in readFrame, and a second call, find nothing pending and report
        // Loaded.
        if (!pending_) return FrameLoad::Loaded;
        pending_ = false;
        status_ = Format::decode(header_, samples_.data, image, deep, bayer);
        std::vector<std::uint8_t>().swap(ownBytes_);
        return outcomeOf(status_);
    }
    std::string failureMessage(const std::string& path, int number) const override {
        return Format::failureMessage(status_, path, number, header_);
    }
    int depth() const override { return Format::depth(header_); }
    std::int64_t frames() const override { return Format::frames(header_); }
    std::string headerWarning(const std::string& path) const override { return Format::headerWarning(path, header_); }

private:
    typename Format::Header header_;
    typename Format::Status status_ = Format::Status::Loaded;
    std::vector<std::uint8_t> ownBytes_;  // the frame's bytes when the caller keeps none
    VideoSamples samples_;
    bool pending_ = false;  // samples_ read and not yet decoded
};

// SER videos: the header is 178 bytes; a frame is its samples, of 9 to 16
// bits at full depth when asked.
struct SerFormat {
    using Header = SerHeader;
    using Status = SerStatus;
    // readFrame only fetches the raw samples; decode turns them into a picture with the Bayer rule
    // chosen then.
    static constexpr bool kSamples = true;
    static SerStatus readHeader(ByteReader& file, SerHeader& header) { return readSerHeader(file, header); }
    static SerStatus readFrame(ByteReader& file, const SerHeader& header, int number,
                               std::vector<std::uint8_t>& bytes, Image&, DeepImage*) {
        return readSerSamples(file, header, number, bytes);
    }
    static VideoSamples samplesOf(const SerHeader& header, std::uint8_t* data) {
        return {header.width, header.height, header.depth, header.colour, data};
    }
    static SerStatus decode(const SerHeader& header, std::uint8_t* data, Image& image, DeepImage* deep,
                            BayerRule bayer) {
        return decodeSerSamples(header, data, image, deep, bayer);
    }
    static std::string failureMessage(SerStatus status, const std::string& path, int number, const SerHeader& header) {
        return serFailureMessage(status, path, number, header);
    }
    static int depth(const SerHeader& header) { return header.depth; }
    static std::int64_t frames(const SerHeader& header) { return header.frames; }
    static std::string headerWarning(const std::string& path, const SerHeader& header) {
        return serHeaderWarning(path, header);
    }
};

// Uncompressed AVI videos: 8 bits a sample; the structure parsed once.
struct AviFormat {
    using Header = AviVideo;
    using Status = AviStatus;
    static constexpr bool kSamples = false;
    static AviStatus readHeader(ByteReader& file, AviVideo& video) { return readAviHeader(file, video); }
    static AviStatus readFrame(ByteReader& file, const AviVideo& video, int number, std::vector<std::uint8_t>& bytes,
                               Image& image, DeepImage* deep) {
        // AVI frames are 8-bit only, so any deep picture is marked empty and the image is decoded
        // at once.
        if (deep) deep->depth = 0;
        return readAviFrame(file, video, number, bytes, image);
    }
    // Never reached, since pending_ stays false for AVI; they exist because VideoFile's run-time
    // test on kSamples compiles both paths.
    static VideoSamples samplesOf(const AviVideo&, std::uint8_t*) { return {}; }
    static AviStatus decode(const AviVideo&, std::uint8_t*, Image&, DeepImage*, BayerRule) { return AviStatus::Loaded; }
    static std::string failureMessage(AviStatus status, const std::string& path, int number, const AviVideo& video) {
        return aviFailureMessage(status, path, number, video);
    }
    static int depth(const AviVideo&) { return 8; }
    static std::int64_t frames(const AviVideo& video) { return video.frameTotal; }
    static std::string headerWarning(const std::string&, const AviVideo&) { return {}; }
};

template <typename File>
std::unique_ptr<FrameFile> make() {
    return std::make_unique<File>();
}

// Every format a frame can be read from: a new format is one row here and
// its FrameFile above (a video: a Format for VideoFile).
const FrameLoader kLoaders[] = {
    {FrameFormat::Bmp, "BMP", isBmp, false, false, make<BmpFile>},
    {FrameFormat::Png, "PNG", isPng, true, true, make<PictureFile<PngFormat>>},
    {FrameFormat::Tiff, "TIFF", isTiff, true, true, make<PictureFile<TiffFormat>>},
    {FrameFormat::Fits, "FITS", isFits, true, true, make<PictureFile<FitsFormat>>},
    {FrameFormat::Ser, "SER", isSer, true, false, make<VideoFile<SerFormat>>},
    {FrameFormat::Avi, "AVI", isAvi, true, false, make<VideoFile<AviFormat>>},
};

}  // namespace

// An unknown format falls back to the first row, BMP.
const FrameLoader& frameLoader(FrameFormat format) {
    for (const FrameLoader& loader : kLoaders)
        if (loader.format == format) return loader;
    return kLoaders[0];
}

FrameFormat pictureFormatOf(const std::uint8_t* data, std::size_t size) {
    // Rows are tried in table order, and only those marked for signature matching; data no
    // signature matches is taken as BMP.
    for (const FrameLoader& loader : kLoaders)
        if (loader.bySignature && loader.isA(data, size)) return loader.format;
    return FrameFormat::Bmp;
}

FrameFormat pictureFormatOf(const std::string& path) {
    ByteReader file;
    if (file.open(path) != FileRead::Ok) return FrameFormat::Bmp;
    std::uint8_t head[16];
    // A file shorter than 16 bytes passes its whole length. Any failure to open or read gives BMP,
    // so the error surfaces when the frame is read.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof head));
    if (file.readAt(0, count, head) != FileRead::Ok) return FrameFormat::Bmp;
    return pictureFormatOf(head, count);
}

FrameLoad decodePicture(FrameFormat format, const std::uint8_t* data, std::size_t size, const std::string& path,
                        Image& image, DeepImage* deep, std::string& message) {
    // Reset so a format that fills no deep picture leaves no stale depth.
    if (deep) deep->depth = 0;
    ByteReader memory;
    // A ByteReader over memory runs the same header, frame and decode steps as a file, with frame
    // 0, no kept bytes and the bilinear rule.
    memory.openMemory(data, size);
    const std::unique_ptr<FrameFile> file = frameLoader(format).makeFile();
    FrameLoad loaded = file->readHeader(memory);
    if (loaded == FrameLoad::Loaded) loaded = file->readFrame(memory, 0, nullptr, image, deep);
    if (loaded == FrameLoad::Loaded) loaded = file->decode(image, deep, BayerRule::Bilinear);
    if (loaded != FrameLoad::Loaded) message = file->failureMessage(path, 0);
    return loaded;
}

FrameLoad FrameReader::open(const std::string& path, FrameFormat format) {
    const FileRead opened = reader_.open(path);
    // The header is reused only when the path, the format, a successful open and the file's
    // identity all match the last loaded header. The file is reopened either way, since read()
    // closes it after each frame.
    const bool kept = file_ && !path_.empty() && path_ == path && format_ == format && opened == FileRead::Ok &&
                      reader_.identity() == identity_;
    if (kept) return FrameLoad::Loaded;
    // Forgotten before anything can fail, so a refused file is never taken as kept next time.
    path_.clear();
    file_ = frameLoader(format).makeFile();
    if (opened != FileRead::Ok) {
        file_->openFailed(opened);
        return FrameLoad::Refused;
    }
    const FrameLoad header = file_->readHeader(reader_);
    // Only a loaded header is remembered; a refused one is read again on the next call.
    if (header == FrameLoad::Loaded) {
        path_ = path;
        format_ = format;
        identity_ = reader_.identity();
    }
    return header;
}

FrameLoad FrameReader::read(const std::string& path, FrameFormat format, int number, Image& image, DeepImage* deep,
                            bool keepBytes) {
    // Reset before open, so a refused open or header also leaves the deep picture empty.
    if (deep) deep->depth = 0;
    FrameLoad loaded = open(path, format);
    if (loaded == FrameLoad::Loaded)
        loaded = file_->readFrame(reader_, number, keepBytes ? &bytes_ : nullptr, image, deep);
    // Closed after every frame, whatever the result.
    reader_.close();
    // Without keepBytes, readFrame got no buffer, so any memory bytes_ holds from an earlier kept
    // read is released; the samples then live in the FrameFile's own buffer.
    if (!keepBytes) std::vector<std::uint8_t>().swap(bytes_);
    return loaded;
}

FrameLoad FrameReader::decode(Image& image, DeepImage* deep, BayerRule bayer) {
    return file_ ? file_->decode(image, deep, bayer) : FrameLoad::Loaded;
}

FrameLoad FrameReader::load(const std::string& path, FrameFormat format, int number, Image& image, DeepImage* deep,
                            bool keepBytes, BayerRule bayer) {
    const FrameLoad loaded = read(path, format, number, image, deep, keepBytes);
    // Decoding runs only after a loaded read; otherwise the read's outcome is returned.
    return loaded == FrameLoad::Loaded ? decode(image, deep, bayer) : loaded;
}

FrameLoad FrameReader::loadHeader(const std::string& path, FrameFormat format) {
    const FrameLoad loaded = open(path, format);
    // The file is closed at once, while the parsed header stays for later reads.
    reader_.close();
    return loaded;
}

namespace {

// The header of a video at `path`, read by its format's own function.
template <typename Status, typename Header, typename Read>
Status readHeaderAt(const std::string& path, Header& header, Read read) {
    // Reset first so a failed open leaves a default header for the failure message.
    header = Header{};
    ByteReader file;
    const FileRead opened = file.open(path);
    if (opened != FileRead::Ok) return statusOfOpen<Status>(opened);
    return read(file, header);
}

}  // namespace

SerStatus readSerHeader(const std::string& path, SerHeader& header) {
    // The lambda selects the ByteReader overload, which the bare name could not, since this
    // function shares it.
    return readHeaderAt<SerStatus>(path, header, [](ByteReader& file, SerHeader& h) { return readSerHeader(file, h); });
}

AviStatus readAviHeader(const std::string& path, AviVideo& video) {
    // As above, selecting the ByteReader overload of readAviHeader.
    return readHeaderAt<AviStatus>(path, video, [](ByteReader& file, AviVideo& v) { return readAviHeader(file, v); });
}

}  // namespace qv
