/*
 * Builds uncompressed AVI files from a list of pictures, in several layouts: an 'idx1' index with
 * relative or absolute offsets, an OpenDML super index pointing at one chunk index, no index at
 * all, an audio stream ahead of the video, and frames placed after a gap of filler lists. Bytes
 * appends little-endian fields and fills in each chunk's size when the chunk ends. layoutAvi
 * writes the headers, the 'movi' list and the index, then patches the super index entry once the
 * final position of the frames is known. It returns pieces at offsets with zeros between them, so
 * a huge gap need not be held in memory; encodeAvi flattens the pieces into one buffer.
 */
#include "video/avi_writer.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Largest JUNK size in one filler list. With the 24 bytes of list headers added for the RIFF size
// it still fits 32 bits (0x7FFFFFF0 + 24 = 0x80000008), and it is even, so no pad byte follows.
constexpr std::uint32_t kMaxFiller = 0x7FFFFFF0u;  // filler bytes in one RIFF 'AVIX' list

// Bytes put one after another, with chunk sizes filled in when a chunk ends.
struct Bytes {
    // Only appended to at the end or overwritten in place, so the offsets returned by begin() stay
    // valid.
    std::vector<std::uint8_t> data;

    void u8(std::uint8_t value) { data.push_back(value); }
    // Fields are little-endian, low byte first: u32(40) gives 28 00 00 00.
    void u16(std::uint32_t value) {
        for (int i = 0; i < 2; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    // Copies exactly four characters, so `code` must hold at least four.
    void text(const char* code) { data.insert(data.end(), code, code + 4); }
    void zeros(std::size_t count) { data.insert(data.end(), count, 0); }
    // Overwrites a field already appended, for sizes and offsets known only later; at + 3 must lie
    // inside data.
    void put32At(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void put64At(std::size_t at, std::uint64_t value) {
        put32At(at, static_cast<std::uint32_t>(value));
        put32At(at + 4, static_cast<std::uint32_t>(value >> 32));
    }
    // A chunk (or a list with `type`) begun: returns where its size goes.
    std::size_t begin(const char* id, const char* type = nullptr) {
        text(id);
        const std::size_t at = data.size();
        u32(0);
        if (type) text(type);
        return at;
    }
    void end(std::size_t sizeAt) {
        // The size counts everything after the size field, the list type included: a LIST 'movi'
        // ended at once has size 4.
        const std::size_t size = data.size() - (sizeAt + 4);
        put32At(sizeAt, static_cast<std::uint32_t>(size));
        // An odd chunk gets one zero pad byte that its size leaves out: a 3-byte chunk takes 8 + 3
        // + 1 bytes.
        if (size & 1) u8(0);
    }
};

// Rounds to nearest; a third is never a half. 1, 2, 2 gives (5 + 1) / 3 = 2, and 1, 1, 2 gives (4
// + 1) / 3 = 1.
std::uint8_t mean(const std::uint8_t* pixel) {
    return static_cast<std::uint8_t>((pixel[0] + pixel[1] + pixel[2] + 1) / 3);
}

int bitsOf(AviPixels pixels) {
    switch (pixels) {
    case AviPixels::Bgr24: return 24;
    case AviPixels::Bgrx32: return 32;
    default: return 8;
    }
}

// Grey rows are unpadded. Other rows round width x bits up to a multiple of 32 bits: width 5 at 24
// bits gives (120 + 31) / 32 * 4 = 16 bytes, one of them padding.
std::int64_t rowBytesOf(AviPixels pixels, int width) {
    if (pixels == AviPixels::Grey8) return width;
    return (static_cast<std::int64_t>(width) * bitsOf(pixels) + 31) / 32 * 4;
}

// The stream's frame chunk id: two digits, then "db".
std::string frameId(int stream) { return {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), 'd', 'b'}; }

}  // namespace

std::vector<std::uint8_t> encodeAviFrame(AviPixels pixels, bool topDown, ImageView picture) {
    const std::int64_t rowBytes = rowBytesOf(pixels, picture.width);
    // Zero-filled, so row padding and the fourth byte of 32-bit pixels start at zero.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(rowBytes * picture.height), 0);
    // Grey is always stored from the top. The other depths store rows from the bottom unless
    // topDown, so picture row 0 lands in the last file row.
    const bool fromTop = pixels == AviPixels::Grey8 || topDown;
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = frame.data() + (fromTop ? y : picture.height - 1 - y) * rowBytes;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = picture.pixel(x, y);
            switch (pixels) {
            case AviPixels::Grey8:
            // Palette8 stores the same mean, used as a palette index, so the default grey ramp
            // reproduces the grey.
            case AviPixels::Palette8: row[x] = mean(pixel); break;
            case AviPixels::Bgr24: std::memcpy(row + 3 * x, pixel, 3); break;
            case AviPixels::Bgrx32:
                std::memcpy(row + 4 * x, pixel, 3);
                row[4 * x + 3] = 0;
                break;
            }
        }
    }
    return frame;
}

AviFileLayout layoutAvi(const AviLayout& layout, const std::vector<ImageView>& frames) {
    // An empty list still gets a 1 x 1 format. The headers and every index entry use the first
    // frame's size.
    const int width = frames.empty() ? 1 : frames.front().width;
    const int height = frames.empty() ? 1 : frames.front().height;
    // With audio first, video becomes stream 1, so its chunks are '01db' and its chunk index is
    // 'ix01'.
    const int videoStream = layout.audioFirst ? 1 : 0;
    const std::string videoId = frameId(videoStream);
    const std::string indexId = std::string("ix") + videoId.substr(0, 2);
    const bool openDml = layout.index == AviIndexKind::OpenDml;
    const bool separateFrames = openDml && layout.gapBytes > 0;  // the frames in a RIFF 'AVIX' after the gap
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(rowBytesOf(layout.pixels, width) * height);

    Bytes file;
    const std::size_t riff = file.begin("RIFF", "AVI ");
    const std::size_t headers = file.begin("LIST", "hdrl");
    const std::size_t mainHeader = file.begin("avih");
    // 40000 µs gives 25 frames a second. Together with the zeros, counts, buffer size, width,
    // height and 16 reserved bytes, the main header comes to 56 bytes.
    file.u32(40000);  // microseconds a frame
    file.zeros(12);
    file.u32(static_cast<std::uint32_t>(frames.size()));
    file.u32(0);
    file.u32(layout.audioFirst ? 2 : 1);
    file.u32(frameBytes);
    file.u32(static_cast<std::uint32_t>(width));
    file.u32(static_cast<std::uint32_t>(height));
    file.zeros(16);
    file.end(mainHeader);
    if (layout.audioFirst) {
        const std::size_t list = file.begin("LIST", "strl");
        const std::size_t header = file.begin("strh");
        file.text("auds");
        file.zeros(52);
        file.end(header);
        const std::size_t format = file.begin("strf");
        file.u16(1);   // PCM
        file.u16(1);   // channels
        // 8000 samples and 8000 bytes a second, 1-byte blocks, 8 bits a sample and no extra bytes:
        // an 18-byte format.
        file.u32(8000);
        file.u32(8000);
        file.u16(1);
        file.u16(8);
        file.u16(0);
        file.end(format);
        file.end(list);
    }
    const std::size_t streamList = file.begin("LIST", "strl");
    const std::size_t streamHeader = file.begin("strh");
    file.text("vids");
    // The handler is 'Y800' for grey and 'DIB ' otherwise. With 24 zeros, the length in frames and
    // 20 more zeros, the header is 56 bytes.
    file.text(layout.pixels == AviPixels::Grey8 ? "Y800" : "DIB ");
    file.zeros(24);
    file.u32(static_cast<std::uint32_t>(frames.size()));
    file.zeros(20);
    file.end(streamHeader);
    const std::size_t streamFormat = file.begin("strf");
    file.u32(40);
    file.u32(static_cast<std::uint32_t>(width));
    // Only plain bitmaps take a negative height for top-down rows; grey keeps a positive height,
    // since its rows are from the top anyway.
    file.u32(static_cast<std::uint32_t>(layout.topDown && layout.pixels != AviPixels::Grey8 ? -height : height));
    file.u16(1);
    file.u16(static_cast<std::uint32_t>(bitsOf(layout.pixels)));
    // After the compression come the image size, two zero resolution fields, the colours used (256
    // with a palette) and the colours important.
    if (layout.pixels == AviPixels::Grey8) file.text("Y800"); else file.u32(0);
    file.u32(frameBytes);
    file.zeros(8);
    const bool palette = layout.pixels == AviPixels::Palette8;
    file.u32(palette ? 256 : 0);
    file.u32(0);
    // Always 256 entries: the given ones first, then a grey ramp (i, i, i, 0) for the rest, so an
    // empty palette gives plain grey.
    if (palette)
        for (int i = 0; i < 256; ++i) {
            if (static_cast<std::size_t>(i) < layout.palette.size())
                for (std::uint8_t b : layout.palette[static_cast<std::size_t>(i)]) file.u8(b);
            else
                for (int c = 0; c < 4; ++c) file.u8(static_cast<std::uint8_t>(c < 3 ? i : 0));
        }
    file.end(streamFormat);
    std::size_t superEntry = 0;
    if (openDml) {
        const std::size_t super = file.begin("indx");
        // 4 longs an entry, 1 entry in use, the video chunk id, then 12 reserved bytes.
        file.u16(4);
        file.u8(0);
        file.u8(0);  // an index of indexes
        file.u32(1);
        file.text(videoId.c_str());
        file.zeros(12);
        // The one 16-byte entry, filled last: its 64-bit offset at +0, the chunk index's size at
        // +8 and its frame count at +12.
        superEntry = file.data.size();
        file.zeros(16);
        file.end(super);
    }
    file.end(streamList);
    file.end(headers);

    // The frames, each after its audio chunk when there is one; the offsets
    // are those of the frames' bytes within `movie`.
    struct Placed {
        std::size_t chunk;
        std::size_t data;
    };
    // Appends every frame, each after a 4-byte '00wb' chunk when audio comes first. Records each
    // chunk's start and its bytes' start (8 later), relative to the start of `movie`.
    auto writeMovie = [&](Bytes& movie, std::vector<Placed>& placed) {
        for (const ImageView& picture : frames) {
            if (layout.audioFirst) {
                const std::size_t audio = movie.begin("00wb");
                movie.u32(0x80808080u);
                movie.end(audio);
            }
            const std::size_t chunk = movie.data.size();
            const std::size_t size = movie.begin(videoId.c_str());
            const std::vector<std::uint8_t> bytes = encodeAviFrame(layout.pixels, layout.topDown, picture);
            movie.data.insert(movie.data.end(), bytes.begin(), bytes.end());
            movie.end(size);
            placed.push_back(Placed{chunk, chunk + 8});
        }
    };
    // Appends an 'ix##' chunk with base `movieAt`, where each entry's 32-bit offset is p.data, so
    // p.data must be relative to that base. Returns where the chunk starts in `movie`. Its id,
    // size and header take 32 bytes.
    auto writeChunkIndex = [&](Bytes& movie, const std::vector<Placed>& placed, std::int64_t movieAt) {
        const std::size_t at = movie.data.size();
        const std::size_t index = movie.begin(indexId.c_str());
        movie.u16(2);
        movie.u8(0);
        movie.u8(1);  // an index of chunks
        movie.u32(static_cast<std::uint32_t>(placed.size()));
        movie.text(videoId.c_str());
        movie.u64(static_cast<std::uint64_t>(movieAt));
        movie.u32(0);
        for (const Placed& p : placed) {
            movie.u32(static_cast<std::uint32_t>(p.data));
            movie.u32(frameBytes);
        }
        movie.end(index);
        return at;
    };

    AviFileLayout result;
    std::vector<Placed> placed;
    // Points at the 'movi' type, four bytes past the size field. Relative 'idx1' offsets count
    // from here, so the first chunk after it is at 4.
    const std::size_t movie = file.begin("LIST", "movi");
    const std::size_t movieType = movie + 4;
    std::size_t chunkIndexAt = 0;
    // Without a gap the frames go in this first list. They are built apart and shifted by
    // movieStart so the placed offsets become absolute, as both the base-0 chunk index and 'idx1'
    // need.
    if (!separateFrames) {
        Bytes frameBytesList;
        writeMovie(frameBytesList, placed);
        const std::size_t movieStart = file.data.size();
        file.data.insert(file.data.end(), frameBytesList.data.begin(), frameBytesList.data.end());
        for (Placed& p : placed) {
            p.chunk += movieStart;
            p.data += movieStart;
        }
        if (openDml) {
            Bytes index;
            // Absolute: the file's length before the append plus the chunk's place in `index`,
            // which is 0.
            chunkIndexAt = file.data.size() + writeChunkIndex(index, placed, 0);
            file.data.insert(file.data.end(), index.data.begin(), index.data.end());
        }
    }
    // With separate frames this list stays empty and `placed` is still empty.
    file.end(movie);
    // Only the Old kind gets 'idx1'; Walked gets neither index.
    if (layout.index == AviIndexKind::Old) {
        const std::size_t index = file.begin("idx1");
        for (const Placed& p : placed) {
            file.text(videoId.c_str());
            file.u32(0x10);  // a key frame
            // For example, a chunk right after 'movi' is at 4 when relative.
            file.u32(static_cast<std::uint32_t>(layout.absoluteOffsets ? p.chunk : p.chunk - movieType));
            file.u32(frameBytes);
        }
        file.end(index);
    }
    file.end(riff);
    // This piece gets its bytes only at the end, after the super index entry is patched.
    result.pieces.push_back(AviPiece{0, {}});

    // The absolute offset where the next piece begins; at the end it is the file's size.
    std::int64_t at = static_cast<std::int64_t>(file.data.size());
    if (separateFrames) {
        // Filler lists of RIFF 'AVIX' { LIST 'movi' { JUNK } }, then the frames.
        for (std::int64_t left = layout.gapBytes; left > 0;) {
            // Capped and made even. Only the 32-byte head is stored; the filler is the zeros
            // between pieces. Subtracting at least 2 ends the loop when 1 byte is left: gapBytes 5
            // gives a 4-byte filler, then a 0-byte one, 36 + 32 bytes.
            const std::uint32_t filler = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kMaxFiller)) & ~1u;
            Bytes head;
            head.text("RIFF");
            // 'AVIX', the 12-byte LIST head, and 'JUNK' with its size make filler + 24.
            head.u32(filler + 24);
            head.text("AVIX");
            head.text("LIST");
            head.u32(filler + 12);
            head.text("movi");
            head.text("JUNK");
            head.u32(filler);
            result.pieces.push_back(AviPiece{at, head.data});
            at += 32 + static_cast<std::int64_t>(filler);
            left -= std::max<std::uint32_t>(filler, 2);
        }
        // The frames go in a last RIFF 'AVIX' indexed from `at`. The first frame's bytes lie 24 +
        // 8 past the base, or 24 + 12 + 8 with audio.
        Bytes tail;
        const std::size_t extension = tail.begin("RIFF", "AVIX");
        const std::size_t list = tail.begin("LIST", "movi");
        writeMovie(tail, placed);
        const std::size_t index = writeChunkIndex(tail, placed, at);
        tail.end(list);
        tail.end(extension);
        // The chunk index's absolute offset: the tail's start plus the index's place in the tail.
        file.put64At(superEntry, static_cast<std::uint64_t>(at + static_cast<std::int64_t>(index)));
        result.pieces.push_back(AviPiece{at, tail.data});
        at += static_cast<std::int64_t>(tail.data.size());
    } else if (openDml) {
        // The chunk index lies in the first 'movi' list, at chunkIndexAt.
        file.put64At(superEntry, chunkIndexAt);
    }
    // The size counts the whole 'ix##' chunk, 32 bytes plus 8 a frame: 3 frames give 56.
    if (openDml) file.put32At(superEntry + 8, 32 + 8 * static_cast<std::uint32_t>(frames.size()));
    if (openDml) file.put32At(superEntry + 12, static_cast<std::uint32_t>(frames.size()));
    result.pieces.front().bytes = std::move(file.data);
    result.size = at;
    return result;
}

std::vector<std::uint8_t> encodeAvi(const AviLayout& layout, const std::vector<ImageView>& frames) {
    const AviFileLayout pieces = layoutAvi(layout, frames);
    // Zero-filled to the full size, which supplies the filler bytes; the whole file must then fit
    // in memory.
    std::vector<std::uint8_t> file(static_cast<std::size_t>(pieces.size), 0);
    for (const AviPiece& piece : pieces.pieces)
        std::copy(piece.bytes.begin(), piece.bytes.end(), file.begin() + piece.offset);
    return file;
}

}  // namespace qv
