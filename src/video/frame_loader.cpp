#include "video/frame_loader.h"

#include <utility>

#include "image/bmp.h"
#include "video/avi_reader.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

// Bitmap pictures, one a file.
class BmpFile final : public FrameFile {
public:
    void openFailed(FileRead read) override {
        status_ = read == FileRead::NotRegular ? BmpStatus::NotAFile
                  : read == FileRead::ReadError ? BmpStatus::ReadError
                                                : BmpStatus::CannotOpen;
    }
    FrameLoad readHeader(ByteReader&) override { return FrameLoad::Loaded; }  // read with the pixels
    FrameLoad readFrame(ByteReader& file, int, std::vector<std::uint8_t>* bytes, Image& image, DeepImage*) override {
        status_ = readBmp(file, bytes, image, size_);
        return status_ == BmpStatus::Loaded        ? FrameLoad::Loaded
               : status_ == BmpStatus::OutOfMemory ? FrameLoad::OutOfMemory
                                                   : FrameLoad::Refused;
    }
    std::string failureMessage(const std::string& path, int) const override {
        return bmpFailureMessage(status_, path, size_);
    }

private:
    BmpStatus status_ = BmpStatus::Loaded;
    std::uint64_t size_ = 0;
};

// SER videos: the header is 178 bytes, each frame one read.
class SerFile final : public FrameFile {
public:
    void openFailed(FileRead read) override {
        header_ = SerHeader{};
        status_ = read == FileRead::NotRegular ? SerStatus::NotAFile
                  : read == FileRead::ReadError ? SerStatus::ReadError
                                                : SerStatus::CannotOpen;
    }
    FrameLoad readHeader(ByteReader& file) override { return outcome(status_ = readSerHeader(file, header_)); }
    FrameLoad readFrame(ByteReader& file, int number, std::vector<std::uint8_t>* bytes, Image& image,
                        DeepImage* deep) override {
        std::vector<std::uint8_t> ownBytes;
        return outcome(status_ = readSerFrame(file, header_, number, bytes ? *bytes : ownBytes, image, deep));
    }
    std::string failureMessage(const std::string& path, int number) const override {
        return serFailureMessage(status_, path, number, header_);
    }
    int depth() const override { return header_.depth; }
    std::string headerWarning(const std::string& path) const override { return serHeaderWarning(path, header_); }

private:
    static FrameLoad outcome(SerStatus status) {
        return status == SerStatus::Loaded        ? FrameLoad::Loaded
               : status == SerStatus::OutOfMemory ? FrameLoad::OutOfMemory
                                                  : FrameLoad::Refused;
    }
    SerHeader header_;
    SerStatus status_ = SerStatus::Loaded;
};

// Uncompressed AVI videos: the structure is parsed once, each frame one read.
class AviFile final : public FrameFile {
public:
    void openFailed(FileRead read) override {
        video_ = AviVideo{};
        status_ = read == FileRead::NotRegular ? AviStatus::NotAFile
                  : read == FileRead::ReadError ? AviStatus::ReadError
                                                : AviStatus::CannotOpen;
    }
    FrameLoad readHeader(ByteReader& file) override { return outcome(status_ = readAviHeader(file, video_)); }
    FrameLoad readFrame(ByteReader& file, int number, std::vector<std::uint8_t>* bytes, Image& image,
                        DeepImage* deep) override {
        if (deep) deep->depth = 0;
        std::vector<std::uint8_t> ownBytes;
        return outcome(status_ = readAviFrame(file, video_, number, bytes ? *bytes : ownBytes, image));
    }
    std::string failureMessage(const std::string& path, int number) const override {
        return aviFailureMessage(status_, path, number, video_);
    }

private:
    static FrameLoad outcome(AviStatus status) {
        return status == AviStatus::Loaded        ? FrameLoad::Loaded
               : status == AviStatus::OutOfMemory ? FrameLoad::OutOfMemory
                                                  : FrameLoad::Refused;
    }
    AviVideo video_;
    AviStatus status_ = AviStatus::Loaded;
};

template <typename File>
std::unique_ptr<FrameFile> make() {
    return std::make_unique<File>();
}

// Every format a frame can be read from: a new format is one row here and
// its FrameFile above.
const FrameLoader kLoaders[] = {
    {FrameFormat::Bmp, "BMP", isBmp, false, make<BmpFile>},
    {FrameFormat::Ser, "SER", isSer, true, make<SerFile>},
    {FrameFormat::Avi, "AVI", isAvi, true, make<AviFile>},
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
