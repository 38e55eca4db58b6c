/*
 * Checks the AVI reader against files made by the AVI writer. Each set of pictures is encoded
 * under a layout, written to disk, read back through the header and then one frame, and compared
 * with what that layout should yield. The cases cover pixel kinds, row orders and indexes, a file
 * over 4 GB served piece by piece, malformed files with their status and console message, and a
 * frame reader that must notice its file being replaced. readFrame is the shared path: the header
 * is read first, and the frame only when the header loaded.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "app/frame_source.h"
#include "image/file_output.h"
#include "support/test_support.h"
#include "video/avi_reader.h"
#include "video/avi_writer.h"

namespace qv {
namespace {

// The fixed seed makes every call with the same arguments return the same pictures; coverage is
// always 255, since mixedCoverage is left off.
std::vector<Image> pictures(int count, int width, int height) {
    std::mt19937 random(7);
    std::vector<Image> frames;
    for (int n = 0; n < count; ++n) frames.push_back(test::randomImage(width, height, random));
    return frames;
}

std::vector<ImageView> viewsOf(const std::vector<Image>& frames) {
    std::vector<ImageView> views;
    for (const Image& frame : frames) views.push_back(frame.view());
    return views;
}

// What the reader should give for `picture` written as `layout` says.
Image expected(const AviLayout& layout, const Image& picture) {
    Image out = copyImage(picture.view());
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        std::uint8_t* p = &out.pixels[i];
        // Grey and palette layouts keep one byte per pixel, the rounded mean (p0 + p1 + p2 + 1) /
        // 3, so (10, 20, 31) gives 62 / 3 = 20. When a palette is given, channel c is then byte c
        // of the entry at that index; otherwise the mean is repeated in all three channels.
        if (layout.pixels == AviPixels::Grey8 || layout.pixels == AviPixels::Palette8) {
            const auto mean = static_cast<std::uint8_t>((p[0] + p[1] + p[2] + 1) / 3);
            for (int c = 0; c < 3; ++c)
                p[c] = layout.palette.empty() ? mean : layout.palette[mean][static_cast<std::size_t>(c)];
        }
        // Every kind reads back fully opaque, whatever coverage the picture had.
        p[3] = 255;
    }
    return out;
}

AviLayout layoutOf(AviPixels pixels, AviIndexKind index, bool topDown = false, bool absoluteOffsets = false,
                   bool audioFirst = false, std::int64_t gapBytes = 0,
                   std::vector<std::array<std::uint8_t, 4>> palette = {}) {
    AviLayout layout;
    layout.pixels = pixels;
    layout.index = index;
    layout.topDown = topDown;
    layout.absoluteOffsets = absoluteOffsets;
    layout.audioFirst = audioFirst;
    layout.gapBytes = gapBytes;
    layout.palette = std::move(palette);
    return layout;
}

struct Read {
    AviStatus status;
    Image image;
    AviVideo video;
};
Read readFrame(const std::string& path, int number) {
    // Read{} value-initialises the status. The frame is read only when the header loaded, so the
    // status holds the first failure, and a failed open is reported without stopping the test.
    Read read{};
    std::vector<std::uint8_t> buffer;
    ByteReader file;
    EXPECT_EQ(file.open(path), FileRead::Ok);
    read.status = readAviHeader(file, read.video);
    if (read.status == AviStatus::Loaded) read.status = readAviFrame(file, read.video, number, buffer, read.image);
    return read;
}

// Every pixel kind, row order and index gives the pictures back, frame by
// frame, from a file on disk; the width is odd so rows are padded.
TEST(AviReader, EveryLayoutGivesItsFramesBack) {
    // Entry i is (255 - i, i, i / 2, 0); the first byte differs for every index, so a wrong index
    // shows in the pixels, and the three channels differ from one another, so a wrong channel
    // order shows too.
    std::vector<std::array<std::uint8_t, 4>> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(i / 2), 0};
    struct Case {
        const char* name;
        AviLayout layout;
    };
    const Case cases[] = {
        {"24-bit, idx1", layoutOf(AviPixels::Bgr24, AviIndexKind::Old)},
        {"32-bit from the top, idx1", layoutOf(AviPixels::Bgrx32, AviIndexKind::Old, true)},
        {"Y800, OpenDML", layoutOf(AviPixels::Grey8, AviIndexKind::OpenDml)},
        {"palette, no index", layoutOf(AviPixels::Palette8, AviIndexKind::Walked, false, false, false, 0, palette)},
        {"24-bit after audio, idx1 from the file's start", layoutOf(AviPixels::Bgr24, AviIndexKind::Old, false, true, true)},
        {"24-bit after audio, OpenDML in AVIX", layoutOf(AviPixels::Bgr24, AviIndexKind::OpenDml, false, false, true, 64)},
    };
    const std::vector<Image> frames = pictures(3, 7, 5);
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("v.avi");
        ASSERT_TRUE(writeWholeFile(path, encodeAvi(c.layout, viewsOf(frames))));
        // Frames are read out of order, each through a fresh open, so no frame relies on the one
        // read before; numbering starts at 1.
        for (int n : {2, 1, 3}) {
            SCOPED_TRACE(n);
            const Read read = readFrame(path, n);
            ASSERT_EQ(read.status, AviStatus::Loaded);
            EXPECT_EQ(read.video.frameTotal, 3);
            EXPECT_EQ(read.video.index, c.layout.index);
            const Image want = expected(c.layout, frames[static_cast<std::size_t>(n - 1)]);
            ASSERT_EQ(read.image.width, 7);
            ASSERT_EQ(read.image.height, 5);
            EXPECT_EQ(read.image.pixels, want.pixels);
        }
        // One past the last frame is refused with its own status rather than read.
        EXPECT_EQ(readFrame(path, 4).status, AviStatus::FrameOutOfRange);
    }
}

// OpenDML files reach past 4 GB: the parser, apart from the file, finds
// frames at 64-bit offsets in a file of 5 GB of which only the pieces exist.
TEST(AviReader, OpenDmlFramesPastFourGigabytesAreFound) {
    const std::vector<Image> frames = pictures(2, 6, 4);
    // The gap of 5 << 30 bytes, 5 GiB, puts the frames beyond any offset that 32 bits can hold.
    const AviLayout layout = layoutOf(AviPixels::Bgr24, AviIndexKind::OpenDml, false, false, false, std::int64_t{5} << 30);
    // layoutAvi describes the file as its total size and the pieces that hold bytes, so the filler
    // is never allocated.
    const AviFileLayout file = layoutAvi(layout, viewsOf(frames));
    ASSERT_GT(file.size, std::int64_t{5} << 30);
    int reads = 0;
    // Serves a read from the pieces: out is zeroed and each piece's overlap with [offset, offset +
    // size) is copied in. A read of 50 bytes at 100 that meets a 10-byte piece at 120 gets from =
    // 120 and to = 130, copied to out + 20. A read past the end fails.
    const auto read = [&](std::uint64_t at, std::size_t size, std::uint8_t* out) {
        ++reads;
        const auto offset = static_cast<std::int64_t>(at);
        if (offset + static_cast<std::int64_t>(size) > file.size) return false;
        std::memset(out, 0, size);
        for (const AviPiece& piece : file.pieces) {
            const std::int64_t from = std::max(offset, piece.offset);
            const std::int64_t to = std::min<std::int64_t>(offset + static_cast<std::int64_t>(size),
                                                           piece.offset + static_cast<std::int64_t>(piece.bytes.size()));
            if (from < to) std::memcpy(out + (from - offset), piece.bytes.data() + (from - piece.offset), static_cast<std::size_t>(to - from));
        }
        return true;
    };
    ByteReader pieces;
    // The ByteReader reads through the lambda instead of a file, so the count of calls shows how
    // much the parser asked for.
    pieces.openPieces(read, static_cast<std::uint64_t>(file.size));
    AviVideo video;
    ASSERT_EQ(readAviHeader(pieces, video), AviStatus::Loaded);
    EXPECT_LT(reads, 100);  // headers and indexes, never the filler
    ASSERT_EQ(video.frameCount(), 2);
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_GT(video.frames[n].offset, std::int64_t{5} << 30);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(video.frameBytes));
        // The frame bytes are fetched with the same lambda and decoded apart from the reader, so
        // only the parsing went through the ByteReader.
        ASSERT_TRUE(read(static_cast<std::uint64_t>(video.frames[n].offset), bytes.size(), bytes.data()));
        Image image;
        decodeAviFrame(video, bytes.data(), image);
        EXPECT_EQ(image.pixels, expected(layout, frames[n]).pixels);
    }
}

TEST(AviReader, MalformedFilesEachGetTheirMessageAndSkipTheJob) {
    const std::vector<Image> frames = pictures(2, 4, 3);
    const std::vector<std::uint8_t> good = encodeAvi(AviLayout{}, viewsOf(frames));
    // Offset of the first occurrence of a four-byte code in the good file; a code that is absent
    // gives good.size().
    auto find = [&](const char* code) {
        return static_cast<std::size_t>(std::search(good.begin(), good.end(), code, code + 4) - good.begin());
    };
    // A copy of the good file with a 32-bit little-endian value written at byte `at`.
    auto with = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> file = good;
        for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return file;
    };
    // strf + 8 skips the chunk's code and size to the bitmap header, where the width is at +4, the
    // bit count at +14 and the compression at +16; writing four bytes at +14 also zeroes the two
    // bytes after the bit count. idx1 + 8 is the first 16-byte index entry, whose offset is at +8
    // and size at +12.
    const std::size_t format = find("strf") + 8, index = find("idx1") + 8, movie = find("movi");
    std::vector<std::uint8_t> noVideo = good;
    // Renaming the first vids code to auds leaves the file without a video stream.
    std::memcpy(&noVideo[find("vids")], "auds", 4);
    // Cut in the middle of the second frame: no index left, one whole frame.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(movie + 4 + 2 * 8 + 12 + 20));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        int frame;
        AviStatus status;
        const char* message;
    };
    // Each case changes one thing in the good file. The wave case replaces the four bytes at
    // offset 8, the dropped frame sets the second index entry's size to 0, and the frame past the
    // end moves the first entry's offset far beyond the file. The cut file has lost its index yet
    // still lists one frame.
    const Case cases[] = {
        {"empty", {}, 1, AviStatus::NotAvi, "Erreur : V.avi n'est pas un fichier AVI (il ne commence pas par RIFF ... AVI)\n"},
        {"wave", with(8, 0x45564157u), 1, AviStatus::NotAvi,
         "Erreur : V.avi n'est pas un fichier AVI (il ne commence pas par RIFF ... AVI)\n"},
        {"no video stream", noVideo, 1, AviStatus::NoVideo,
         "Erreur : le fichier AVI V.avi n'a pas de flux vid\x8Eo d\x8E" "crit en entier\n"},
        {"motion JPEG", with(format + 16, 0x47504A4Du), 1, AviStatus::Compressed,
         "Erreur : vid\x8Eo AVI compress\x8E" "e (codec MJPG) : seules les vid\x8Eos non compress\x8E"
         "es sont lues (8 bits gris ou Y800, 24 et 32 bits)\n"},
        {"16 bits", with(format + 14, 16 | (0u << 16)), 1, AviStatus::BadDepth,
         "Erreur : vid\x8Eo AVI de 16 bits par pixel non lue (8, 24 et 32 accept\x8Es)\n"},
        {"width 0", with(format + 4, 0), 1, AviStatus::BadSize,
         "Erreur : dimensions d'image AVI non support\x8E" "es (0 x 3 ; de 1 \x88 32767 pixels)\n"},
        {"frame 3 of 2", good, 3, AviStatus::FrameOutOfRange,
         "Erreur : pas d'image 3 dans le fichier V.avi (images 1 \x88 2)\n"},
        {"dropped frame", with(index + 16 + 12, 0), 2, AviStatus::FrameTooShort,
         "Erreur : image 2 du fichier V.avi incompl\x8Ete ou vide (moins de 36 octets)\n"},
        {"frame past the end", with(index + 8, 0x7FFFFFF0u), 1, AviStatus::FramePastEnd,
         "Erreur : l'image 1 du fichier V.avi d\x8E" "passe la fin du fichier (fichier tronqu\x8E)\n"},
        {"cut short, second frame", cut, 2, AviStatus::FrameOutOfRange,
         "Erreur : pas d'image 2 dans le fichier V.avi (images 1 \x88 1)\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("V.avi");
        ASSERT_TRUE(writeWholeFile(path, c.file));
        const Read read = readFrame(path, c.frame);
        ASSERT_EQ(read.status, c.status);
        EXPECT_TRUE(read.image.pixels.empty());
        // The message is checked twice: from aviFailureMessage with the short name, then as
        // loadPicture prints it with the full path after its loading line. For every case
        // loadPicture returns 1 and the quiet reader returns false.
        EXPECT_EQ(aviFailureMessage(c.status, "V.avi", c.frame, read.video), c.message);
        test::CapturedConsole captured;
        Image image;
        ASSERT_EQ(loadPicture(captured.console, image, path, c.frame, nullptr, VideoKind::Avi), 1);
        EXPECT_EQ(captured.text(), "Chargement du fichier " + path + ", image " + std::to_string(c.frame) + "\n" +
                                       aviFailureMessage(c.status, path, c.frame, read.video));
        EXPECT_FALSE(readPictureQuietly(path, c.frame, image, VideoKind::Avi));
    }
    // A pipe is refused at once, never waited on.
    const std::string pipe = dir.file("pipe.avi");
    // Opening a FIFO for reading blocks until a writer appears, so this call returning at all
    // shows the pipe is refused without waiting.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    test::CapturedConsole captured;
    Image image;
    ASSERT_EQ(loadPicture(captured.console, image, pipe, 1, nullptr, VideoKind::Avi), 1);
    EXPECT_EQ(captured.text(), "Chargement du fichier " + pipe + ", image 1\nErreur : " + pipe +
                                   " n'est pas un fichier ordinaire\n");
    // The capture cut short still gives its whole first frame.
    ASSERT_TRUE(writeWholeFile(dir.file("V.avi"), cut));
    const Read first = readFrame(dir.file("V.avi"), 1);
    ASSERT_EQ(first.status, AviStatus::Loaded);
    // With its index cut off, the reader walks the chunks and still gets the whole first frame.
    EXPECT_EQ(first.video.index, AviIndexKind::Walked);
    EXPECT_EQ(first.image.pixels, expected(AviLayout{}, frames[0]).pixels);
}

// The structure a frame reader keeps from one frame to the next is dropped
// when the file changes under the same name.
TEST(AviReader, ANewFileUnderTheSameNameIsReadAfresh) {
    test::TempDir dir;
    const std::string path = dir.file("v.avi");
    const std::vector<Image> three = pictures(3, 4, 3);
    ASSERT_TRUE(writeWholeFile(path, encodeAvi(AviLayout{}, viewsOf(three))));
    FrameReader reader;
    Image image;
    // The first load leaves the reader holding the structure of a 4 x 3 file of three frames.
    ASSERT_EQ(reader.load(path, FrameFormat::Avi, 3, image, nullptr, true), FrameLoad::Loaded);
    EXPECT_EQ(image.pixels, expected(AviLayout{}, three[2]).pixels);
    const std::vector<Image> other = pictures(2, 5, 2);
    AviLayout grey;
    grey.pixels = AviPixels::Grey8;
    // The same name now holds a 5 x 2 grey file of two frames, which reads right only if the kept
    // structure is dropped.
    ASSERT_TRUE(writeWholeFile(path, encodeAvi(grey, viewsOf(other))));
    ASSERT_EQ(reader.load(path, FrameFormat::Avi, 2, image, nullptr, true), FrameLoad::Loaded);
    EXPECT_EQ(image.pixels, expected(grey, other[1]).pixels);
    // Frame 3 existed only in the old file, so its refusal shows the old index was not reused; the
    // message gives the new count of 2.
    EXPECT_EQ(reader.load(path, FrameFormat::Avi, 3, image, nullptr, true), FrameLoad::Refused);
    EXPECT_EQ(reader.file().failureMessage("v.avi", 3), "Erreur : pas d'image 3 dans le fichier v.avi (images 1 \x88 2)\n");
}

}  // namespace
}  // namespace qv
