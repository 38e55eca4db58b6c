#include "video/frame_loader.h"

#include <utility>

#include "image/bmp.h"
#include "video/avi_reader.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

// A format's status for a file that could not be opened or read; every
// format names these three cases alike.
template <typename Status>
Status statusOfOpen(FileRead read) {
    return read == FileRead::NotRegular ? Status::NotAFile
           : read == FileRead::ReadError ? Status::ReadError
                                        : Status::CannotOpen;
}

// What a format's status comes to for the run.
template <typename Status>
FrameLoad outcomeOf(Status status) {
    return status == Status::Loaded        ? FrameLoad::Loaded
           : status == Status::OutOfMemory ? FrameLoad::OutOfMemory
                                           : FrameLoad::Refused;
}

// Bitmap pictures, one a file.
class BmpFile final : public FrameFile {
public:
    void openFailed(FileRead read) override { status_ = statusOfOpen<BmpStatus>(read); }
    FrameLoad readHeader(ByteReader&) override { return FrameLoad::Loaded; }  // read with the pixels
    FrameLoad readFrame(ByteReader& file, int, std::vector<std::uint8_t>* bytes, Image& image, DeepImage*) override {
        return outcomeOf(status_ = readBmp(file, bytes, image, size_));
    }
    std::string failureMessage(const std::string& path, int) const override {
        return bmpFailureMessage(status_, path, size_);
    }

private:
    BmpStatus status_ = BmpStatus::Loaded;
    std::uint64_t size_ = 0;
};

// A video: its header read once, then each frame one read through a buffer.
// `Format` names the header and status types of the format and its
// functions.
template <typename Format>
class VideoFile final : public FrameFile {
public:
    void openFailed(FileRead read) override {
        header_ = typename Format::Header{};
        status_ = statusOfOpen<typename Format::Status>(read);
    }
    FrameLoad readHeader(ByteReader& file) override { return outcomeOf(status_ = Format::readHeader(file, header_)); }
    FrameLoad readFrame(ByteReader& file, int number, std::vector<std::uint8_t>* bytes, Image& image,
                        DeepImage* deep) override {
        std::vector<std::uint8_t> ownBytes;
        return outcomeOf(status_ = Format::readFrame(file, header_, number, bytes ? *bytes : ownBytes, image, deep));
    }
    std::string failureMessage(const std::string& path, int number) const override {
        return Format::failureMessage(status_, path, number, header_);
    }
    int depth() const override { return Format::depth(header_); }
    std::string headerWarning(const std::string& path) const override { return Format::headerWarning(path, header_); }

private:
    typename Format::Header header_;
    typename Format::Status status_ = Format::Status::Loaded;
};

// SER videos: the header is 178 bytes; samples of 9 to 16 bits keep their
// full depth when asked.
struct SerFormat {
    using Header = SerHeader;
    using Status = SerStatus;
    static SerStatus readHeader(ByteReader& file, SerHeader& header) { return readSerHeader(file, header); }
    static SerStatus readFrame(ByteReader& file, const SerHeader& header, int number,
                               std::vector<std::uint8_t>& bytes, Image& image, DeepImage* deep) {
        return readSerFrame(file, header, number, bytes, image, deep);
    }
    static std::string failureMessage(SerStatus status, const std::string& path, int number, const SerHeader& header) {
        return serFailureMessage(status, path, number, header);
    }
    static int depth(const SerHeader& header) { return header.depth; }
    static std::string headerWarning(const std::string& path, const SerHeader& header) {
        return serHeaderWarning(path, header);
    }
};

// Uncompressed AVI videos: 8 bits a sample; the structure parsed once.
struct AviFormat {
    using Header = AviVideo;
    using Status = AviStatus;
    static AviStatus readHeader(ByteReader& file, AviVideo& video) { return readAviHeader(file, video); }
    static AviStatus readFrame(ByteReader& file, const AviVideo& video, int number, std::vector<std::uint8_t>& bytes,
                               Image& image, DeepImage* deep) {
        if (deep) deep->depth = 0;
        return readAviFrame(file, video, number, bytes, image);
    }
    static std::string failureMessage(AviStatus status, const std::string& path, int number, const AviVideo& video) {
        return aviFailureMessage(status, path, number, video);
    }
    static int depth(const AviVideo&) { return 8; }
    static std::string headerWarning(const std::string&, const AviVideo&) { return {}; }
};

template <typename File>
std::unique_ptr<FrameFile> make() {
    return std::make_unique<File>();
}

// Every format a frame can be read from: a new format is one row here and
// its FrameFile above (a video: a Format for VideoFile).
const FrameLoader kLoaders[] = {
    {FrameFormat::Bmp, "BMP", isBmp, false, make<BmpFile>},
    {FrameFormat::Ser, "SER", isSer, true, make<VideoFile<SerFormat>>},
    {FrameFormat::Avi, "AVI", isAvi, true, make<VideoFile<AviFormat>>},
};

}  // namespace

const FrameLoader& frameLoader(FrameFormat format) {
    for (const FrameLoader& loader : kLoaders)
        if (loader.format == format) return loader;
    return kLoaders[0];
}

FrameLoad FrameReader::open(const std::string& path, FrameFormat format) {
    const FileRead opened = reader_.open(path);
    const bool kept = file_ && !path_.empty() && path_ == path && format_ == format && opened == FileRead::Ok &&
                      reader_.identity() == identity_;
    if (kept) return FrameLoad::Loaded;
    path_.clear();
    file_ = frameLoader(format).makeFile();
    if (opened != FileRead::Ok) {
        file_->openFailed(opened);
        return FrameLoad::Refused;
    }
    const FrameLoad header = file_->readHeader(reader_);
    if (header == FrameLoad::Loaded) {
        path_ = path;
        format_ = format;
        identity_ = reader_.identity();
    }
    return header;
}

FrameLoad FrameReader::load(const std::string& path, FrameFormat format, int number, Image& image, DeepImage* deep,
                            bool keepBytes) {
    if (deep) deep->depth = 0;
    FrameLoad loaded = open(path, format);
    if (loaded == FrameLoad::Loaded)
        loaded = file_->readFrame(reader_, number, keepBytes ? &bytes_ : nullptr, image, deep);
    reader_.close();
    if (!keepBytes) std::vector<std::uint8_t>().swap(bytes_);
    return loaded;
}

FrameLoad FrameReader::loadHeader(const std::string& path, FrameFormat format) {
    const FrameLoad loaded = open(path, format);
    reader_.close();
    return loaded;
}

}  // namespace qv
