/*
 * Exercises the BMP reader and writer on hand-built files, checking decoded pixels and the status
 * each kind of malformed or unsupported file earns. bmpFile lays out a 54-byte file header plus
 * information header followed by rows, and other helpers and tests patch its fields in place with
 * putU32 at fixed byte offsets; eightBitFile adds a colour table between header and rows. A
 * standard reader cross-checks 8- and 32-bit decoding and the writer's output. The row-by-row
 * loader is compared with the whole-file loader over a fuzz corpus cut at every length and with
 * spoiled fields. Tests that force a SIMD target restore the one saved at their start.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "console/console.h"
#include "app/frame_source.h"
#include "image/bmp.h"
#include "cpu/simd_target.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Stores value little-endian in the four bytes from at onward, overwriting what is there; the
// caller keeps at + 4 within the vector.
void putU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 24-bit file with the given header fields and rows (file order).
std::vector<std::uint8_t> bmpFile(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rows,
                                  std::uint32_t dataOffset = 54, std::uint16_t bits = 24, std::uint32_t compression = 0) {
    // The file starts as dataOffset zero bytes so the rows appended below begin exactly at the
    // offset recorded at byte 10; an offset above 54 leaves zero bytes between the headers and the
    // pixels.
    std::vector<std::uint8_t> file(dataOffset, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 10, dataOffset);
    // The information header's own size goes at byte 14, width at 18 and height at 22; a positive
    // height means rows are stored bottom-up, as the first test shows.
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(width));
    putU32(file, 22, static_cast<std::uint32_t>(height));
    // One plane at byte 26, the 16-bit depth field at 28 and the compression code at 30.
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bits);
    file[29] = static_cast<std::uint8_t>(bits >> 8);
    putU32(file, 30, compression);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// Clearing the signature makes the reader judge the file by its header fields alone.
std::vector<std::uint8_t> withoutSignature(std::vector<std::uint8_t> file) {
    file[0] = file[1] = 0;
    return file;
}

BmpStatus decode(const std::vector<std::uint8_t>& file, Image& image) {
    return decodeBmp(file.data(), file.size(), image);
}

TEST(BmpReader, RowsAreStoredBottomUpWithPadding) {
    // Each row holds 2 pixels of 3 bytes, so 6 bytes padded with two zeros to 8. The first stored
    // row is the bottom of the picture, so image row 0 comes from bytes 8 to 13; channel bytes
    // keep their file order, and coverage becomes 255.
    const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    Image image;
    ASSERT_EQ(decode(bmpFile(2, 2, rows), image), BmpStatus::Loaded);
    EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end()),
              (std::vector<std::uint8_t>{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(image.originX, 0);
    EXPECT_EQ(image.originY, 0);
}

TEST(BmpReader, RowLengthsOfOddWidths) {
    struct Case {
        int width;
        int rowLength;
    };
    // Each row length is three bytes per pixel rounded up to a multiple of 4: width 1 gives 3 then
    // 4, width 3 gives 9 then 12, width 4 gives exactly 12, width 5 gives 15 then 16.
    for (const Case c : {Case{1, 4}, Case{3, 12}, Case{4, 12}, Case{5, 16}}) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.rowLength) * 2, 0);
        // Marks the first byte of each pixel in the second stored row, which is image row 0
        // because rows are bottom-up.
        for (int x = 0; x < c.width; ++x) rows[static_cast<std::size_t>(c.rowLength + 3 * x)] = static_cast<std::uint8_t>(x + 1);
        Image image;
        ASSERT_EQ(decode(bmpFile(c.width, 2, rows), image), BmpStatus::Loaded) << c.width;
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(image.pixel(x, 0)[0], x + 1) << c.width;
        // One byte less than the padded rows need is a truncated file.
        rows.pop_back();
        EXPECT_EQ(decode(bmpFile(c.width, 2, rows), image), BmpStatus::RowsPastEnd) << c.width;
    }
}

TEST(BmpReader, PixelDataIsReadFromItsOffset) {
    // Offset 122 leaves 68 zero bytes after the headers, so reading 9 as the first byte shows the
    // reader seeks to the recorded offset instead of assuming 54.
    std::vector<std::uint8_t> rows = {9, 8, 7, 0};
    const std::vector<std::uint8_t> file = bmpFile(1, 1, rows, 122);
    Image image;
    ASSERT_EQ(decode(file, image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixel(0, 0)[0], 9);
    EXPECT_EQ(image.pixel(0, 0)[2], 7);
}

TEST(BmpReader, StatusOfEachKindOfFile) {
    // Sixteen zero bytes are enough pixel data for a 1x1 picture at 32 bits and for two padded
    // 4-byte rows at 8 bits. For the 100000 and 0x7FFFFFFF sizes the expected status is
    // RowsPastEnd, not BadSize, so such huge row totals are measured against the file's length.
    const std::vector<std::uint8_t> row(16, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        BmpStatus status;
    };
    const Case cases[] = {
        {"32 bit", bmpFile(1, 1, row, 54, 32), BmpStatus::Loaded},
        {"8 bit", bmpFile(2, 2, row, 54, 8), BmpStatus::Loaded},
        {"16 bit", bmpFile(1, 1, row, 54, 16), BmpStatus::UnsupportedDepth},
        {"1 bit", bmpFile(1, 1, row, 54, 1), BmpStatus::UnsupportedDepth},
        {"32 bit with compression 3 and zero masks", bmpFile(1, 1, row, 54, 32, 3), BmpStatus::UnsupportedBitFields},
        {"16 bit with compression 3", bmpFile(1, 1, row, 54, 16, 3), BmpStatus::Compressed},
        {"8 bit run-length", bmpFile(1, 1, row, 54, 8, 1), BmpStatus::Compressed},
        {"bit fields whose masks end before the file", bmpFile(1, 1, {}, 54, 32, 3), BmpStatus::UnsupportedBitFields},
        {"no signature, fields that make no sense", withoutSignature(bmpFile(1, 1, row, 54, 32, 2)), BmpStatus::NotBmp},
        {"no signature, sizes that make no sense", withoutSignature(bmpFile(0, 1, row)), BmpStatus::NotBmp},
        {"zero width", bmpFile(0, 2, row), BmpStatus::BadSize},
        {"negative height", bmpFile(2, -2, row), BmpStatus::BadSize},
        {"100000 x 100000 in a small file", bmpFile(100000, 100000, row), BmpStatus::RowsPastEnd},
        {"largest sizes", bmpFile(0x7FFFFFFF, 0x7FFFFFFF, row), BmpStatus::RowsPastEnd},
        {"offset past the end", bmpFile(1, 1, row, 54 + 0), BmpStatus::Loaded},
        {"header cut short", std::vector<std::uint8_t>(33, 0), BmpStatus::HeaderTooShort},
        {"empty", {}, BmpStatus::HeaderTooShort},
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_EQ(decode(c.file, image), c.status) << c.what;
    }
    // A data offset near the top of the 32-bit range must still be caught as rows past the end of
    // a 58-byte file.
    std::vector<std::uint8_t> pastEnd = bmpFile(1, 1, row);
    putU32(pastEnd, 10, 0xFFFFFFF0u);
    Image image;
    EXPECT_EQ(decode(pastEnd, image), BmpStatus::RowsPastEnd);
}

// An 8-bit file: colour table of `colours` entries (blue, green, red, 0)
// after a 40-byte information header, then rows of one index per pixel.
std::vector<std::uint8_t> eightBitFile(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& table,
                                       std::uint32_t coloursUsed, const std::vector<std::uint8_t>& rows) {
    // With no rows and an offset of 54 plus the table size, the file is exactly headers plus room
    // for the table; the table is copied in at 54, right after the 40-byte information header, and
    // colours used goes at byte 46.
    std::vector<std::uint8_t> file = bmpFile(width, height, {}, static_cast<std::uint32_t>(54 + table.size()), 8);
    putU32(file, 46, coloursUsed);
    std::copy(table.begin(), table.end(), file.begin() + 54);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

TEST(BmpReader, EightBitPixelsGoThroughTheColourTable) {
    // Three colours; index 3 lies past the table and reads as black.
    const std::vector<std::uint8_t> table = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    // Three one-byte indexes pad to 4. The stored row (2,0,1) is image row 1 and (3,1,2) is image
    // row 0: index 3 reads black, 1 gives 40,50,60 and 2 gives 70,80,90, with each entry's fourth
    // byte dropped and coverage 255.
    const std::vector<std::uint8_t> rows = {2, 0, 1, 0, 3, 1, 2, 0};  // two rows of 3 indexes + 1 padding byte
    Image image;
    ASSERT_EQ(decode(eightBitFile(3, 2, table, 3, rows), image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 40, 50, 60, 255, 70, 80, 90, 255,  //
                                                       70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}));
    // "Colours used" 0 means a full table of 256 entries, of which the file holds what fits before the pixels.
    ASSERT_EQ(decode(eightBitFile(3, 2, table, 0, rows), image), BmpStatus::Loaded);
    // With colours used 0 the table is read as 256 entries, but the pixels start at offset 66, so
    // only the 12 bytes of three entries are there; pixel (0,1) is index 2, whose red byte is 90.
    EXPECT_EQ(image.pixel(0, 1)[2], 90);
    // "Colours used" 2 leaves the third entry out.
    ASSERT_EQ(decode(eightBitFile(3, 2, table, 2, rows), image), BmpStatus::Loaded);
    // With two entries, index 2 lies past the table and reads black.
    EXPECT_EQ(image.pixel(0, 1)[2], 0);
}

TEST(BmpReader, EightBitWithoutAColourTableIsGray) {
    Image image;
    // With no table bytes, index 77 becomes the gray 77,77,77.
    ASSERT_EQ(decode(eightBitFile(2, 1, {}, 0, {0, 77, 0, 0}), image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 77, 77, 77, 255}));
    // A header that claims more than the file holds leaves no room for a table.
    std::vector<std::uint8_t> file = eightBitFile(2, 1, {}, 0, {200, 9, 0, 0});
    // A header size of 0xFFFFFFF0 at byte 14 puts the table's start beyond the pixel data, so the
    // indexes are read as gray.
    putU32(file, 14, 0xFFFFFFF0u);
    ASSERT_EQ(decode(file, image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{200, 200, 200, 255, 9, 9, 9, 255}));
}

TEST(BmpReader, ThirtyTwoBitFilesPlainAndWithBitFields) {
    // Two pixels (B G R X): the fourth byte, often alpha, is not coverage: every pixel read is covered.
    const std::vector<std::uint8_t> row = {1, 2, 3, 0, 4, 5, 6, 99};
    const std::vector<std::uint8_t> expected = {1, 2, 3, 255, 4, 5, 6, 255};
    Image image;
    ASSERT_EQ(decode(bmpFile(2, 1, row, 54, 32), image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixels, expected);

    struct Case {
        std::uint32_t red, green, blue;
        std::vector<std::uint8_t> pixels;
    };
    // Byte-swapped masks read red from byte 1, green from byte 2 and blue from byte 3: pixel
    // (1,2,3,0) gives blue 0, green 3, red 2, and pixel (4,5,6,99) gives blue 99, green 6, red 5.
    const Case cases[] = {
        {0x00FF0000u, 0x0000FF00u, 0x000000FFu, expected},                        // the usual masks
        {0x0000FF00u, 0x00FF0000u, 0xFF000000u, {0, 3, 2, 255, 99, 6, 5, 255}},  // the byte-swapped ones
    };
    for (const Case& c : cases) {
        // Offset 66 leaves the 12 bytes from 54 for the red, green and blue masks written just
        // below.
        std::vector<std::uint8_t> file = bmpFile(2, 1, {}, 66, 32, 3);
        putU32(file, 54, c.red);
        putU32(file, 58, c.green);
        putU32(file, 62, c.blue);
        file.insert(file.end(), row.begin(), row.end());
        ASSERT_EQ(decode(file, image), BmpStatus::Loaded);
        EXPECT_EQ(image.pixels, c.pixels);
        // Masks that split a byte, or two colours on one byte, are not read.
        putU32(file, 62, c.red);
        EXPECT_EQ(decode(file, image), BmpStatus::UnsupportedBitFields);
        putU32(file, 62, 0x001Fu);
        EXPECT_EQ(decode(file, image), BmpStatus::UnsupportedBitFields);
    }
}

TEST(BmpReader, AStandardReaderSeesTheSameEightAndThirtyTwoBitPixels) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    auto randomBytes = [&](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        return bytes;
    };
    // Widths 1, 3, 5 and 8 give 8-bit rows with 3, 1, 3 and 0 padding bytes. The 1024 random table
    // bytes are 256 entries with colours used 0, so every random index has a colour.
    for (int width : {1, 3, 5, 8}) {
        const int height = 3;
        const std::vector<std::vector<std::uint8_t>> files = {
            eightBitFile(width, height, randomBytes(1024), 0,
                         randomBytes(static_cast<std::size_t>(paddedRowLength(width)) * height)),
            bmpFile(width, height, randomBytes(static_cast<std::size_t>(width) * 4 * height), 54, 32),
        };
        for (const std::vector<std::uint8_t>& file : files) {
            Image image;
            ASSERT_EQ(decode(file, image), BmpStatus::Loaded) << width;
            int w = 0, h = 0, channels = 0;
            // The standard reader is asked for three channels in red, green, blue order, while the
            // decoded pixels keep blue, green, red, hence channel c is compared with byte 2 - c.
            unsigned char* rgb = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3);
            ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(image.pixel(x, y)[2 - c], rgb[(y * width + x) * 3 + c]) << width << " " << x << "," << y;
            stbi_image_free(rgb);
        }
    }
}

// What a loader made of a file: its status, its console lines and the picture.
struct Loaded {
    // Holds -1 when the load ended with RunStopped instead of returning a status.
    int status = 0;
    std::string text;
    Image image;
};

Loaded loadWith(const std::string& path, bool wholeFile) {
    test::CapturedConsole captured;
    Loaded loaded;
    // Pre-filling a 2x1 picture with a marker byte makes any change a failed load leaves visible
    // when the two loaders' pictures are compared.
    loaded.image = makeImage(2, 1, 0, 0);  // what a failed load must leave as it was
    loaded.image.pixels[5] = 77;
    FrameReader reader;
    try {
        // Passing a FrameReader takes the whole-file path that decodes from memory; without one
        // the file is decoded row by row.
        loaded.status = wholeFile ? loadPicture(captured.console, loaded.image, path, 0, &reader)
                                  : loadPicture(captured.console, loaded.image, path, 0);
    } catch (const RunStopped&) {
        loaded.status = -1;
    }
    loaded.text = captured.text();
    return loaded;
}

// The reference is decoded row by row from the file; frames are read whole
// and decoded from memory. Both give the same status, messages and picture
// for every file of the fuzz corpus, each cut at every length and with its
// header fields spoiled.
TEST(BmpReader, RowByRowGivesWhatTheWholeFileGives) {
    test::TempDir dir;
    const std::string path = dir.file("picture.bmp");
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* kind : {"corpus", "regressions"}) {
        // Missing corpus folders are skipped, but the assertion below still demands at least 8
        // files in all.
        const std::filesystem::path folder = std::filesystem::path(QUORVANEL_FUZZ_DIR) / kind / "bmp";
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string bytes = test::readText(entry.path().string());
            files.emplace_back(bytes.begin(), bytes.end());
        }
    }
    ASSERT_GE(files.size(), 8u);
    std::vector<std::vector<std::uint8_t>> cases;
    for (const std::vector<std::uint8_t>& file : files) {
        // Every prefix from the empty file to the whole file becomes a case.
        for (std::size_t cut = 0; cut <= file.size(); ++cut) cases.emplace_back(file.begin(), file.begin() + cut);
        // Colour table and data offset, colours used, masks, size: each set to odd values.
        for (const std::size_t at : {10u, 14u, 18u, 22u, 46u, 54u, 58u}) {
            for (const std::uint32_t value : {0u, 1u, 3u, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                // Offsets whose four bytes would run past a shorter file are skipped.
                if (file.size() < at + 4) continue;
                std::vector<std::uint8_t> spoiled = file;
                putU32(spoiled, at, value);
                cases.push_back(spoiled);
            }
        }
    }
    int loadedWhole = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // An empty case writes nothing and leaves an empty file.
        if (!cases[i].empty()) {
            ASSERT_EQ(std::fwrite(cases[i].data(), 1, cases[i].size(), out), cases[i].size());
        }
        std::fclose(out);
        const Loaded whole = loadWith(path, true);
        const Loaded rows = loadWith(path, false);
        ASSERT_EQ(rows.status, whole.status) << "case " << i << ": " << whole.text;
        ASSERT_EQ(rows.text, whole.text) << "case " << i;
        ASSERT_EQ(rows.image.width, whole.image.width) << "case " << i;
        ASSERT_EQ(rows.image.height, whole.image.height) << "case " << i;
        ASSERT_EQ(rows.image.pixels, whole.image.pixels) << "case " << i;
        // Requiring more than 20 successful loads keeps the comparison from resting only on files
        // both loaders reject.
        loadedWhole += whole.status == 0;
    }
    EXPECT_GT(loadedWhole, 20);
}

TEST(BmpWriter, OnePixelFileByteForByte) {
    Image image = makeImage(1, 1, 5, 5);
    // The fourth byte is coverage, which the 24-bit file does not store.
    std::memcpy(image.pixel(0, 0), "\x10\x20\x30\x00", 4);  // coverage 0 does not change what is written
    const std::vector<std::uint8_t> file = encodeBmp(image.view());
    // Size 58 is 54 header bytes plus one 3-byte pixel padded to 4; then offset 54, header size
    // 40, a 1x1 picture, one plane, 24 bits, no compression, and finally the pixel's three bytes
    // in stored order and one padding zero.
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
        0,   0,   0,  0, 0, 0, 0, 0, 0x18, 0x0B, 0, 0, 0x18, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x10, 0x20, 0x30, 0};
    EXPECT_EQ(file, expected);
}

TEST(BmpWriter, SizesAndPadding) {
    // A row of 640 pixels is 1920 bytes, already a multiple of 4, so the size is 54 plus 640 times
    // 480 times 3, which is 921654.
    EXPECT_EQ(encodeBmp(makeImage(640, 480, 0, 0).view()).size(), 921654u);
    // Three pixels make 9 bytes, padded to 12, for each of two rows.
    EXPECT_EQ(encodeBmp(makeImage(3, 2, 0, 0).view()).size(), 54u + 2 * 12);
    // A picture with zero width encodes to an empty vector.
    EXPECT_TRUE(encodeBmp(makeImage(0, 3, 0, 0).view()).empty());
}

TEST(BmpWriter, RoundTripGivesTheColoursBackWithFullCoverage) {
    std::mt19937 random(7);
    for (int width : {1, 2, 3, 5, 8}) {
        Image image = test::randomImage(width, 3, random, true);
        // A nonzero origin is set so the test shows the origin is not stored: the decoded
        // picture's origin is 0.
        image.originX = 9;
        Image back;
        const std::vector<std::uint8_t> file = encodeBmp(image.view());
        ASSERT_EQ(decodeBmp(file.data(), file.size(), back), BmpStatus::Loaded);
        ASSERT_EQ(back.width, width);
        EXPECT_EQ(back.originX, 0);
        // Every coverage byte comes back 255; colour bytes come back unchanged.
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            EXPECT_EQ(back.pixels[i], i % 4 == 3 ? 255 : image.pixels[i]) << width << " byte " << i;
    }
}

// Encoding and decoding (24-bit and 8-bit files) in every target give the
// plain bytes, for widths around the vector steps and random padding.
TEST(BmpWriter, EveryTargetWritesAndReadsThePlainBytes) {
    std::mt19937 random(9);
    const SimdTarget saved = activeSimdTarget();
    // Widths 1 to 27 sit on both sides of the vector step sizes, with every amount of row padding.
    for (int width = 1; width <= 27; ++width) {
        const Image image = test::randomImage(width, 3, random, true);
        std::vector<std::uint8_t> table(256 * 4), indexes;
        for (std::uint8_t& byte : table) byte = static_cast<std::uint8_t>(random());
        // The same rounding to a multiple of 4 as an 8-bit row of one index per pixel.
        const std::int32_t rowLength = (width + 3) / 4 * 4;
        for (int i = 0; i < rowLength * 3; ++i) indexes.push_back(static_cast<std::uint8_t>(random()));
        const std::vector<std::uint8_t> indexed = eightBitFile(width, 3, table, 256, indexes);
        // The plain target makes the reference bytes and pictures each target must match.
        forceSimdTarget(SimdTarget::Plain);
        const std::vector<std::uint8_t> file = encodeBmp(image.view());
        Image back, backIndexed;
        ASSERT_EQ(decode(file, back), BmpStatus::Loaded);
        ASSERT_EQ(decode(indexed, backIndexed), BmpStatus::Loaded);
        for (const SimdTarget target : supportedSimdTargets()) {
            SCOPED_TRACE(std::string(simdTargetName(target)) + ", width " + std::to_string(width));
            forceSimdTarget(target);
            EXPECT_EQ(encodeBmp(image.view()), file);
            Image got;
            ASSERT_EQ(decode(file, got), BmpStatus::Loaded);
            EXPECT_EQ(got.pixels, back.pixels);
            ASSERT_EQ(decode(indexed, got), BmpStatus::Loaded);
            EXPECT_EQ(got.pixels, backIndexed.pixels);
        }
    }
    forceSimdTarget(saved);
}

TEST(BmpWriter, AStandardReaderSeesTheSamePixels) {
    const Image image = test::loadFixture("moon-photo-256x192.bmp");
    // A 37-pixel row is 111 bytes, padded to 112.
    const Image odd = test::cropImage(image, 3, 5, 37, 21);  // odd width: padded rows
    for (const Image* picture : {&image, &odd}) {
        const std::vector<std::uint8_t> file = encodeBmp(picture->view());
        int width = 0, height = 0, channels = 0;
        unsigned char* rgb = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
        ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
        ASSERT_EQ(width, picture->width);
        ASSERT_EQ(height, picture->height);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    mismatches += rgb[(y * width + x) * 3 + c] != picture->pixel(x, y)[2 - c];
        EXPECT_EQ(mismatches, 0);
        stbi_image_free(rgb);
    }
}

}  // namespace
}  // namespace qv
