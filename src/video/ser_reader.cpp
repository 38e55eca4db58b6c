/*
 * Reads SER videos: it checks a header's signature, colour coding, depth, size and frame count
 * against the file's length, then reads one frame's raw samples and turns them into an 8-bit
 * picture and, for samples deeper than 8 bits, a full-depth one. Mono, RGB and BGR frames are
 * copied plane by plane into blue, green, red, full-coverage order. Bayer frames are demosaiced
 * either by the bilinear rule here or, when asked and the frame is at least 3x3, by the gradient
 * rule. readSerSamples fills the buffer that decodeSerSamples then decodes, and within the decode
 * the deep picture comes first, because the 8-bit path narrows that buffer in place. Each failure
 * is a SerStatus that serFailureMessage turns into a French line, and serHeaderWarning does the
 * same for headers that misstate the file.
 */
#include "video/ser_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/byte_reader.h"
#include "console/console.h"
#include "video/bayer_gradient.h"

namespace qv {
namespace {

// Maps the header's colour id to a SerColour; for any other id it returns false and leaves
// `colour` as it was, and parseSerHeader then refuses the file as UnknownColour.
bool colourOf(std::int32_t id, SerColour& colour) {
    switch (id) {
    case 0: colour = SerColour::Mono; return true;
    case 8: colour = SerColour::BayerRggb; return true;
    case 9: colour = SerColour::BayerGrbg; return true;
    case 10: colour = SerColour::BayerGbrg; return true;
    case 11: colour = SerColour::BayerBggr; return true;
    case 100: colour = SerColour::Rgb; return true;
    case 101: colour = SerColour::Bgr; return true;
    default: return false;
    }
}

// A two-byte little-endian sample brought to 8 bits.
std::uint8_t narrowSample(const std::uint8_t* p, int shift) {
    // The shift is depth - 8, so the depth's top value comes out as 255: depth 12 gives 4095 >> 4
    // = 255. A sample above the announced range, such as 4096 at depth 12 (256 after the shift),
    // is clamped to 255.
    const unsigned value = static_cast<unsigned>(readLe16(p)) >> shift;
    return static_cast<std::uint8_t>(std::min(value, 255u));
}

// Mono, RGB and BGR frames of one sample a plane (bytes for the 8-bit
// picture, 16-bit samples for the full-depth one): each pixel's planes go to
// blue, green, red; coverage is `full`.
template <typename T, typename Out>
void decodePlanes(const SerHeader& header, const T* frame, Out& image, T full) {
    // `frame` holds pixelCount samples for Mono and three times that for RGB or BGR. The output is
    // written as one run of four values a pixel from pixel(0, 0), so the picture's rows must lie
    // end to end.
    const std::size_t pixelCount = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    T* out = image.pixel(0, 0);
    if (header.colour == SerColour::Mono) {
        for (std::size_t i = 0; i < pixelCount; ++i, out += 4) {
            out[0] = frame[i];
            out[1] = frame[i];
            out[2] = frame[i];
            out[3] = full;
        }
        return;
    }
    // RGB's first plane is red, the picture's third byte; BGR's is blue, its first.
    const int first = header.colour == SerColour::Rgb ? 2 : 0;
    // RGB gives first = 2, last = 0; BGR gives first = 0, last = 2. Green stays in the middle
    // either way.
    const int last = 2 - first;
    for (std::size_t i = 0; i < pixelCount; ++i, frame += 3, out += 4) {
        out[first] = frame[0];
        out[1] = frame[1];
        out[last] = frame[2];
        out[3] = full;
    }
}

// The offsets, within the 3x3 block around a site, of the sites holding one colour; a Bayer site
// has at most four of a colour, within the eight slots.
struct Neighbours {
    int count = 0;
    int dx[8] = {};
    int dy[8] = {};
};

}  // namespace

// Shorter heads are never SER, so the comparison never reads past `size`.
bool isSer(const std::uint8_t* head, std::size_t size) {
    return size >= 14 && std::memcmp(head, "LUCAM-RECORDER", 14) == 0;
}

// The header is reset first, and fields are stored as they are read, so a failure message can
// quote the values that were wrong. The size check comes before isSer, which needs 14 bytes, and
// before the field reads.
SerStatus parseSerHeader(const std::uint8_t* data, std::size_t size, std::int64_t fileSize, SerHeader& header) {
    header = SerHeader{};
    header.fileSize = fileSize;
    if (size < kSerHeaderSize || fileSize < static_cast<std::int64_t>(kSerHeaderSize))
        return SerStatus::HeaderTooShort;
    if (!isSer(data, size)) return SerStatus::WrongId;
    header.colourId = readLeI32(data + 18);
    header.width = readLeI32(data + 26);
    header.height = readLeI32(data + 30);
    header.depth = readLeI32(data + 34);
    header.frameCount = readLeI32(data + 38);
    if (!colourOf(header.colourId, header.colour)) return SerStatus::UnknownColour;
    if (header.depth < 8 || header.depth > 16) return SerStatus::BadDepth;
    if (header.width < 1 || header.width > kSerMaxSide || header.height < 1 || header.height > kSerMaxSide)
        return SerStatus::BadSize;
    if (header.frameCount < 0) return SerStatus::BadFrameCount;
    // At most 32767 * 32767 * 3 * 2 bytes: far inside 64 bits.
    header.frameBytes = static_cast<std::int64_t>(header.width) * header.height * header.planes() * header.sampleBytes();
    // room counts the bytes after the header; framesHeld is how many whole frames fit in it, time
    // stamps not counted.
    const std::int64_t room = fileSize - static_cast<std::int64_t>(kSerHeaderSize);
    header.framesHeld = room / header.frameBytes;
    if (header.frameCount == 0) {
        // Frames and an 8-byte time stamp for each fill the room exactly: a trailer.
        header.frames = room % (header.frameBytes + 8) == 0 ? room / (header.frameBytes + 8) : header.framesHeld;
        header.countFromSize = header.frames > 0;
        return SerStatus::Loaded;
    }
    // The file is shorter than the frames announced: the announced samples are either too wide or
    // the file is cut short.
    if (header.frameCount > header.framesHeld) {
        // Exactly the frames announced, had their samples been narrower: the
        // header lies about the samples, and reading them as it says would
        // give pictures cut into pieces. The file is refused.
        const std::int64_t stamps = 8 * static_cast<std::int64_t>(header.frameCount);
        // True when the room is exactly frameCount frames of `bytes` each, with or without an
        // 8-byte stamp per frame. The division test comes first so that the multiplications cannot
        // overflow.
        const auto holdsFramesOf = [&](std::int64_t bytes) {
            return header.frameCount <= room / bytes &&
                   (room == header.frameCount * bytes || room == header.frameCount * bytes + stamps);
        };
        // For example 640x480 mono at 16 bits gives frameBytes 614400. If 100 frames are announced
        // and room is 100 * 307200 (the 8-bit size), the samples are judged narrower and the file
        // is refused.
        if (header.sampleBytes() == 2 && holdsFramesOf(header.frameBytes / 2)) {
            header.sizeHint = "images de 8 bits (l'en-t\x90te annonce plus de 8 bits)";
            return SerStatus::SamplesNarrower;
        }
        if (header.planes() == 3 && holdsFramesOf(header.frameBytes / 3)) {
            header.sizeHint = "images monochromes (l'en-t\x90te annonce 3 plans de couleur)";
            return SerStatus::SamplesNarrower;
        }
        // Otherwise it is a plain truncation: the whole frames present are read (possibly none),
        // and `truncated` makes serHeaderWarning report the frames that are missing.
        header.frames = header.framesHeld;
        header.truncated = true;
        return SerStatus::Loaded;
    }
    // Here frameCount <= framesHeld, so every announced frame is present.
    header.frames = header.frameCount;
    // Here frameCount * frameBytes <= room, so frameCount * (frameBytes + 8) cannot overflow.
    const std::int64_t frameData = header.frameCount * header.frameBytes;
    const std::int64_t stamps = 8 * static_cast<std::int64_t>(header.frameCount);
    // Whatever follows the frames fits within the stamps, so the file is accepted, whether its
    // stamps are whole, partial or absent.
    if (room - frameData <= stamps) return SerStatus::Loaded;
    // What the bytes would be with k times the frame size, with or without time stamps.
    auto holdsTimes = [&](std::int64_t k) {
        return frameData <= room / k && (room == k * frameData || room == k * frameData + stamps);
    };
    if (header.planes() == 1 && header.sampleBytes() == 1 && holdsTimes(6))
        header.sizeHint = "des images couleur de 16 bits annonc\x8E" "es monochromes de 8 bits";
    else if (header.sampleBytes() == 1 && holdsTimes(2))
        header.sizeHint = "des images de 16 bits annonc\x8E" "es en 8 bits";
    else if (header.planes() == 1 && holdsTimes(3))
        header.sizeHint = "des images couleur (3 plans) annonc\x8E" "es monochromes";
    else if (room % header.frameBytes == 0 || (room - stamps) % header.frameBytes == 0)
        header.sizeHint = "plus d'images que l'en-t\x90te n'en annonce";
    // TooLong is returned even when no hint applies, in which case sizeHint keeps its reset value
    // and the message gives no hint.
    return SerStatus::TooLong;
}

// Returns the colour index of site (x, y) in the output order, 0 blue, 1 green, 2 red, following
// decodePlanes. The cell is (y & 1) * 2 + (x & 1): for RGGB, (1, 0) is cell 1, green, and (1, 1)
// is cell 3, blue. Any non-Bayer pattern falls to the RGGB table.
int bayerSiteColour(SerColour pattern, int x, int y) {
    static const int rggb[4] = {2, 1, 1, 0};
    static const int grbg[4] = {1, 2, 0, 1};
    static const int gbrg[4] = {1, 0, 2, 1};
    static const int bggr[4] = {0, 1, 1, 2};
    const int cell = (y & 1) * 2 + (x & 1);
    switch (pattern) {
    case SerColour::BayerGrbg: return grbg[cell];
    case SerColour::BayerGbrg: return gbrg[cell];
    case SerColour::BayerBggr: return bggr[cell];
    default: return rggb[cell];
    }
}

namespace {

// The bilinear rule for one pixel, written as it is stated: the mean of the
// neighbours of each missing colour that lie inside the picture.
template <typename T>
void demosaicPixel(const int colours[4], const Neighbours table[4][3], const T* mosaic, int width, int height, int x,
                   int y, T* out, T full) {
    // The site's own colour is copied. Each missing colour is the mean of its in-picture
    // neighbours, rounded half up: sum 5 over 2 gives (5 + 1) / 2 = 3. With no neighbour inside,
    // as in a 1x1 frame, the own value is used.
    const int cell = (y & 1) * 2 + (x & 1);
    const T own = mosaic[static_cast<std::size_t>(y) * width + x];
    for (int c = 0; c < 3; ++c) {
        if (colours[cell] == c) {
            out[c] = own;
            continue;
        }
        const Neighbours& n = table[cell][c];
        // An int sum holds eight 16-bit samples without overflow.
        int sum = 0, count = 0;
        for (int k = 0; k < n.count; ++k) {
            const int nx = x + n.dx[k], ny = y + n.dy[k];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            sum += mosaic[static_cast<std::size_t>(ny) * width + nx];
            ++count;
        }
        out[c] = count == 0 ? own : static_cast<T>((sum + count / 2) / count);
    }
    out[3] = full;
}

template <typename T, typename Out>
void demosaic(SerColour pattern, const T* mosaic, int width, int height, Out& image, bool plain, T full) {
    int colours[4];  // by (y & 1) * 2 + (x & 1)
    // Cell index as in demosaicPixel: x parity is cell & 1, y parity is cell >> 1.
    for (int cell = 0; cell < 4; ++cell) colours[cell] = bayerSiteColour(pattern, cell & 1, cell >> 1);
    // For each cell position and colour, the neighbours of that colour.
    Neighbours table[4][3];
    // Built once per call from the pattern. For an RGGB red site it lists the four sides for green
    // and the four corners for blue.
    for (int cell = 0; cell < 4; ++cell)
        for (int c = 0; c < 3; ++c) {
            Neighbours& n = table[cell][c];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    const int x = (cell & 1) + dx + 2, y = (cell >> 1) + dy + 2;  // + 2 keeps the parity positive
                    if (colours[(y & 1) * 2 + (x & 1)] != c) continue;
                    n.dx[n.count] = dx;
                    n.dy[n.count] = dy;
                    ++n.count;
                }
        }
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const bool edgeRow = y == 0 || y == height - 1;
        // Plain mode, the first and last rows and frames narrower than 3 go through the checked
        // rule pixel by pixel. Other rows send only their first and last pixels through it.
        if (plain || edgeRow || width < 3) {
            for (int x = 0; x < width; ++x) demosaicPixel(colours, table, mosaic, width, height, x, y, image.pixel(x, y), full);
            continue;
        }
        demosaicPixel(colours, table, mosaic, width, height, 0, y, image.pixel(0, y), full);
        demosaicPixel(colours, table, mosaic, width, height, width - 1, y, image.pixel(width - 1, y), full);
        // Away from the edges every neighbour exists. A green site takes the
        // mean of its left and right neighbours for the colour of that row and
        // the mean of the two above and below for the other; a red or blue
        // site takes green from its four sides and the other colour from its
        // four corners: the same means as above, without the checks.
        const T* up = mosaic + (y - 1) * stride;
        const T* row = mosaic + y * stride;
        const T* down = mosaic + (y + 1) * stride;
        const int rowCell = (y & 1) * 2;
        // The x parity of this row's green sites. For an RGGB row 0, colours[0] is red, so green
        // sits at odd x, greenParity is 1, rowColour is red and otherColour is blue.
        const int greenParity = colours[rowCell] == 1 ? 0 : 1;
        const int rowColour = colours[rowCell + (greenParity ^ 1)];  // the red or blue of this row
        const int otherColour = 2 - rowColour;
        // The sites alternate along the row: handled two at a time, green first.
        auto green = [&](int x, T* out) {
            out[1] = row[x];
            // The sums are computed in int after promotion, so 16-bit samples cannot overflow.
            out[rowColour] = static_cast<T>((row[x - 1] + row[x + 1] + 1) / 2);
            out[otherColour] = static_cast<T>((up[x] + down[x] + 1) / 2);
            out[3] = full;
        };
        auto other = [&](int x, T* out) {
            out[rowColour] = row[x];
            out[1] = static_cast<T>((up[x] + down[x] + row[x - 1] + row[x + 1] + 2) / 4);
            out[otherColour] = static_cast<T>((up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] + 2) / 4);
            out[3] = full;
        };
        // The interior starts at x = 1. If that site is not green it is done alone, so the loop
        // always starts a pair on green.
        int x = 1;
        if ((x & 1) != greenParity) {
            other(x, image.pixel(x, y));
            ++x;
        }
        T* out = image.pixel(x, y);
        // Width 5 with greenParity 1: the loop handles (1, 2), stops at x = 3, and the trailing
        // check does green(3). The pixels of a pair lie 4 values apart, hence out += 8.
        for (; x + 1 < width - 1; x += 2, out += 8) {
            green(x, out);
            other(x + 1, out + 4);
        }
        if (x < width - 1) green(x, out);
    }
}

}  // namespace

// Demosaics with the unchecked interior path; the means are the ones demosaicBayerPlain computes.
void demosaicBayer(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image) {
    demosaic(pattern, mosaic, width, height, image, false, std::uint8_t{255});
}

// Sends every pixel through the checked per-pixel rule.
void demosaicBayerPlain(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image) {
    demosaic(pattern, mosaic, width, height, image, true, std::uint8_t{255});
}

namespace {

// The gradient rule is used only when asked for and the frame is at least 3x3; smaller frames fall
// back to bilinear.
bool byGradient(const SerHeader& header, BayerRule bayer) {
    return bayer == BayerRule::Gradient && header.width >= 3 && header.height >= 3;
}

}  // namespace

void decodeSerFrame(const SerHeader& header, std::uint8_t* frame, Image& image, BayerRule bayer) {
    // The picture is built apart from `image` and moved in only at the end, so an allocation
    // failure leaves `image` as it was.
    Image decoded = makeImage(header.width, header.height, 0, 0);
    const std::size_t samples = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height) *
                                static_cast<std::size_t>(header.planes());
    if (header.sampleBytes() == 2) {
        // Narrowed in place, sample i to byte i: a write never overtakes the reads.
        const int shift = header.depth - 8;
        // This overwrites the 16-bit samples, so any full-depth decode of the same buffer must run
        // first, as decodeSerSamples does.
        for (std::size_t i = 0; i < samples; ++i) frame[i] = narrowSample(frame + 2 * i, shift);
    }
    if (header.colour == SerColour::Mono || header.colour == SerColour::Rgb || header.colour == SerColour::Bgr)
        decodePlanes(header, frame, decoded, std::uint8_t{255});
    else if (byGradient(header, bayer))
        demosaicBayerGradient(header.colour, frame, header.width, header.height, decoded);
    else
        demosaicBayer(header.colour, frame, header.width, header.height, decoded);
    image = std::move(decoded);
}

void decodeSerFrameDeep(const SerHeader& header, const std::uint8_t* frame, DeepImage& image, BayerRule bayer) {
    const std::size_t samples = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height) *
                                static_cast<std::size_t>(header.planes());
    // Each sample goes through deepSample at the header's depth into a separate buffer, leaving
    // `frame` whole for decodeSerFrame.
    std::vector<std::uint16_t> scaled(samples);
    for (std::size_t i = 0; i < samples; ++i)
        scaled[i] = deepSample(readLe16(frame + 2 * i), header.depth);
    reshapeDeepImage(image, header.width, header.height, 0, 0);
    image.depth = header.depth;
    if (header.colour == SerColour::Mono || header.colour == SerColour::Rgb || header.colour == SerColour::Bgr)
        decodePlanes(header, scaled.data(), image, kDeepFull);
    else if (byGradient(header, bayer))
        demosaicBayerGradientDeep(header.colour, scaled.data(), header.width, header.height, image);
    else
        demosaic(header.colour, scaled.data(), header.width, header.height, image, false, kDeepFull);
}

SerStatus readSerHeader(ByteReader& file, SerHeader& header) {
    header = SerHeader{};
    std::uint8_t head[kSerHeaderSize];
    // At most a header's worth is read, so a short file reaches parseSerHeader's HeaderTooShort
    // rather than failing as a read error.
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof head));
    if (file.readAt(0, got, head) != FileRead::Ok) return SerStatus::ReadError;
    return parseSerHeader(head, got, static_cast<std::int64_t>(file.size()), header);
}

SerStatus readSerSamples(ByteReader& file, const SerHeader& header, int number, std::vector<std::uint8_t>& buffer) {
    // A frame the header announces but a cut-short file lacks is FrameMissing; any other number
    // outside 1..frames is FrameOutOfRange. With 100 announced and 40 present, frame 50 is missing
    // and frame 120 is out of range. A count taken from the size has frameCount 0, so only the
    // second test applies.
    if (number >= 1 && number <= header.frameCount && number > header.frames) return SerStatus::FrameMissing;
    if (number < 1 || number > header.frames) return SerStatus::FrameOutOfRange;
    try {
        // The buffer is kept across frames and sized to one frame. bad_alloc becomes OutOfMemory,
        // so the run stops.
        buffer.resize(static_cast<std::size_t>(header.frameBytes));
    } catch (const std::bad_alloc&) {
        return SerStatus::OutOfMemory;
    }
    if (file.readAt(static_cast<std::uint64_t>(header.frameOffset(number)), buffer.size(), buffer.data()) !=
        FileRead::Ok)
        return SerStatus::ReadError;
    return SerStatus::Loaded;
}

SerStatus decodeSerSamples(const SerHeader& header, std::uint8_t* frame, Image& image, DeepImage* deep,
                           BayerRule bayer) {
    try {
        // First: the 8-bit picture is narrowed in the buffer itself.
        if (deep) {
            // For frames of 8 bits or less no deep picture is made and `deep` is left with depth
            // 0.
            if (header.depth > 8)
                decodeSerFrameDeep(header, frame, *deep, bayer);
            else
                deep->depth = 0;
        }
        decodeSerFrame(header, frame, image, bayer);
    } catch (const std::bad_alloc&) {
        return SerStatus::OutOfMemory;
    }
    return SerStatus::Loaded;
}

SerStatus readSerFrame(ByteReader& file, const SerHeader& header, int number, std::vector<std::uint8_t>& buffer,
                       Image& image, DeepImage* deep, BayerRule bayer) {
    const SerStatus read = readSerSamples(file, header, number, buffer);
    // Both steps in one call; a caller that changes samples between read and decode calls them
    // separately.
    return read != SerStatus::Loaded ? read : decodeSerSamples(header, buffer.data(), image, deep, bayer);
}

std::string serHeaderWarning(const std::string& path, const SerHeader& header) {
    // A count taken from the size takes precedence; otherwise only a truncated header warns.
    if (header.countFromSize)
        return formatText("Attention : %s annonce 0 image ; d'apr\x8Es sa taille il en contient %lld, qui seront lues\n",
                      path.c_str(), static_cast<long long>(header.frames));
    if (!header.truncated) return "";
    if (header.frames == 0)
        return formatText("Attention : %s est tronqu\x8E : il annonce %i images et n'en contient aucune enti\x8Ere\n",
                      path.c_str(), header.frameCount);
    // Announced 100 and 40 whole gives frames 41 to 100 reported missing.
    return formatText("Attention : %s est tronqu\x8E : il annonce %i images et n'en contient que %lld enti\x8Ere(s) ; "
                  "les images %lld \x88 %i manquent\n",
                  path.c_str(), header.frameCount, static_cast<long long>(header.frames),
                  static_cast<long long>(header.frames) + 1, header.frameCount);
}

std::string serFailureMessage(SerStatus status, const std::string& path, int number, const SerHeader& header) {
    const char* name = path.c_str();
    switch (status) {
    case SerStatus::Loaded:
        return "";
    case SerStatus::CannotOpen:
        return formatText("Erreur : impossible d'ouvrir l'image %s\n", name);
    case SerStatus::NotAFile:
        return formatText("Erreur : %s n'est pas un fichier ordinaire\n", name);
    case SerStatus::ReadError:
        return formatText("Erreur : lecture impossible du fichier %s\n", name);
    case SerStatus::HeaderTooShort:
        return formatText("Erreur : fichier SER trop court, en-t\x90te incomplet (%lld octets sur 178)\n",
                      static_cast<long long>(header.fileSize));
    case SerStatus::WrongId:
        return formatText("Erreur : %s n'est pas un fichier SER (il ne commence pas par LUCAM-RECORDER)\n", name);
    case SerStatus::UnknownColour:
        return formatText("Erreur : codage des couleurs SER inconnu (ColorID=%i ; connus : 0, 8 \x88 11, 100, 101)\n",
                      header.colourId);
    case SerStatus::BadDepth:
        return formatText("Erreur : profondeur SER non support\x8E" "e (%i bits par plan ; de 8 \x88 16 accept\x8Es)\n",
                      header.depth);
    case SerStatus::BadSize:
        return formatText("Erreur : dimensions d'image SER non support\x8E" "es (%i x %i ; de 1 \x88 %i pixels)\n",
                      header.width, header.height, kSerMaxSide);
    case SerStatus::BadFrameCount:
        return formatText("Erreur : nombre d'images SER n\x8Egatif (%i)\n", header.frameCount);
    case SerStatus::TooLong: {
        // The most the header allows: the header plus every announced frame with its 8-byte stamp;
        // 10 frames of 1000 bytes give kSerHeaderSize + 10080.
        const long long expected = kSerHeaderSize + header.frameCount * (header.frameBytes + 8);
        std::string text = formatText("Erreur : fichier SER trop long : %s a %lld octets, et l'en-t\x90te en annonce %lld "
                                  "au plus (%i images de %ix%i, %i plan(s) de %i bits, et leurs dates)",
                                  name, static_cast<long long>(header.fileSize), expected, header.frameCount,
                                  header.width, header.height, header.planes(), header.depth);
        // The hint is present only when parseSerHeader matched one of its size patterns.
        if (header.sizeHint) text += formatText(" ; les tailles font penser \x88 %s", header.sizeHint);
        return text + "\n";
    }
    case SerStatus::SamplesNarrower:
        return formatText("Erreur : fichier SER incoh\x8Erent : %s a %lld octets, juste ce qu'il faut pour %i %s ; "
                          "il n'est pas lu\n",
                          name, static_cast<long long>(header.fileSize), header.frameCount, header.sizeHint);
    case SerStatus::FrameOutOfRange:
        if (header.frames == 0) return formatText("Erreur : le fichier %s ne contient aucune image\n", name);
        return formatText("Erreur : pas d'image %i dans le fichier %s (images 1 \x88 %lld)\n", number, name,
                      static_cast<long long>(header.frames));
    case SerStatus::FrameMissing:
        if (header.frames == 0)
            return formatText("Erreur : pas d'image %i dans le fichier %s, tronqu\x8E avant sa premi\x8Ere image\n",
                          number, name);
        return formatText("Erreur : pas d'image %i dans le fichier %s, tronqu\x8E apr\x8Es l'image %lld\n", number, name,
                      static_cast<long long>(header.frames));
    case SerStatus::OutOfMemory:
        // This message does not name the file.
        return "Erreur : pas assez de memoire \n";
    }
    return "";
}

}  // namespace qv
