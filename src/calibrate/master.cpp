/*
 * Reads master darks and flats. readMasterInfo tells a file's kind from its first 16 bytes and
 * fills a MasterInfo with its layout, frame count and whether a deep picture is scaled. masterFits
 * checks that layout against a capture's, and readMaster then reads the samples and lays them out
 * in the capture's order. Each picture reader takes an optional info and an optional sample
 * vector, so one function serves both the header pass (samples null) and the sample pass (info
 * null). Videos are summed frame by frame and divided by their count. The reasons put in `why` are
 * French, with no line end.
 */
#include "calibrate/master.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/picture_file.h"
#include "video/frame_loader.h"

namespace qv {
namespace {

// FITS headers and data come in whole 2880-byte blocks, and each header card is 80 characters.
constexpr std::size_t kFitsBlock = 2880;
constexpr std::size_t kFitsCard = 80;

// Gives "640x480" for a 640 by 480 layout.
std::string sizeText(const SampleLayout& layout) {
    return std::to_string(layout.width) + "x" + std::to_string(layout.height);
}

// Gives the French word used in masterFits' messages. Rgb and Bgr both read as colour, and every
// other value as a Bayer mosaic, the same split that isBayer makes.
const char* colourText(SerColour colour) {
    switch (colour) {
    case SerColour::Mono: return "monochrome";
    case SerColour::Rgb:
    case SerColour::Bgr: return "couleur";
    default: return "mosaique de Bayer";
    }
}

bool isBayer(SerColour colour) { return colour != SerColour::Mono && colour != SerColour::Rgb && colour != SerColour::Bgr; }

// FITS: a primary header of 80-character cards in blocks of 2880 bytes up
// to END, then the data, big-endian, rows from the bottom up, the planes of
// an RGB picture (NAXIS3 = 3: red, green, blue) one after the other.
struct FitsLayout {
    // Bits per value as the BITPIX card gives them; parseFits lets only 8 and 16 through.
    int bitpix = 0;
    int axes = 0;
    // Lengths along NAXIS1..3. The third stays 1 when no NAXIS3 card appears, so a two-axis
    // picture counts as one plane in the size check.
    long long axis[3] = {0, 0, 1};
    // BZERO and BSCALE, with physical value = zero + scale * raw; without these cards that is the
    // raw value itself.
    double zero = 0;
    double scale = 1;
    // Offset of the data: the end of the header's last card, rounded up to a whole block.
    std::size_t dataAt = 0;
};

// Matches a card whose name is exactly `keyword`, padded with spaces to eight columns and followed
// by '=' in column 9. The padding check is what keeps "NAXIS" from matching an "NAXIS1" card. The
// value is columns 11 to 80, cut at the first slash and trimmed, so "BITPIX  =   16 / bits" gives
// "16".
bool cardValue(const char* card, const char* keyword, std::string& value) {
    const std::size_t length = std::strlen(keyword);
    if (std::strncmp(card, keyword, length) != 0) return false;
    for (std::size_t i = length; i < 8; ++i)
        if (card[i] != ' ') return false;
    if (card[8] != '=') return false;
    value.assign(card + 10, card + kFitsCard);
    const std::size_t slash = value.find('/');
    if (slash != std::string::npos) value.resize(slash);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return true;
}

// Scans cards from the start of the file until END, keeping only the keywords the reader needs. It
// then checks depth, axes, size, and that the data fits in the file. On failure `why` gets the
// reason and `fits` may be partly filled.
bool parseFits(const std::vector<std::uint8_t>& bytes, FitsLayout& fits, std::string& why) {
    // The file must hold at least one whole block and start with the SIMPLE card.
    if (bytes.size() < kFitsBlock || std::memcmp(bytes.data(), "SIMPLE  =", 9) != 0) {
        why = "fichier FITS illisible";
        return false;
    }
    bool ended = false;
    std::size_t at = 0;
    // The step runs once more after the END card is seen, so `at` ends just past END.
    for (; at + kFitsCard <= bytes.size() && !ended; at += kFitsCard) {
        const char* card = reinterpret_cast<const char*>(bytes.data() + at);
        std::string value;
        if (std::strncmp(card, "END     ", 8) == 0) ended = true;
        else if (cardValue(card, "BITPIX", value)) fits.bitpix = std::atoi(value.c_str());
        else if (cardValue(card, "NAXIS", value)) fits.axes = std::atoi(value.c_str());
        else if (cardValue(card, "NAXIS1", value)) fits.axis[0] = std::atoll(value.c_str());
        else if (cardValue(card, "NAXIS2", value)) fits.axis[1] = std::atoll(value.c_str());
        else if (cardValue(card, "NAXIS3", value)) fits.axis[2] = std::atoll(value.c_str());
        else if (cardValue(card, "BZERO", value)) fits.zero = std::atof(value.c_str());
        else if (cardValue(card, "BSCALE", value)) fits.scale = std::atof(value.c_str());
    }
    if (!ended) {
        why = "en-t\x90te FITS sans fin (END)";
        return false;
    }
    // Rounds up to a block boundary. With END as the 10th card, at = 800 and the data starts at
    // 2880; with END as the 36th card, at = 2880 and stays as it is.
    fits.dataAt = (at + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
    if (fits.bitpix != 8 && fits.bitpix != 16) {
        why = "FITS de " + std::to_string(fits.bitpix) + " bits par valeur (8 ou 16 accept\x8Es)";
        return false;
    }
    // Accepts two axes, or three axes holding one plane (mono) or three planes (RGB).
    if (!(fits.axes == 2 || (fits.axes == 3 && (fits.axis[2] == 1 || fits.axis[2] == 3)))) {
        why = "FITS ni monochrome ni RGB (NAXIS=" + std::to_string(fits.axes) + ")";
        return false;
    }
    if (fits.axis[0] < 1 || fits.axis[0] > kSerMaxSide || fits.axis[1] < 1 || fits.axis[1] > kSerMaxSide) {
        why = "dimensions FITS non support\x8E" "es";
        return false;
    }
    // The data size is computed in 64 bits from the checked axes.
    const std::uint64_t data = static_cast<std::uint64_t>(fits.axis[0]) * static_cast<std::uint64_t>(fits.axis[1]) *
                               static_cast<std::uint64_t>(fits.axis[2]) * static_cast<std::uint64_t>(fits.bitpix / 8);
    // dataAt is checked first so that the subtraction on the right cannot wrap.
    if (fits.dataAt > bytes.size() || data > bytes.size() - fits.dataAt) {
        why = "fichier FITS tronqu\x8E";
        return false;
    }
    return true;
}

// Parses the header and fills `info` when given. When `samples` is given, it converts each value
// to a physical one, clamps it to 0..255 or 0..65535, and stores the values pixel-interleaved with
// the top row first.
bool readFitsMaster(const std::string& path, MasterInfo* info, std::vector<double>* samples, std::string& why) {
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(path, bytes) != FileRead::Ok) {
        why = "impossible de lire le fichier";
        return false;
    }
    FitsLayout fits;
    if (!parseFits(bytes, fits, why)) return false;
    const int width = static_cast<int>(fits.axis[0]), height = static_cast<int>(fits.axis[1]);
    const int planes = static_cast<int>(fits.axis[2]);
    const int depth = fits.bitpix;
    if (info) {
        info->kind = MasterKind::Fits;
        info->layout = {width, height, depth, planes == 3 ? SerColour::Rgb : SerColour::Mono};
        info->frames = 1;
        // A 16-bit FITS is marked scaled, so masterFits lets it serve a capture of smaller depth.
        info->scaled = depth == 16;
    }
    if (!samples) return true;
    const double largest = depth == 16 ? 65535.0 : 255.0;
    samples->assign(static_cast<std::size_t>(width) * height * planes, 0.0);
    const std::uint8_t* data = bytes.data() + fits.dataAt;
    const std::size_t planeSize = static_cast<std::size_t>(width) * height;
    for (int p = 0; p < planes; ++p)
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                // Index in file order: plane after plane, and within each plane the rows bottom
                // first.
                const std::size_t i = p * planeSize + static_cast<std::size_t>(row) * width + x;
                // 16-bit values are big-endian two's complement. Under the FITS convention
                // unsigned data carries BZERO 32768, so raw -32768 becomes 0 and raw 32767 becomes
                // 65535.
                double raw = depth == 16 ? static_cast<double>(static_cast<std::int16_t>(
                                               static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1])))
                                         : static_cast<double>(data[i]);
                double value = fits.zero + fits.scale * raw;
                // Negative values and NaN both fail `value > 0` and become 0.
                if (!(value > 0)) value = 0;
                if (value > largest) value = largest;
                const int y = height - 1 - row;  // the first row is the bottom one
                (*samples)[(static_cast<std::size_t>(y) * width + x) * planes + p] = value;
            }
    return true;
}

// Decodes the whole BMP and stores three samples per pixel, in the order picture.pixel gives them.
// `scaled` stays false, so masterFits requires the capture's depth to equal this layout's.
bool readBmpMaster(const std::string& path, MasterInfo* info, std::vector<double>* samples, std::string& why) {
    std::vector<std::uint8_t> bytes;
    Image picture;
    if (readWholeFile(path, bytes) != FileRead::Ok || decodeBmp(bytes.data(), bytes.size(), picture) != BmpStatus::Loaded) {
        why = "image BMP illisible";
        return false;
    }
    if (info) {
        info->kind = MasterKind::Bmp;
        info->layout = pictureLayout(picture.width, picture.height);
        info->frames = 1;
        info->scaled = false;
    }
    if (!samples) return true;
    samples->clear();
    samples->reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c) samples->push_back(picture.pixel(x, y)[c]);
    return true;
}

// A TIFF or PNG picture through the frame readers: its 16-bit full depth
// when it has one, else its 8-bit colours; mono when its colours agree.
bool readDecodedMaster(const std::string& path, PictureKind kind, MasterInfo* info, std::vector<double>* samples,
                       std::string& why) {
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(path, bytes) != FileRead::Ok) {
        why = "impossible de lire le fichier";
        return false;
    }
    Image picture;
    DeepImage deep;
    std::string message;
    if (decodePicture(kind == PictureKind::Tiff ? FrameFormat::Tiff : FrameFormat::Png, bytes.data(), bytes.size(), path,
                      picture, &deep, message) != FrameLoad::Loaded) {
        why = message;
        if (!why.empty() && why.back() == '\n') why.pop_back();
        return false;
    }
    // A filled DeepImage means the decoder kept 16-bit values; otherwise the 8-bit picture is
    // used.
    const bool sixteen = !deep.empty();
    auto value = [&](int x, int y, int c) -> double {
        return sixteen ? deep.pixel(x, y)[c] : picture.pixel(x, y)[c];
    };
    // The picture is mono only when all three channels agree at every pixel; the scan stops at the
    // first pixel that differs.
    bool mono = true;
    for (int y = 0; y < picture.height && mono; ++y)
        for (int x = 0; x < picture.width && mono; ++x)
            mono = value(x, y, 0) == value(x, y, 1) && value(x, y, 1) == value(x, y, 2);
    if (info) {
        info->kind = kind == PictureKind::Tiff ? MasterKind::Tiff : MasterKind::Png;
        // A colour picture is marked Bgr, so readMaster takes its planes in the order they were
        // read, without the Rgb reversal.
        info->layout = {picture.width, picture.height, sixteen ? 16 : 8, mono ? SerColour::Mono : SerColour::Bgr};
        info->frames = 1;
        info->scaled = sixteen;
    }
    if (!samples) return true;
    samples->clear();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < (mono ? 1 : 3); ++c) samples->push_back(value(x, y, mono ? 1 : c));
    return true;
}

// The reader's message for a frame it could not read, without its line end.
std::string failureOf(const FrameReader& reader, const std::string& path, int number) {
    std::string why = reader.file().failureMessage(path, number);
    if (!why.empty() && why.back() == '\n') why.pop_back();
    return why;
}

// The sum of every frame's samples, in the video's own layout, from the
// samples as the file holds them.
bool averageSer(const std::string& path, const MasterInfo& info, std::vector<double>& samples, std::string& why) {
    // The layout's top value; a sample above it is added as this top.
    const unsigned largest = info.layout.largest();
    samples.assign(info.layout.sampleCount(), 0.0);
    FrameReader reader;
    Image unused;
    // Frames are numbered from 1. Each is read as raw samples only, and its values are added into
    // the same running sums.
    for (std::int64_t n = 1; n <= info.frames; ++n) {
        const FrameLoad read = reader.read(path, FrameFormat::Ser, static_cast<int>(n), unused, nullptr, true);
        const VideoSamples* frame = reader.samples();
        if (read != FrameLoad::Loaded || !frame) {
            why = failureOf(reader, path, static_cast<int>(n));
            return false;
        }
        // Two-byte samples are little-endian, so bytes 0x34 then 0x12 give 0x1234.
        const bool two = frame->sampleBytes() == 2;
        const std::uint8_t* data = frame->data;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            unsigned value = two ? (static_cast<unsigned>(data[2 * i]) | static_cast<unsigned>(data[2 * i + 1]) << 8)
                                 : data[i];
            samples[i] += value > largest ? largest : value;
        }
    }
    // Dividing once after all frames turns the sums into means; frames of 10, 11 and 15 give 12.
    for (double& value : samples) value /= static_cast<double>(info.frames);
    return true;
}

// Averages the decoded AVI frames as three samples per pixel in picture.pixel order, the same
// layout a BMP master has.
bool averageAvi(const std::string& path, const MasterInfo& info, std::vector<double>& samples, std::string& why) {
    samples.assign(info.layout.sampleCount(), 0.0);
    FrameReader reader;
    Image frame;
    for (std::int64_t n = 1; n <= info.frames; ++n) {
        if (reader.load(path, FrameFormat::Avi, static_cast<int>(n), frame, nullptr, true) != FrameLoad::Loaded) {
            why = failureOf(reader, path, static_cast<int>(n));
            return false;
        }
        // `i` walks the sample vector in row, pixel, channel order.
        std::size_t i = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                for (int c = 0; c < 3; ++c, ++i) samples[i] += frame.pixel(x, y)[c];
    }
    for (double& value : samples) value /= static_cast<double>(info.frames);
    return true;
}

// Where the sample of colour `colour` lies among a three-plane pixel's.
int planeOfColour(SerColour colour, int wanted) { return colour == SerColour::Rgb ? 2 - wanted : wanted; }

}  // namespace

const char* masterKindName(MasterKind kind) {
    switch (kind) {
    case MasterKind::Ser: return "film SER";
    case MasterKind::Avi: return "film AVI";
    case MasterKind::Bmp: return "image BMP";
    case MasterKind::Fits: return "image FITS";
    case MasterKind::Tiff: return "image TIFF";
    case MasterKind::Png: return "image PNG";
    }
    // A value outside the listed kinds gives the empty string.
    return "";
}

// Resets `info` and reads up to the first 16 bytes, then picks the reader by signature: SER, RIFF
// with AVI, the FITS SIMPLE card, BMP's "BM", then TIFF or PNG as pictureKindOf judges. The file
// is closed before the chosen reader opens it again.
bool readMasterInfo(const std::string& path, MasterInfo& info, std::string& why) {
    info = MasterInfo{};
    ByteReader file;
    const FileRead opened = file.open(path);
    if (opened != FileRead::Ok) {
        why = opened == FileRead::NotRegular ? "ce n'est pas un fichier ordinaire" : "impossible d'ouvrir le fichier";
        return false;
    }
    std::uint8_t head[16] = {};
    // A file shorter than 16 bytes gives only what it has, and each signature test checks `got`
    // first.
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof head));
    if (file.readAt(0, got, head) != FileRead::Ok) {
        why = "impossible de lire le fichier";
        return false;
    }
    file.close();
    if (got >= 14 && std::memcmp(head, "LUCAM-RECORDER", 14) == 0) {
        SerHeader header;
        const SerStatus status = readSerHeader(path, header);
        // A SER header with no frame is reported as frame 1 out of range.
        if (status != SerStatus::Loaded || header.frames < 1) {
            why = status != SerStatus::Loaded ? serFailureMessage(status, path, 1, header)
                                              : serFailureMessage(SerStatus::FrameOutOfRange, path, 1, header);
            if (!why.empty() && why.back() == '\n') why.pop_back();
            return false;
        }
        info.kind = MasterKind::Ser;
        info.layout = serLayout(header);
        info.frames = header.frames;
        return true;
    }
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
        FrameReader reader;
        Image first;
        // Only frame 1 is decoded, to learn the picture size; the frame count comes from the
        // reader's file.
        if (reader.load(path, FrameFormat::Avi, 1, first, nullptr, false) != FrameLoad::Loaded) {
            why = failureOf(reader, path, 1);
            return false;
        }
        info.kind = MasterKind::Avi;
        info.layout = pictureLayout(first.width, first.height);
        info.frames = reader.file().frames();
        return info.frames >= 1;
    }
    // The FITS, BMP and decoded-picture readers read the whole file here; null samples stop them
    // before the per-pixel work.
    if (got >= 9 && std::memcmp(head, "SIMPLE  =", 9) == 0) return readFitsMaster(path, &info, nullptr, why);
    if (got >= 2 && head[0] == 'B' && head[1] == 'M') return readBmpMaster(path, &info, nullptr, why);
    const PictureKind picture = pictureKindOf(head, got);
    if (picture == PictureKind::Tiff || picture == PictureKind::Png)
        return readDecodedMaster(path, picture, &info, nullptr, why);
    why = "ni film SER ou AVI, ni image BMP, FITS, TIFF ou PNG";
    return false;
}

// Checks size, then depth, then colour, stopping at the first mismatch. An unscaled master must
// match the capture's depth exactly, while a scaled one may be deeper, so a 16-bit FITS can serve
// a 12-bit capture.
bool masterFits(const MasterInfo& info, const SampleLayout& capture, std::string& why) {
    const SampleLayout& own = info.layout;
    if (own.width != capture.width || own.height != capture.height) {
        why = "ses images font " + sizeText(own) + " pixels, celles de la capture " + sizeText(capture);
        return false;
    }
    if (own.depth != capture.depth && !(info.scaled && own.depth > capture.depth)) {
        why = "il a " + std::to_string(own.depth) + " bits par valeur, la capture " + std::to_string(capture.depth);
        return false;
    }
    // A Bayer master needs the capture's exact pattern, and a three-plane master refuses a mono
    // capture. A mono master passes every capture. When both are Bayer with different patterns,
    // the message adds " d'un autre motif".
    if (isBayer(own.colour) ? own.colour != capture.colour : (own.planes() == 3 && capture.colour == SerColour::Mono)) {
        why = std::string("il est ") + colourText(own.colour) + ", la capture " + colourText(capture.colour) +
              (isBayer(own.colour) && isBayer(capture.colour) ? " d'un autre motif" : "");
        return false;
    }
    return true;
}

// Reads the samples into the master's own layout by kind and checks their count against the info
// read earlier. It then copies them into the capture's layout, scaled to the capture's range.
bool readMaster(const std::string& path, const MasterInfo& info, const SampleLayout& capture, MasterSamples& master,
                std::string& why) {
    std::vector<double> own;
    bool read = false;
    switch (info.kind) {
    case MasterKind::Ser: read = averageSer(path, info, own, why); break;
    case MasterKind::Avi: read = averageAvi(path, info, own, why); break;
    case MasterKind::Bmp: read = readBmpMaster(path, nullptr, &own, why); break;
    case MasterKind::Fits: read = readFitsMaster(path, nullptr, &own, why); break;
    case MasterKind::Tiff: read = readDecodedMaster(path, PictureKind::Tiff, nullptr, &own, why); break;
    case MasterKind::Png: read = readDecodedMaster(path, PictureKind::Png, nullptr, &own, why); break;
    }
    if (!read) return false;
    // The count differs when the file changed between readMasterInfo and this read.
    if (own.size() != info.layout.sampleCount()) {
        why = "le fichier a chang\x8E pendant sa lecture";
        return false;
    }
    // The master's values in the capture's units.
    const double scale = info.layout.depth == capture.depth
                             ? 1.0
                             : static_cast<double>(capture.largest()) / static_cast<double>(info.layout.largest());
    // The result always takes the capture's layout, whatever the master's own.
    master.layout = capture;
    master.values.assign(capture.sampleCount(), 0.0);
    const int ownPlanes = info.layout.planes(), planes = capture.planes();
    std::size_t i = 0;
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * capture.width + x;
            for (int p = 0; p < planes; ++p, ++i) {
                // A one-plane master gives its single value to every plane. Otherwise
                // capture.colourOf names the colour wanted at this sample (for a Bayer capture,
                // the site's colour), and planeOfColour finds that colour among the master's three
                // planes.
                const int plane = ownPlanes == 1 ? 0 : planeOfColour(info.layout.colour, capture.colourOf(x, y, p));
                // `scale` maps the master's top value onto the capture's top, e.g.
                // capture.largest() / 65535 for a 16-bit master.
                master.values[i] = own[pixel * ownPlanes + plane] * scale;
            }
        }
    return true;
}

}  // namespace qv
