#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <cstring>

#include "image/bmp.h"
#include "support/test_support.h"

namespace qv {
namespace {

void putU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 24-bit file with the given header fields and rows (file order).
std::vector<std::uint8_t> bmpFile(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rows,
                                  std::uint32_t dataOffset = 54, std::uint16_t bits = 24, std::uint32_t compression = 0) {
    std::vector<std::uint8_t> file(dataOffset, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 10, dataOffset);
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(width));
    putU32(file, 22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bits);
    file[29] = static_cast<std::uint8_t>(bits >> 8);
    putU32(file, 30, compression);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

BmpStatus decode(const std::vector<std::uint8_t>& file, Image& image) {
    return decodeBmp(file.data(), file.size(), image);
}

TEST(BmpReader, RowsAreStoredBottomUpWithPadding) {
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
    for (const Case c : {Case{1, 4}, Case{3, 12}, Case{4, 12}, Case{5, 16}}) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.rowLength) * 2, 0);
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
    std::vector<std::uint8_t> rows = {9, 8, 7, 0};
    const std::vector<std::uint8_t> file = bmpFile(1, 1, rows, 122);
    Image image;
    ASSERT_EQ(decode(file, image), BmpStatus::Loaded);
    EXPECT_EQ(image.pixel(0, 0)[0], 9);
    EXPECT_EQ(image.pixel(0, 0)[2], 7);
}

TEST(BmpReader, StatusOfEachKindOfFile) {
    const std::vector<std::uint8_t> row(16, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        BmpStatus status;
    };
    const Case cases[] = {
        {"32 bit", bmpFile(1, 1, row, 54, 32), BmpStatus::UnsupportedDepth},
        {"16 bit", bmpFile(1, 1, row, 54, 16), BmpStatus::UnsupportedDepth},
        {"32 bit with compression 3", bmpFile(1, 1, row, 54, 32, 3), BmpStatus::Compressed},
        {"8 bit", bmpFile(2, 2, row, 54, 8), BmpStatus::EightBit},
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
    std::vector<std::uint8_t> pastEnd = bmpFile(1, 1, row);
    putU32(pastEnd, 10, 0xFFFFFFF0u);
    Image image;
    EXPECT_EQ(decode(pastEnd, image), BmpStatus::RowsPastEnd);
}

TEST(BmpReader, AnEightBitFileGivesAClearedBuffer) {
    Image image;
    ASSERT_EQ(decode(bmpFile(3, 2, std::vector<std::uint8_t>(8, 77), 54, 8), image), BmpStatus::EightBit);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(24, 0));
}

TEST(BmpWriter, OnePixelFileByteForByte) {
    Image image = makeImage(1, 1, 5, 5);
    std::memcpy(image.pixel(0, 0), "\x10\x20\x30\x00", 4);  // coverage 0 does not change what is written
    const std::vector<std::uint8_t> file = encodeBmp(image.view());
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
        0,   0,   0,  0, 0, 0, 0, 0, 0x18, 0x0B, 0, 0, 0x18, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x10, 0x20, 0x30, 0};
    EXPECT_EQ(file, expected);
}

TEST(BmpWriter, SizesAndPadding) {
    EXPECT_EQ(encodeBmp(makeImage(640, 480, 0, 0).view()).size(), 921654u);
    EXPECT_EQ(encodeBmp(makeImage(3, 2, 0, 0).view()).size(), 54u + 2 * 12);
    EXPECT_TRUE(encodeBmp(makeImage(0, 3, 0, 0).view()).empty());
}

TEST(BmpWriter, RoundTripGivesTheColoursBackWithFullCoverage) {
    std::mt19937 random(7);
    for (int width : {1, 2, 3, 5, 8}) {
        Image image = test::randomImage(width, 3, random, true);
        image.originX = 9;
        Image back;
        const std::vector<std::uint8_t> file = encodeBmp(image.view());
        ASSERT_EQ(decodeBmp(file.data(), file.size(), back), BmpStatus::Loaded);
        ASSERT_EQ(back.width, width);
        EXPECT_EQ(back.originX, 0);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            EXPECT_EQ(back.pixels[i], i % 4 == 3 ? 255 : image.pixels[i]) << width << " byte " << i;
    }
}

TEST(BmpWriter, AStandardReaderSeesTheSamePixels) {
    const Image image = test::loadFixture("moon-photo-256x192.bmp");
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
