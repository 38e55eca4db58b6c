/*
 * Checks the SER reader end to end. Each test builds file bytes with the SER writer, or patches
 * header fields at fixed byte offsets, and writes them to a temporary folder. It then reads them
 * back through ByteReader, readSerHeader and readSerFrame and compares pixels, statuses and the
 * text of serFailureMessage and serHeaderWarning. The bilinear Bayer demosaic is also driven
 * directly and compared with demosaicBayerPlain. Failing files go through loadPicture and
 * readPictureQuietly to show that the job is skipped. readFrame always writes the same file name,
 * so every read replaces the file the previous one used.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/frame_source.h"
#include "image/file_output.h"
#include "support/test_support.h"
#include "video/ser_reader.h"
#include "video/ser_writer.h"

namespace qv {
namespace {

// The four Bayer layouts, looped over by the demosaic tests so that each phase of the 2 x 2 cell
// is exercised.
const SerColour kPatterns[] = {SerColour::BayerRggb, SerColour::BayerGrbg, SerColour::BayerGbrg,
                               SerColour::BayerBggr};

// Frame `number` of the SER file at `path`: its header, then the frame.
SerStatus readSerFile(const std::string& path, int number, Image& image, SerHeader& header,
                      std::vector<std::uint8_t>& buffer) {
    ByteReader file;
    // A failed open is only recorded as a test failure; the header read still runs and reports its
    // own status.
    EXPECT_EQ(file.open(path), FileRead::Ok);
    const SerStatus status = readSerHeader(file, header);
    // When the header fails, no frame is read, so the image stays empty; the malformed-file cases
    // rely on that.
    return status != SerStatus::Loaded ? status : readSerFrame(file, header, number, buffer, image);
}
SerStatus readSerFileHeader(const std::string& path, SerHeader& header) {
    ByteReader file;
    EXPECT_EQ(file.open(path), FileRead::Ok);
    return readSerHeader(file, header);
}

// Frame `number` of a SER file holding `bytes`, through the run's reader.
struct Read {
    SerStatus status;
    Image image;
    SerHeader header;
};
// The buffer is local, so each read starts with no bytes kept from an earlier file.
Read readFrame(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes, int number) {
    const std::string path = dir.file("v.ser");
    EXPECT_TRUE(writeWholeFile(path, bytes));
    Read read{};
    std::vector<std::uint8_t> buffer;
    read.status = readSerFile(path, number, read.image, read.header, buffer);
    return read;
}

// The whole RGBA byte vectors are compared, alpha included, and the read image must sit at origin
// (0, 0).
void expectSamePixels(const Image& actual, const Image& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.pixels, expected.pixels);
    EXPECT_EQ(actual.originX, 0);
    EXPECT_EQ(actual.originY, 0);
}

TEST(SerReader, RgbAndBgrFramesGiveTheBmpPixelsBack) {
    const Image picture = test::loadFixture("moon-photo-256x192.bmp");
    const Image a = test::cropImage(picture, 10, 20, 41, 23), b = test::cropImage(picture, 100, 50, 41, 23);
    test::TempDir dir;
    for (SerColour colour : {SerColour::Rgb, SerColour::Bgr})
        for (bool trailer : {false, true}) {
            // Each picture is written with and without the trailer, and both must read back the
            // same; frames are numbered from 1.
            const std::vector<std::uint8_t> file = encodeSer(colour, 8, {a.view(), b.view()}, trailer);
            SCOPED_TRACE(serColourId(colour));
            const Read first = readFrame(dir, file, 1), second = readFrame(dir, file, 2);
            ASSERT_EQ(first.status, SerStatus::Loaded);
            ASSERT_EQ(second.status, SerStatus::Loaded);
            expectSamePixels(first.image, a);
            expectSamePixels(second.image, b);
        }
}

TEST(SerReader, PlanesAreReadInTheirOrder) {
    // One pixel: the first plane is red for RGB and blue for BGR.
    std::vector<std::uint8_t> rgb = encodeSerHeader(SerColour::Rgb, 8, 1, 1, 1);
    rgb.insert(rgb.end(), {10, 20, 30});
    std::vector<std::uint8_t> bgr = rgb;
    // Offset 18 holds the colour id, so this switches the same bytes to BGR. The image stores blue
    // first, so the RGB file's 10, 20, 30 come out as 30, 20, 10, 255.
    bgr[18] = 101;
    test::TempDir dir;
    EXPECT_EQ(readFrame(dir, rgb, 1).image.pixels, (std::vector<std::uint8_t>{30, 20, 10, 255}));
    EXPECT_EQ(readFrame(dir, bgr, 1).image.pixels, (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST(SerReader, MonoFillsTheThreeColours) {
    Image gray = test::cropImage(test::loadFixture("saturn-320x240.bmp"), 30, 40, 33, 17);
    // Green is copied into blue and red, so the mono encoding loses nothing and the read must
    // match byte for byte.
    for (std::size_t i = 0; i < gray.pixels.size(); i += 4) gray.pixels[i] = gray.pixels[i + 2] = gray.pixels[i + 1];
    test::TempDir dir;
    // At depth 12 the samples are wider than a byte but must come back as the same 8-bit values.
    for (int depth : {8, 12}) {
        const Read read = readFrame(dir, encodeSer(SerColour::Mono, depth, {gray.view()}), 1);
        ASSERT_EQ(read.status, SerStatus::Loaded) << depth;
        expectSamePixels(read.image, gray);
    }
}

TEST(SerReader, AUniformMosaicOfEachPatternGivesItsColourBack) {
    Image colour = makeImage(7, 5, 0, 0);
    for (std::size_t i = 0; i < colour.pixels.size(); i += 4) {
        colour.pixels[i] = 40;        // blue
        colour.pixels[i + 1] = 130;   // green
        colour.pixels[i + 2] = 220;   // red
        colour.pixels[i + 3] = 255;
    }
    test::TempDir dir;
    for (SerColour pattern : kPatterns)
        for (int depth : {8, 16}) {
            // Every neighbour of a site of one colour carries that colour's uniform value, so
            // bilinear averaging returns it exactly, at the borders too and at both depths.
            const Read read = readFrame(dir, encodeSer(pattern, depth, {colour.view()}), 1);
            ASSERT_EQ(read.status, SerStatus::Loaded);
            SCOPED_TRACE(serColourId(pattern));
            expectSamePixels(read.image, colour);
        }
}

TEST(SerReader, BayerDemosaicIsBilinear) {
    // RGGB 4 x 3 mosaic of distinct values:
    //    R  G  R  G        10  20  30  40
    //    G  B  G  B        50  60  70  80
    //    R  G  R  G        90 100 110 120
    const std::uint8_t mosaic[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Image image = makeImage(4, 3, 0, 0);
    demosaicBayer(SerColour::BayerRggb, mosaic, 4, 3, image);
    // Copies the four channels as ints so that a failing comparison prints readable numbers. The
    // averages round half up: (20 + 50 + 70 + 100 + 2) / 4 = 60.
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = image.pixel(x, y);
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Blue site (1, 1): red from the four diagonals, green from the four sides.
    EXPECT_EQ(pixel(1, 1), (std::vector<int>{60, (20 + 50 + 70 + 100 + 2) / 4, (10 + 30 + 90 + 110 + 2) / 4, 255}));
    // Green site (2, 1) in a blue row: blue from left and right, red from above and below.
    EXPECT_EQ(pixel(2, 1), (std::vector<int>{(60 + 80 + 1) / 2, 70, (30 + 110 + 1) / 2, 255}));
    // Red corner (0, 0): the neighbours inside the picture only.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{60, (20 + 50 + 1) / 2, 10, 255}));
    // Green site (3, 0) on the right edge: red from its left, blue from below.
    EXPECT_EQ(pixel(3, 0), (std::vector<int>{80, 40, 30, 255}));
    // A picture one pixel high: a red site has no blue neighbour and takes its own value.
    Image line = makeImage(2, 1, 0, 0);
    const std::uint8_t row[2] = {90, 30};
    demosaicBayer(SerColour::BayerRggb, row, 2, 1, line);
    // Red site (0, 0) = 90 gets green 30 from its right and blue from its own value, giving 90,
    // 30, 90. Green site (1, 0) = 30 gets red 90 from its left and again blue from its own value,
    // giving 30, 30, 90.
    EXPECT_EQ(std::vector<int>(line.pixels.begin(), line.pixels.end()), (std::vector<int>{90, 30, 90, 255, 30, 30, 90, 255}));
}

TEST(SerReader, FastAndPlainDemosaicGiveTheSameBytes) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> byte(0, 255);
    for (SerColour pattern : kPatterns)
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {6, 1}, {2, 2}, {3, 3}, {17, 9}, {64, 31}}) {
            std::vector<std::uint8_t> mosaic(static_cast<std::size_t>(width) * height);
            for (std::uint8_t& v : mosaic) v = static_cast<std::uint8_t>(byte(random));
            Image fast = makeImage(width, height, 0, 0), plain = makeImage(width, height, 0, 0);
            demosaicBayer(pattern, mosaic.data(), width, height, fast);
            demosaicBayerPlain(pattern, mosaic.data(), width, height, plain);
            EXPECT_EQ(fast.pixels, plain.pixels) << serColourId(pattern) << " " << width << "x" << height;
        }
}

TEST(SerReader, SixteenBitSamplesGiveTheirHighByteLittleEndianWhateverTheHeaderSays) {
    struct Case {
        int depth;
        std::uint16_t sample;
        std::uint8_t expected;
    };
    // The expected byte is the sample shifted down to 8 bits by the header depth. For example
    // 12-bit 0x0ABC >> 4 = 0xAB, 9-bit 0x01FE >> 1 = 0xFF and 10-bit 0x0155 >> 2 = 0x55. A 12-bit
    // 0xFFFF, above the depth, must give 0xFF rather than wrap.
    const Case cases[] = {{12, 0x0ABC, 0xAB}, {12, 0x0FFF, 0xFF}, {12, 0xFFFF, 0xFF} /* above the depth: saturates */,
                          {16, 0xABCD, 0xAB}, {16, 0x00FF, 0x00}, {9, 0x01FE, 0xFF}, {10, 0x0155, 0x55}};
    test::TempDir dir;
    for (const Case& c : cases)
        for (std::uint8_t littleEndianField : {0, 1}) {
            std::vector<std::uint8_t> file = encodeSerHeader(SerColour::Mono, c.depth, 1, 1, 1);
            // Offset 22 is the header's byte-order field. Both values must give the same result,
            // since the sample is always stored low byte first below.
            file[22] = littleEndianField;
            file.push_back(static_cast<std::uint8_t>(c.sample & 0xFF));
            file.push_back(static_cast<std::uint8_t>(c.sample >> 8));
            const Read read = readFrame(dir, file, 1);
            ASSERT_EQ(read.status, SerStatus::Loaded);
            EXPECT_EQ(read.image.pixels, (std::vector<std::uint8_t>{c.expected, c.expected, c.expected, 255}))
                << c.depth << " " << c.sample << " field " << int(littleEndianField);
        }
}

TEST(SerReader, MalformedFilesEachGetTheirMessageAndSkipTheJob) {
    const std::vector<std::uint8_t> good = encodeSer(SerColour::Mono, 8, {makeImage(4, 3, 0, 0).view()});
    // The good file with header fields replaced: (offset, value) pairs.
    auto with = [&](std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
        std::vector<std::uint8_t> file = good;
        for (const auto& [at, value] : fields)
            for (int i = 0; i < 4; ++i)
                file[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        return file;
    };
    // Count 0, later cut to the 178-byte header alone, so neither the count nor the size leaves
    // any frame.
    const std::vector<std::uint8_t> noFrame = with({{38, 0}});
    std::vector<std::uint8_t> wrongId = good;
    wrongId[0] = 'X';
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        int frame;
        SerStatus status;
        const char* message;
    };
    // The "huge frames" case asks for 32767 x 32767 16-bit colour frames, about 6.4e9 bytes each,
    // and 2147483647 of them. Sizes like this exceed 32-bit range, and the case expects
    // FrameMissing. "count past the end" claims 2 frames with only 1 present, so frame 2 is
    // missing, while frame 3 lies beyond the claimed count.
    const Case cases[] = {
        {"empty", {}, 1, SerStatus::HeaderTooShort,
         "Erreur : fichier SER trop court, en-t\x90te incomplet (0 octets sur 178)\n"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 177), 1, SerStatus::HeaderTooShort,
         "Erreur : fichier SER trop court, en-t\x90te incomplet (177 octets sur 178)\n"},
        {"wrong id", wrongId, 1, SerStatus::WrongId,
         "Erreur : V.ser n'est pas un fichier SER (il ne commence pas par LUCAM-RECORDER)\n"},
        {"unknown colour", with({{18, 16}}), 1, SerStatus::UnknownColour,
         "Erreur : codage des couleurs SER inconnu (ColorID=16 ; connus : 0, 8 \x88 11, 100, 101)\n"},
        {"depth 7", with({{34, 7}}), 1, SerStatus::BadDepth,
         "Erreur : profondeur SER non support\x8E" "e (7 bits par plan ; de 8 \x88 16 accept\x8Es)\n"},
        {"depth 17", with({{34, 17}}), 1, SerStatus::BadDepth,
         "Erreur : profondeur SER non support\x8E" "e (17 bits par plan ; de 8 \x88 16 accept\x8Es)\n"},
        {"width 0", with({{26, 0}}), 1, SerStatus::BadSize,
         "Erreur : dimensions d'image SER non support\x8E" "es (0 x 3 ; de 1 \x88 32767 pixels)\n"},
        {"negative height", with({{30, -3}}), 1, SerStatus::BadSize,
         "Erreur : dimensions d'image SER non support\x8E" "es (4 x -3 ; de 1 \x88 32767 pixels)\n"},
        {"height 32768", with({{30, 32768}}), 1, SerStatus::BadSize,
         "Erreur : dimensions d'image SER non support\x8E" "es (4 x 32768 ; de 1 \x88 32767 pixels)\n"},
        {"negative count", with({{38, -1}}), 1, SerStatus::BadFrameCount, "Erreur : nombre d'images SER n\x8Egatif (-1)\n"},
        {"count past the end", with({{38, 2}}), 2, SerStatus::FrameMissing,
         "Erreur : pas d'image 2 dans le fichier V.ser, tronqu\x8E apr\x8Es l'image 1\n"},
        {"huge frames", with({{18, 100}, {26, 32767}, {30, 32767}, {34, 16}, {38, 2147483647}}), 1,
         SerStatus::FrameMissing, "Erreur : pas d'image 1 dans le fichier V.ser, tronqu\x8E avant sa premi\x8Ere image\n"},
        {"frame 3 of a file cut short", with({{38, 2}}), 3, SerStatus::FrameOutOfRange,
         "Erreur : pas d'image 3 dans le fichier V.ser (images 1 \x88 1)\n"},
        {"frame 2 of 1", good, 2, SerStatus::FrameOutOfRange,
         "Erreur : pas d'image 2 dans le fichier V.ser (images 1 \x88 1)\n"},
        {"no frame", std::vector<std::uint8_t>(noFrame.begin(), noFrame.begin() + 178), 1, SerStatus::FrameOutOfRange,
         "Erreur : le fichier V.ser ne contient aucune image\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("V.ser");
        ASSERT_TRUE(writeWholeFile(path, c.file));
        Image image;
        SerHeader header;
        std::vector<std::uint8_t> buffer;
        // Image, header and buffer are fresh for each case, so nothing from the previous file can
        // satisfy the checks.
        ASSERT_EQ(readSerFile(path, c.frame, image, header, buffer), c.status);
        EXPECT_TRUE(image.pixels.empty());
        // Whatever the header claims, the read must never buffer more bytes than the file holds.
        EXPECT_LE(buffer.size(), c.file.size());
        EXPECT_EQ(serFailureMessage(c.status, "V.ser", c.frame, header), c.message);
        // The run's loader prints it after its loading line, and the job is skipped.
        test::CapturedConsole captured;
        // loadPicture returns 1 for a failed load and prints its loading line before the reader's
        // message.
        ASSERT_EQ(loadPicture(captured.console, image, path, c.frame), 1);
        EXPECT_EQ(captured.text(), "Chargement du fichier " + path + ", image " + std::to_string(c.frame) + "\n" +
                                       serFailureMessage(c.status, path, c.frame, header));
        // The quiet reader of the passes over every source just says no.
        EXPECT_FALSE(readPictureQuietly(path, c.frame, image));
    }
    {
        // The good file still reads quietly, so the failures above come from the patched bytes,
        // not from the helpers.
        ASSERT_TRUE(writeWholeFile(dir.file("V.ser"), good));
        Image read;
        EXPECT_TRUE(readPictureQuietly(dir.file("V.ser"), 1, read));
        EXPECT_EQ(read.width, 4);
    }
    // A missing file and a folder.
    for (const auto& [path, message] :
         {std::pair{dir.file("gone.ser"), "Erreur : impossible d'ouvrir l'image " + dir.file("gone.ser") + "\n"},
          std::pair{dir.path(), "Erreur : " + dir.path() + " n'est pas un fichier ordinaire\n"}}) {
        test::CapturedConsole captured;
        Image image;
        // Open failures come before any SER parsing, so a missing file and a folder each get their
        // own message.
        ASSERT_EQ(loadPicture(captured.console, image, path, 1), 1);
        EXPECT_EQ(captured.text(), "Chargement du fichier " + path + ", image 1\n" + message);
    }
}

// Files as capture programs leave them: cut short in the middle of a frame,
// with a frame count of 0, or longer than their header says.
TEST(SerReader, FilesAreTakenAsTheyAreFound) {
    std::vector<Image> pictures;
    std::vector<ImageView> views;
    std::mt19937 random(26);
    for (int n = 0; n < 4; ++n) pictures.push_back(test::randomImage(6, 5, random));
    for (const Image& picture : pictures) views.push_back(picture.view());
    // 6 x 5 mono 8-bit frames hold 30 bytes each. The header is 178 bytes, and the trailer is
    // written after the frames.
    const std::vector<std::uint8_t> whole = encodeSer(SerColour::Mono, 8, views, true);  // 4 frames of 30 bytes
    auto countSetTo = [](std::vector<std::uint8_t> file, std::int32_t count) {
        for (int i = 0; i < 4; ++i) file[38 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * i));
        return file;
    };
    // 178 + 2 * 30 + 15 bytes: two whole frames and half of the third.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 178 + 2 * 30 + 15);  // 2.5 frames
    // 178 + 4 * 30 = 298 bytes: the frames without their trailer.
    std::vector<std::uint8_t> noTrailer(whole.begin(), whole.begin() + 178 + 4 * 30);
    // Frames labelled 8-bit mono whose samples are twice or three times as big.
    std::vector<std::uint8_t> doubled = whole, tripled = noTrailer;
    // The whole file plus 120 bytes has the size of four 60-byte 16-bit frames with the trailer,
    // 450 bytes in all.
    doubled.insert(doubled.end(), 4 * 30, 0);
    // 298 + 240 = 538 bytes, the size of four 3-plane frames of 90 bytes without a trailer.
    tripled.insert(tripled.end(), 8 * 30, 0);
    std::vector<std::uint8_t> moreFrames = noTrailer;
    // 298 + 60 = 358 bytes: two frames more than the header's 4, without a trailer.
    moreFrames.insert(moreFrames.end(), 2 * 30, 0);
    // The reverse: 8-bit samples (with their dates, or without) under a header that says 16 bits or colour.
    auto headerSays = [](std::vector<std::uint8_t> file, int colourId, int depth) {
        file[18] = static_cast<std::uint8_t>(colourId);
        file[34] = static_cast<std::uint8_t>(depth);
        return file;
    };
    std::vector<std::uint8_t> oddTail = noTrailer;
    // 298 + 33 = 331 bytes is one byte past the 330 the whole file has. 33 fits none of the sizes
    // above, so the expected message carries no explanation.
    oddTail.insert(oddTail.end(), 33, 0);

    test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        SerStatus status;
        int frames;  // readable frames when Loaded
        const char* warning;
        const char* message;
    };
    const Case cases[] = {
        {"whole", whole, SerStatus::Loaded, 4, "", ""},
        {"partial trailer", std::vector<std::uint8_t>(whole.begin(), whole.end() - 5), SerStatus::Loaded, 4, "", ""},
        {"cut short", cut, SerStatus::Loaded, 2,
         "Attention : V.ser est tronqu\x8E : il annonce 4 images et n'en contient que 2 enti\x8Ere(s) ; "
         "les images 3 \x88 4 manquent\n", ""},
        {"count 0", countSetTo(noTrailer, 0), SerStatus::Loaded, 4,
         "Attention : V.ser annonce 0 image ; d'apr\x8Es sa taille il en contient 4, qui seront lues\n", ""},
        {"count 0 with trailer", countSetTo(whole, 0), SerStatus::Loaded, 4,
         "Attention : V.ser annonce 0 image ; d'apr\x8Es sa taille il en contient 4, qui seront lues\n", ""},
        {"count 0, cut short", countSetTo(cut, 0), SerStatus::Loaded, 2,
         "Attention : V.ser annonce 0 image ; d'apr\x8Es sa taille il en contient 2, qui seront lues\n", ""},
        {"16-bit labelled 8-bit", doubled, SerStatus::TooLong, 0, "",
         "Erreur : fichier SER trop long : V.ser a 450 octets, et l'en-t\x90te en annonce 330 au plus (4 images de 6x5, "
         "1 plan(s) de 8 bits, et leurs dates) ; les tailles font penser \x88 des images de 16 bits annonc\x8E" "es en 8 bits\n"},
        {"colour labelled mono", tripled, SerStatus::TooLong, 0, "",
         "Erreur : fichier SER trop long : V.ser a 538 octets, et l'en-t\x90te en annonce 330 au plus (4 images de 6x5, "
         "1 plan(s) de 8 bits, et leurs dates) ; les tailles font penser \x88 des images couleur (3 plans) annonc\x8E"
         "es monochromes\n"},
        {"a frame more", moreFrames, SerStatus::TooLong, 0, "",
         "Erreur : fichier SER trop long : V.ser a 358 octets, et l'en-t\x90te en annonce 330 au plus (4 images de 6x5, "
         "1 plan(s) de 8 bits, et leurs dates) ; les tailles font penser \x88 plus d'images que l'en-t\x90te n'en annonce\n"},
        {"8-bit labelled 16-bit", headerSays(whole, 0, 16), SerStatus::SamplesNarrower, 0, "",
         "Erreur : fichier SER incoh\x8Erent : V.ser a 330 octets, juste ce qu'il faut pour 4 images de 8 bits "
         "(l'en-t\x90te annonce plus de 8 bits) ; il n'est pas lu\n"},
        {"mono labelled colour", headerSays(noTrailer, 100, 8), SerStatus::SamplesNarrower, 0, "",
         "Erreur : fichier SER incoh\x8Erent : V.ser a 298 octets, juste ce qu'il faut pour 4 images "
         "monochromes (l'en-t\x90te annonce 3 plans de couleur) ; il n'est pas lu\n"},
        {"odd tail", oddTail, SerStatus::TooLong, 0, "",
         "Erreur : fichier SER trop long : V.ser a 331 octets, et l'en-t\x90te en annonce 330 au plus (4 images de 6x5, "
         "1 plan(s) de 8 bits, et leurs dates)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("V.ser");
        ASSERT_TRUE(writeWholeFile(path, c.file));
        SerHeader header;
        // Only the header is read here. Its status and warning depend on the file size, before any
        // frame is touched.
        ASSERT_EQ(readSerFileHeader(path, header), c.status);
        EXPECT_EQ(serHeaderWarning("V.ser", header), c.warning);
        // A file rejected at the header must give the same status through the frame read, with the
        // matching message.
        if (c.status != SerStatus::Loaded) {
            Read read = readFrame(dir, c.file, 1);
            EXPECT_EQ(read.status, c.status);
            EXPECT_EQ(serFailureMessage(read.status, "V.ser", 1, read.header), c.message);
            continue;
        }
        // For a cut file, or a count of 0, frames holds what the size allows, not the header's
        // count.
        EXPECT_EQ(header.frames, c.frames);
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            Read read = readFrame(dir, c.file, n);
            if (n > c.frames) {
                // Past the readable frames, the status tells the two cases apart. FrameOutOfRange
                // means the count was taken from the size; FrameMissing means the header's count
                // runs past what the file holds.
                EXPECT_EQ(read.status, header.countFromSize ? SerStatus::FrameOutOfRange : SerStatus::FrameMissing);
                continue;
            }
            ASSERT_EQ(read.status, SerStatus::Loaded);
            // Mono frames of a random picture: the mean of its colours.
            const std::vector<std::uint8_t> frame = encodeSerFrame(SerColour::Mono, 8, views[n - 1]);
            for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(read.image.pixels[4 * i], frame[i]);
        }
    }
}

// A path far longer than a line is kept whole in every video message, with
// the message's line end.
TEST(SerReader, MessagesKeepALongPathWholeWithTheirLineEnd) {
    // The path is 3000 characters, far longer than a line, to see that no message cuts or wraps
    // it.
    const std::string path = std::string(3000, 'd') + "/capture.ser";
    // The header fields are set directly, without reading any file: 4 frames announced and 2
    // present make the truncation warning.
    SerHeader header;
    header.frameCount = 4;
    header.frames = 2;
    header.truncated = true;
    EXPECT_EQ(serFailureMessage(SerStatus::CannotOpen, path, 1, header),
              "Erreur : impossible d'ouvrir l'image " + path + "\n");
    EXPECT_EQ(serHeaderWarning(path, header),
              "Attention : " + path + " est tronqu\x8E : il annonce 4 images et n'en contient que 2 enti\x8Ere(s) ; "
                                      "les images 3 \x88 4 manquent\n");
    test::CapturedConsole captured;
    Image image;
    // The path does not exist, so opening it as an AVI source fails before any decoding, and the
    // message must still end with one newline after the full path.
    ASSERT_EQ(loadPicture(captured.console, image, path, 2, nullptr, VideoKind::Avi), 1);
    EXPECT_EQ(captured.text(), "Chargement du fichier " + path + ", image 2\nErreur : impossible d'ouvrir l'image " +
                                   path + "\n");
}

}  // namespace
}  // namespace qv
