/*
 * Reads uncompressed AVI files: it walks the RIFF structure to choose the first video stream with
 * a whole bitmap header, records that stream's geometry and the offset and size of each of its
 * frames in an AviVideo, and later reads and decodes single frames into images. Parser walks the
 * first RIFF list (header list, 'movi' lists, 'idx1'), then any RIFF 'AVIX' lists after it, and
 * then builds the frame table from the OpenDML super index, else from 'idx1', else by walking the
 * 'movi' chunks. readAviFrame relies on the frame table and geometry that readAviHeader filled in.
 * Allocation failures during either step come back as AviStatus::OutOfMemory.
 */
#include "video/avi_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/byte_reader.h"
#include "console/console.h"

namespace qv {
namespace {

// Packs four characters low byte first, so the result equals a chunk id read with readLe32; the
// fifth array element is the terminating null and is not used.
constexpr std::uint32_t code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The size of the standard bitmap info header; a stream format shorter than this is not taken.
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::size_t kIndexHeaderSize = 24;  // an 'indx' or '##ix' chunk's fields before its entries
// Large indexes are read in blocks of this many entries, 32 KiB for 8-byte entries and 64 KiB for
// 16-byte ones, rather than all at once.
constexpr std::size_t kBlockEntries = 4096;   // index entries read at a time

// A chunk's id and size, read at `at`; the data follows at `at + 8`.
struct Chunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    // The file offset of the chunk's 8-byte header; next() pads odd sizes, e.g. size 5 at 100
    // gives data at 108 and the next chunk at 114.
    std::int64_t at = 0;
    std::int64_t data() const { return at + 8; }
    // Where the next chunk begins: data padded to an even size.
    std::int64_t next() const { return data() + size + (size & 1); }
};

// A half-open span of file offsets [begin, end) within which chunks are parsed.
struct Range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// Holds the state the parsing steps share: riffList fills movies, moviType and the index chunks,
// streamList fills frameIds and the super index, and the index readers then append frames to
// video.
struct Parser {
    Parser(ByteReader& reader, AviVideo& found)
        : file(reader), fileSize(static_cast<std::int64_t>(reader.size())), video(found) {}

    ByteReader& file;
    std::int64_t fileSize;
    AviVideo& video;
    // Only compared after a stream has been chosen; parse stops with NoVideo before any index is
    // read otherwise.
    std::uint32_t frameIds[2] = {};         // '##db' and '##dc' of the video stream
    std::vector<Range> movies;              // the chunks of each 'movi' list
    // The data offset of the first 'movi' list, i.e. where its 'movi' type code lies; -1 until one
    // is found.
    std::int64_t moviType = -1;             // where the first 'movi' list's type lies, for 'idx1'
    Chunk indexChunk;                       // 'idx1', when there is one
    bool hasIndex = false;
    Chunk superIndex;                       // the video stream's 'indx', when there is one
    bool hasSuperIndex = false;

    // Reads `size` bytes at `offset`; false when they do not all lie in the file.
    bool read(std::int64_t offset, std::size_t size, std::uint8_t* out) const {
        // A negative offset is refused before it is cast to an unsigned file position.
        return offset >= 0 && file.readAt(static_cast<std::uint64_t>(offset), size, out) == FileRead::Ok;
    }

    // Reads the chunk header at `at` when it lies whole before `end`.
    bool chunkAt(std::int64_t at, std::int64_t end, Chunk& chunk) const {
        // Only the 8-byte header must fit before `end`; the chunk's declared size is not checked
        // here, callers cut it with endWithin or test it themselves.
        if (at < 0 || at > end - 8) return false;
        std::uint8_t bytes[8];
        if (!read(at, 8, bytes)) return false;
        chunk.id = readLe32(bytes);
        chunk.size = readLe32(bytes + 4);
        chunk.at = at;
        return true;
    }

    // The list type of a "RIFF" or "LIST" chunk, 0 when it has none.
    std::uint32_t listType(const Chunk& chunk, std::int64_t end) const {
        std::uint8_t bytes[4];
        // Returns 0 when the chunk is too small to hold a type or the type would pass `end`.
        if (chunk.size < 4 || chunk.data() > end - 4 || !read(chunk.data(), 4, bytes)) return 0;
        return readLe32(bytes);
    }

    // The end of a chunk's data, cut at `end` (the file's, or its list's).
    static std::int64_t endWithin(const Chunk& chunk, std::int64_t end) {
        // A chunk whose size field claims more than its list or the file holds is cut to that end.
        return std::min(chunk.data() + static_cast<std::int64_t>(chunk.size), end);
    }

    bool isFrameId(std::uint32_t id) const { return id == frameIds[0] || id == frameIds[1]; }

    AviStatus addFrame(std::int64_t offset, std::uint32_t size) {
        // The cap is tested before each push, so the table never holds more than kAviMaxFrames
        // entries.
        if (video.frameCount() >= kAviMaxFrames) return AviStatus::TooManyFrames;
        video.frames.push_back(AviFrame{offset, size});
        return AviStatus::Loaded;
    }

    // The bitmap header of the video stream (`size` bytes at `at`).
    AviStatus takeFormat(std::int64_t at, std::uint32_t size) {
        // Room for the header and up to 256 four-byte palette entries; longer formats are read
        // only this far, and streamList has already ensured at least kBitmapHeaderSize bytes.
        std::uint8_t header[kBitmapHeaderSize + 256 * 4];
        const std::size_t length = std::min<std::size_t>(size, sizeof header);
        if (!read(at, length, header)) return AviStatus::ReadError;
        const std::uint32_t headerSize = readLe32(header);
        const auto width = static_cast<std::int32_t>(readLe32(header + 4));
        const auto height = static_cast<std::int32_t>(readLe32(header + 8));
        video.bitsPerPixel = readLe16(header + 14);
        video.compression = readLe32(header + 16);
        const std::uint32_t coloursUsed = readLe32(header + 32);
        // The grey codes are read as 8-bit samples; compression 0 is the uncompressed RGB form.
        const bool grey = video.compression == code("Y800") || video.compression == code("Y8  ") ||
                          video.compression == code("GREY");
        if (video.compression != 0 && !grey) return AviStatus::Compressed;
        // Grey needs 8 bits per pixel; RGB may be 8 (paletted), 24 or 32.
        if (video.bitsPerPixel != 8 && (grey || (video.bitsPerPixel != 24 && video.bitsPerPixel != 32)))
            return AviStatus::BadDepth;
        // Stored before the size test so the BadSize message can show the values found.
        video.width = width;
        video.height = height;
        if (width < 1 || width > kAviMaxSide || height < -kAviMaxSide || height > kAviMaxSide || height == 0)
            return AviStatus::BadSize;
        // A negative height marks rows stored top first; grey streams are always taken as top
        // first.
        video.topDown = grey || height < 0;
        video.height = height < 0 ? -height : height;
        // RGB rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 *
        // 4 = 12 bytes for 9 of data; grey rows are not padded.
        video.rowBytes = grey ? width : (static_cast<std::int64_t>(width) * video.bitsPerPixel + 31) / 32 * 4;
        video.frameBytes = video.rowBytes * video.height;
        // A grey ramp is the default palette, used by grey streams and by 8-bit RGB streams
        // without a palette.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) video.palette[i][c] = static_cast<std::uint8_t>(i);
        // The palette starts at headerSize; entries are limited by the bytes actually read and,
        // when nonzero, by coloursUsed, and only the first three bytes of each four-byte entry are
        // copied.
        if (!grey && video.bitsPerPixel == 8 && headerSize >= kBitmapHeaderSize && headerSize < length) {
            std::size_t entries = (length - headerSize) / 4;
            if (coloursUsed > 0) entries = std::min<std::size_t>(entries, coloursUsed);
            for (std::size_t i = 0; i < entries; ++i)
                for (int c = 0; c < 3; ++c) video.palette[i][c] = header[headerSize + 4 * i + c];
        }
        return AviStatus::Loaded;
    }

    // One 'strl' list: the first video stream with a whole bitmap header is
    // the one read.
    AviStatus streamList(Range range, int number) {
        bool isVideo = false;
        Chunk format;
        bool hasFormat = false;
        Chunk index;
        bool hasIndexOfIt = false;
        Chunk chunk;
        for (std::int64_t at = range.begin; chunkAt(at, range.end, chunk); at = chunk.next()) {
            // listType here just reads the first four data bytes, which in 'strh' are the stream
            // type; a later 'strh' in the same list would override it.
            if (chunk.id == code("strh")) isVideo = listType(chunk, range.end) == code("vids");
            // Only a format lying whole within the list and at least a bitmap header long counts;
            // the last such 'strf' is kept.
            if (chunk.id == code("strf") && chunk.size >= kBitmapHeaderSize && endWithin(chunk, range.end) ==
                                                                                     chunk.data() + chunk.size) {
                format = chunk;
                hasFormat = true;
            }
            if (chunk.id == code("indx")) {
                index = chunk;
                hasIndexOfIt = true;
            }
        }
        // Chunk ids carry the stream number as two decimal digits, so streams past 99 cannot be
        // matched and are treated as not video.
        if (!isVideo || !hasFormat || number > 99) return AviStatus::NoVideo;
        video.stream = number;
        // Stream 1, for example, gives the ids "01db" and "01dc".
        const std::uint32_t digits = static_cast<std::uint32_t>('0' + number / 10) |
                                     static_cast<std::uint32_t>('0' + number % 10) << 8;
        frameIds[0] = digits | static_cast<std::uint32_t>('d') << 16 | static_cast<std::uint32_t>('b') << 24;
        frameIds[1] = digits | static_cast<std::uint32_t>('d') << 16 | static_cast<std::uint32_t>('c') << 24;
        // The super index is taken only from the chosen stream's list.
        superIndex = index;
        hasSuperIndex = hasIndexOfIt;
        return takeFormat(format.data(), format.size);
    }

    // Streams are numbered by the order of their 'strl' lists, non-video ones included; the first
    // list whose result is not NoVideo ends the scan, whether it loaded or failed in takeFormat.
    AviStatus headerList(Range range) {
        Chunk chunk;
        int number = 0;
        for (std::int64_t at = range.begin; chunkAt(at, range.end, chunk); at = chunk.next()) {
            if (chunk.id != code("LIST") || listType(chunk, range.end) != code("strl")) continue;
            const AviStatus status = streamList(Range{chunk.data() + 4, endWithin(chunk, range.end)}, number++);
            if (status != AviStatus::NoVideo) return status;
        }
        return AviStatus::NoVideo;
    }

    // The chunks of one RIFF list: its header list, 'movi' lists and 'idx1'.
    AviStatus riffList(Range range, bool first) {
        Chunk chunk;
        for (std::int64_t at = range.begin; chunkAt(at, range.end, chunk); at = chunk.next()) {
            if (chunk.id == code("LIST")) {
                const std::uint32_t type = listType(chunk, range.end);
                // The header list is read only in the first RIFF and only while no stream has been
                // chosen.
                if (type == code("hdrl") && first && video.stream < 0) {
                    const AviStatus status = headerList(Range{chunk.data() + 4, endWithin(chunk, range.end)});
                    if (status != AviStatus::Loaded) return status;
                } else if (type == code("movi")) {
                    if (moviType < 0) moviType = chunk.data();
                    // The range starts after the four-byte 'movi' type; several 'movi' lists,
                    // across RIFF lists, are kept in file order.
                    movies.push_back(Range{chunk.data() + 4, endWithin(chunk, range.end)});
                }
            } else if (chunk.id == code("idx1") && first && !hasIndex) {
                indexChunk = chunk;
                hasIndex = true;
            }
        }
        return AviStatus::Loaded;
    }

    // A standard index chunk ('##ix', or an 'indx' of chunks) at `at`.
    AviStatus chunkIndex(std::int64_t at) {
        Chunk chunk;
        std::uint8_t header[kIndexHeaderSize];
        // A missing, short or unreadable index chunk adds nothing and is not an error, so parse
        // can fall back to another source of frames.
        if (!chunkAt(at, fileSize, chunk) || chunk.size < kIndexHeaderSize ||
            chunk.data() > fileSize - static_cast<std::int64_t>(kIndexHeaderSize) ||
            !read(chunk.data(), kIndexHeaderSize, header))
            return AviStatus::Loaded;  // nothing to take from it
        // Requires 8-byte entries, an index of chunks, and a chunk id of the chosen stream.
        if (readLe16(header) != 2 || header[3] != 1 || !isFrameId(readLe32(header + 8))) return AviStatus::Loaded;
        const std::uint64_t base = readLe64(header + 12);
        const std::int64_t room = endWithin(chunk, fileSize) - (chunk.data() + static_cast<std::int64_t>(kIndexHeaderSize));
        // The declared entry count is clamped to the entries that fit in the chunk's data within
        // the file.
        const std::int64_t count = std::min<std::int64_t>(readLe32(header + 4), std::max<std::int64_t>(room, 0) / 8);
        std::vector<std::uint8_t> block;
        for (std::int64_t first = 0; first < count; first += kBlockEntries) {
            const std::int64_t entries = std::min<std::int64_t>(kBlockEntries, count - first);
            block.resize(static_cast<std::size_t>(entries) * 8);
            if (!read(chunk.data() + static_cast<std::int64_t>(kIndexHeaderSize) + first * 8, block.size(), block.data()))
                return AviStatus::ReadError;
            for (std::int64_t i = 0; i < entries; ++i) {
                const std::uint8_t* entry = block.data() + i * 8;
                // A base past the end of the file puts the frame there too: it fails when read.
                const std::int64_t offset = base > static_cast<std::uint64_t>(fileSize)
                                                ? fileSize
                                                : static_cast<std::int64_t>(base) + readLe32(entry);
                // The top bit of the size field is a flag, not part of the size, so it is masked
                // off.
                const AviStatus status = addFrame(offset, readLe32(entry + 4) & 0x7FFFFFFFu);
                if (status != AviStatus::Loaded) return status;
            }
        }
        return AviStatus::Loaded;
    }

    // The OpenDML super index: the index chunks it lists, in order.
    AviStatus openDmlIndex() {
        std::uint8_t header[kIndexHeaderSize];
        if (superIndex.size < kIndexHeaderSize || !read(superIndex.data(), kIndexHeaderSize, header))
            return AviStatus::Loaded;
        // An 'indx' that is itself an index of chunks is parsed in place by chunkIndex.
        if (header[3] == 1) return chunkIndex(superIndex.at);  // the stream's only index, held in place
        // Otherwise only a super index of 16-byte entries pointing at index chunks is read.
        if (readLe16(header) != 4 || header[3] != 0) return AviStatus::Loaded;
        const std::int64_t room = endWithin(superIndex, fileSize) - (superIndex.data() + static_cast<std::int64_t>(kIndexHeaderSize));
        const std::int64_t count = std::min<std::int64_t>(readLe32(header + 4), std::max<std::int64_t>(room, 0) / 16);
        for (std::int64_t i = 0; i < count; ++i) {
            std::uint8_t entry[16];
            if (!read(superIndex.data() + static_cast<std::int64_t>(kIndexHeaderSize) + i * 16, 16, entry))
                return AviStatus::ReadError;
            const std::uint64_t at = readLe64(entry);
            // Entries pointing past the file are skipped; chunkIndex rejects chunks that do not
            // fit.
            if (at > static_cast<std::uint64_t>(fileSize)) continue;
            const AviStatus status = chunkIndex(static_cast<std::int64_t>(at));
            if (status != AviStatus::Loaded) return status;
        }
        return AviStatus::Loaded;
    }

    // The AVI 1.0 index. Its offsets count from the 'movi' list's type, or
    // in some files from the start of the file: the first frame's entry
    // tells which by where its chunk id is found.
    AviStatus oldIndex() {
        // The entry count comes from the bytes present within the file, not from any declared
        // total.
        const std::int64_t count = (endWithin(indexChunk, fileSize) - indexChunk.data()) / 16;
        std::vector<std::uint8_t> block;
        std::int64_t base = -1;
        for (std::int64_t first = 0; first < count; first += kBlockEntries) {
            const std::int64_t entries = std::min<std::int64_t>(kBlockEntries, count - first);
            block.resize(static_cast<std::size_t>(entries) * 16);
            if (!read(indexChunk.data() + first * 16, block.size(), block.data())) return AviStatus::ReadError;
            for (std::int64_t i = 0; i < entries; ++i) {
                const std::uint8_t* entry = block.data() + i * 16;
                const std::uint32_t id = readLe32(entry);
                // Entries of other streams and non-frame chunks are skipped.
                if (!isFrameId(id)) continue;
                const std::uint32_t offset = readLe32(entry + 8);
                // The base is chosen once, from the first frame entry: relative to the 'movi' type
                // if the stream's id is found there, else absolute if found at the raw offset,
                // else the 'movi' type (or 0 when there is none).
                if (base < 0) {
                    Chunk found;
                    if (moviType >= 0 && chunkAt(moviType + offset, fileSize, found) && found.id == id)
                        base = moviType;
                    else if (chunkAt(offset, fileSize, found) && found.id == id)
                        base = 0;
                    else
                        base = std::max<std::int64_t>(moviType, 0);
                }
                // Entry offsets point at the chunk header, so 8 is added for its data: with
                // moviType 2048 and offset 4 the frame data starts at 2060.
                const AviStatus status = addFrame(base + offset + 8, readLe32(entry + 12));
                if (status != AviStatus::Loaded) return status;
            }
        }
        return AviStatus::Loaded;
    }

    // No index: the frames are the video chunks of the 'movi' lists (and of
    // their 'rec ' lists), up to the last whole one.
    AviStatus walkMovies() {
        // Reversed so pop_back takes the first 'movi' list first.
        std::vector<Range> pending(movies.rbegin(), movies.rend());
        while (!pending.empty()) {
            Range range = pending.back();
            pending.pop_back();
            Chunk chunk;
            for (std::int64_t at = range.begin; chunkAt(at, range.end, chunk); at = chunk.next()) {
                // Stops this range at the first chunk whose data runs past it, so a cut-off last
                // frame is not added.
                if (chunk.data() + static_cast<std::int64_t>(chunk.size) > range.end) break;  // cut short
                if (chunk.id == code("LIST") && listType(chunk, range.end) == code("rec ")) {
                    // Frames inside come before the chunks after the list.
                    pending.push_back(Range{chunk.next(), range.end});
                    // Pushed after the remainder, so the list's contents are popped and walked
                    // before the chunks that follow it.
                    pending.push_back(Range{chunk.data() + 4, chunk.data() + chunk.size});
                    // The rest of this range continues from the pushed remainder.
                    break;
                }
                if (isFrameId(chunk.id)) {
                    const AviStatus status = addFrame(chunk.data(), chunk.size);
                    if (status != AviStatus::Loaded) return status;
                }
            }
        }
        return AviStatus::Loaded;
    }

    AviStatus parse() {
        // Clears any earlier result so nothing from a previous file remains.
        video = AviVideo{};
        video.fileSize = fileSize;
        std::uint8_t head[12];
        // A file under 12 bytes is not an AVI; a failed read of a longer one is a read error.
        if (fileSize < 12 || !read(0, 12, head)) return fileSize < 12 ? AviStatus::NotAvi : AviStatus::ReadError;
        if (!isAvi(head, sizeof head)) return AviStatus::NotAvi;
        // A capture that never finished may leave its size 0 or past the end.
        const std::uint32_t riffSize = readLe32(head + 4);
        // A RIFF size under 4 cannot even hold the type, so the list runs to the file's end; size
        // 1000 in a 5000-byte file gives riffEnd 1008.
        const std::int64_t riffEnd = riffSize < 4 ? fileSize : std::min<std::int64_t>(8 + std::int64_t{riffSize}, fileSize);
        AviStatus status = riffList(Range{12, riffEnd}, true);
        if (status != AviStatus::Loaded) return status;
        if (video.stream < 0) return AviStatus::NoVideo;
        // OpenDML files go on with RIFF 'AVIX' lists.
        Chunk chunk;
        // The next RIFF list starts at the padded even offset; the loop stops at the first chunk
        // that is not a RIFF 'AVIX'.
        for (std::int64_t at = riffEnd + (riffEnd & 1); chunkAt(at, fileSize, chunk); at = chunk.next()) {
            if (chunk.id != code("RIFF") || listType(chunk, fileSize) != code("AVIX")) break;
            status = riffList(Range{chunk.data() + 4, endWithin(chunk, fileSize)}, false);
            if (status != AviStatus::Loaded) return status;
        }
        // The OpenDML index is tried first, then 'idx1', then the walk; each fallback happens only
        // when the previous source gave no frames and no error, and video.index records which one
        // built the table.
        if (hasSuperIndex) {
            video.index = AviIndexKind::OpenDml;
            status = openDmlIndex();
            if (status != AviStatus::Loaded || !video.frames.empty()) return status;
        }
        if (hasIndex) {
            video.index = AviIndexKind::Old;
            status = oldIndex();
            if (status != AviStatus::Loaded || !video.frames.empty()) return status;
        }
        video.index = AviIndexKind::Walked;
        return walkMovies();
    }

    AviStatus run() {
        const AviStatus status = parse();
        // Set even when parsing fails, counting the frames added before the failure.
        video.frameTotal = video.frameCount();
        return status;
    }
};

void decodeRows(const AviVideo& video, const std::uint8_t* frame, Image& image) {
    for (int y = 0; y < video.height; ++y) {
        // Rows stored bottom first are read from the last file row upward.
        const int fileRow = video.topDown ? y : video.height - 1 - y;
        const std::uint8_t* in = frame + static_cast<std::int64_t>(fileRow) * video.rowBytes;
        std::uint8_t* out = image.pixel(0, y);
        for (int x = 0; x < video.width; ++x, out += 4) {
            if (video.bitsPerPixel == 8) {
                const std::uint8_t* colour = video.palette[in[x]];
                out[0] = colour[0];
                out[1] = colour[1];
                out[2] = colour[2];
            } else {
                // 3 or 4 bytes per pixel; the fourth byte of 32-bit pixels is ignored.
                const std::uint8_t* pixel = in + static_cast<std::ptrdiff_t>(x) * (video.bitsPerPixel / 8);
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
            }
            // Every output pixel is made opaque.
            out[3] = 255;
        }
    }
}

// A four-letter code as text, with '?' for bytes that are not printable.
std::string codeText(std::uint32_t value) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Bytes are taken low first, matching code(); bytes of 128 and above fail the printable
        // test whether char is signed or not.
        const char c = static_cast<char>(value >> (8 * i) & 0xFF);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

}  // namespace

bool isAvi(const std::uint8_t* head, std::size_t size) {
    // Checks "RIFF" at offset 0 and the form type "AVI " at offset 8.
    return size >= 12 && readLe32(head) == code("RIFF") && readLe32(head + 8) == code("AVI ");
}

AviStatus readAviHeader(ByteReader& file, AviVideo& video) {
    // Growing the frame table can throw; that is reported as OutOfMemory instead of escaping.
    try {
        return Parser(file, video).run();
    } catch (const std::bad_alloc&) {
        return AviStatus::OutOfMemory;
    }
}

void decodeAviFrame(const AviVideo& video, const std::uint8_t* frame, Image& image) {
    // Decodes into a fresh image and moves it in, so `image` is replaced only once decoding has
    // completed.
    Image decoded = makeImage(video.width, video.height, 0, 0);
    decodeRows(video, frame, decoded);
    image = std::move(decoded);
}

AviStatus readAviFrame(ByteReader& file, const AviVideo& video, int number, std::vector<std::uint8_t>& buffer,
                       Image& image) {
    // Frames are numbered from 1 to frameTotal.
    if (number < 1 || number > video.frameTotal) return AviStatus::FrameOutOfRange;
    const AviFrame& frame = video.frames[static_cast<std::size_t>(number - 1)];
    // A frame chunk shorter than one decoded frame is refused; longer ones are read only up to
    // frameBytes.
    if (frame.size < video.frameBytes) return AviStatus::FrameTooShort;
    // Written as a subtraction so the test needs no sum of offset and frameBytes.
    if (frame.offset > static_cast<std::int64_t>(file.size()) - video.frameBytes) return AviStatus::FramePastEnd;
    try {
        // The caller's buffer is reused across calls and resized to one frame.
        buffer.resize(static_cast<std::size_t>(video.frameBytes));
    } catch (const std::bad_alloc&) {
        return AviStatus::OutOfMemory;
    }
    if (file.readAt(static_cast<std::uint64_t>(frame.offset), buffer.size(), buffer.data()) != FileRead::Ok)
        return AviStatus::ReadError;
    try {
        decodeAviFrame(video, buffer.data(), image);
    } catch (const std::bad_alloc&) {
        return AviStatus::OutOfMemory;
    }
    return AviStatus::Loaded;
}

// Messages are in French and name the file by its path; Loaded gives an empty string.
std::string aviFailureMessage(AviStatus status, const std::string& path, int number, const AviVideo& video) {
    const char* name = path.c_str();
    switch (status) {
    case AviStatus::Loaded:
        return "";
    case AviStatus::CannotOpen:
        return formatText("Erreur : impossible d'ouvrir l'image %s\n", name);
    case AviStatus::NotAFile:
        return formatText("Erreur : %s n'est pas un fichier ordinaire\n", name);
    case AviStatus::ReadError:
        return formatText("Erreur : lecture impossible du fichier %s\n", name);
    case AviStatus::NotAvi:
        return formatText("Erreur : %s n'est pas un fichier AVI (il ne commence pas par RIFF ... AVI)\n", name);
    case AviStatus::NoVideo:
        return formatText("Erreur : le fichier AVI %s n'a pas de flux vid\x8Eo d\x8E" "crit en entier\n", name);
    case AviStatus::Compressed:
        return formatText("Erreur : vid\x8Eo AVI compress\x8E" "e (codec %s) : seules les vid\x8Eos non compress\x8E"
                      "es sont lues (8 bits gris ou Y800, 24 et 32 bits)\n",
                      codeText(video.compression).c_str());
    case AviStatus::BadDepth:
        return formatText("Erreur : vid\x8Eo AVI de %i bits par pixel non lue (8, 24 et 32 accept\x8Es)\n",
                      video.bitsPerPixel);
    case AviStatus::BadSize:
        return formatText("Erreur : dimensions d'image AVI non support\x8E" "es (%i x %i ; de 1 \x88 %i pixels)\n",
                      video.width, video.height, kAviMaxSide);
    case AviStatus::TooManyFrames:
        return formatText("Erreur : le fichier AVI %s indexe plus de %lld images\n", name,
                      static_cast<long long>(kAviMaxFrames));
    case AviStatus::FrameOutOfRange:
        // A file with no frames at all gets its own message instead of an empty range.
        if (video.frameTotal == 0) return formatText("Erreur : le fichier %s ne contient aucune image\n", name);
        return formatText("Erreur : pas d'image %i dans le fichier %s (images 1 \x88 %lld)\n", number, name,
                      static_cast<long long>(video.frameTotal));
    case AviStatus::FrameTooShort:
        return formatText("Erreur : image %i du fichier %s incompl\x8Ete ou vide (moins de %lld octets)\n", number, name,
                      static_cast<long long>(video.frameBytes));
    case AviStatus::FramePastEnd:
        return formatText("Erreur : l'image %i du fichier %s d\x8E" "passe la fin du fichier (fichier tronqu\x8E)\n",
                      number, name);
    case AviStatus::OutOfMemory:
        return "Erreur : pas assez de memoire \n";
    }
    return "";
}

}  // namespace qv
