// PNG, TIFF and FITS frames written by other writers (stb, libtiff,
// cfitsio, and chunks made here for 16-bit PNG) read back to the same
// pixels, and malformed or cut-short files refused with their reason.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <random>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "image/bmp.h"
#include "image/file_output.h"
#include "image/frame_samples.h"
#include "image/fits_reader.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "image/tiff_reader.h"
#include "image/zlib_stream.h"
#include "support/test_support.h"
#include "video/frame_loader.h"

namespace qv {
namespace {

// Every builder and expectFrame use this one size. A row of three 16-bit samples is 13 × 6 = 78
// bytes, which is not a multiple of four.
constexpr int kW = 13, kH = 7;  // odd sizes: row ends and paddings show

// The samples of a test frame: `channels` per pixel (1 grey, 2 grey+alpha,
// 3 RGB, 4 RGBA), values below 2^bits, rows from the top.
std::vector<unsigned> samplesOf(int channels, int bits, unsigned seed) {
    // The generator is seeded by the caller, so each case draws the same samples on every run and
    // a failure repeats.
    std::mt19937 random(seed);
    std::vector<unsigned> values(static_cast<std::size_t>(kW) * kH * channels);
    // The mask keeps each sample below 2^bits, for example 0..255 for 8 bits and 0..65535 for 16.
    for (unsigned& v : values) v = random() & ((1u << bits) - 1);
    // The first sample of the first pixel is overwritten, so the top of the range (255 or 65535)
    // is read back in every frame.
    values[0] = (1u << bits) - 1;  // the largest value once
    return values;
}

// What a frame of these samples must read as: the 8-bit picture (high byte)
// and, for 16 bits, every sample in the full-depth one.
void expectFrame(const std::vector<unsigned>& values, int channels, int bits, const Image& image, const DeepImage& deep) {
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    // An 8-bit source must leave the full-depth picture at depth 0. Only 16-bit sources fill it.
    EXPECT_EQ(deep.depth, bits == 16 ? 16 : 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // This is the index of the pixel's first sample, with `channels` samples per pixel and
            // rows packed.
            const unsigned* p = &values[(static_cast<std::size_t>(y) * kW + x) * channels];
            const bool grey = channels <= 2;
            // Grey sources (1 or 2 channels) spread their single grey sample to all three colours.
            // Alpha samples (the 2nd or 4th channel) take no part in the check.
            const unsigned rgb[3] = {p[0], grey ? p[0] : p[1], grey ? p[0] : p[2]};
            for (int k = 0; k < 3; ++k) {
                // Pictures are stored blue, green, red, so rgb[k] lands at byte 2 - k. A 16-bit
                // sample reads as its high byte, for example 0xABCD as 0xAB.
                ASSERT_EQ(image.pixel(x, y)[2 - k], bits == 16 ? rgb[k] >> 8 : rgb[k]) << x << "," << y << " k" << k;
                if (bits == 16) ASSERT_EQ(deep.pixel(x, y)[2 - k], rgb[k]) << x << "," << y;
            }
            // Coverage is full even for sources with an alpha channel, so alpha never reaches the
            // picture.
            ASSERT_EQ(image.pixel(x, y)[3], 255);
            if (bits == 16) ASSERT_EQ(deep.pixel(x, y)[3], kDeepFull);
        }
}

std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& body) {
    // The chunk length is the body size as four big-endian bytes.
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(body.size() >> 24), static_cast<std::uint8_t>(body.size() >> 16),
                                     static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and the body but not the length field, hence the start at +4 and the
    // size of body + 4. For IEND it is the CRC of the four type letters alone.
    const std::uint32_t crc = pngCrc(out.data() + 4, body.size() + 4);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

// A 16-bit PNG made chunk by chunk, each row with filter `y % 5` applied
// as the format defines it.
std::vector<std::uint8_t> png16(const std::vector<unsigned>& values, int channels) {
    // Indexed by channel count (index 0 unused): grey 0, grey+alpha 4, RGB 2, RGBA 6, the PNG
    // colour types.
    static const int colourTypes[] = {0, 0, 4, 2, 6};
    // step is the bytes per pixel (6 for RGB at 16 bits), the distance the filters look back for
    // the left and upper-left bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(kW) * channels * 2, step = channels * 2;
    std::vector<std::uint8_t> raw(kH * rowBytes), rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each 16-bit sample is stored high byte first, as PNG requires.
        raw[2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
        raw[2 * i + 1] = static_cast<std::uint8_t>(values[i]);
    }
    for (int y = 0; y < kH; ++y) {
        const std::uint8_t* line = &raw[y * rowBytes];
        // The top row has no row above, so the upper and upper-left bytes count as zero there, as
        // the format defines.
        const std::uint8_t* up = y > 0 ? line - rowBytes : nullptr;
        // Over the seven rows this gives None, Sub, Up, Average, Paeth, then None and Sub again,
        // so the reader meets every filter.
        const int filter = y % 5;
        rows.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= step ? line[i - step] : 0, b = up ? up[i] : 0, c = up && i >= step ? up[i - step] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties go first to the left byte, then to the one above, then to the upper-left, as
            // the Paeth predictor requires.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predicted[] = {0, a, b, (a + b) / 2, paeth};
            // The difference wraps modulo 256 in the byte cast, which is how PNG filters are
            // defined.
            rows.push_back(static_cast<std::uint8_t>(line[i] - predicted[filter]));
        }
    }
    // The eight-byte signature every PNG file starts with.
    std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
    // Width and height fit in the low byte of their four big-endian bytes. Then come bit depth 16,
    // the colour type, and zero for compression, filter and interlace.
    const std::vector<std::uint8_t> header = {0, 0, 0, kW, 0, 0, 0, kH, 16, static_cast<std::uint8_t>(colourTypes[channels]), 0, 0, 0};
    // The tEXt chunk sits between IHDR and IDAT, so the reader must skip an ancillary chunk. Its
    // 3-byte body makes it 15 bytes long, the figure used to find IDAT in the malformed-file test.
    for (const auto& c : {chunk("IHDR", header), chunk("tEXt", {'a', 0, 'b'}), chunk("IDAT", deflateZlib(rows.data(), rows.size())),
                          chunk("IEND", {})})
        file.insert(file.end(), c.begin(), c.end());
    return file;
}

std::vector<std::uint8_t> png8(const std::vector<unsigned>& values, int channels) {
    // Samples are all below 256 for 8 bits, so casting to bytes keeps them whole. stb then filters
    // and compresses on its own, and STBIW_FREE releases the buffer it allocated.
    std::vector<std::uint8_t> bytes(values.begin(), values.end());
    int length = 0;
    unsigned char* file = stbi_write_png_to_mem(bytes.data(), kW * channels, kW, kH, channels, &length);
    std::vector<std::uint8_t> out(file, file + length);
    STBIW_FREE(file);
    return out;
}

std::vector<std::uint8_t> tiff(const std::vector<unsigned>& values, int channels, int bits, int compression,
                               int predictor, const std::string& path) {
    // libtiff writes to `path`, and the bytes are read back only after TIFFClose, when the file is
    // complete.
    TIFF* file = TIFFOpen(path.c_str(), "w");
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_COMPRESSION, compression);
    // Predictor 1 means none, so the tag is set only for horizontal differencing (2).
    if (predictor != 1) TIFFSetField(file, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, 3);  // three strips, the last shorter
    if (channels == 2 || channels == 4) {
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(file, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // A row is 13 × channels × bits / 8 bytes, for example 104 for RGBA at 16 bits.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kW) * channels * bits / 8);
    for (int y = 0; y < kH; ++y) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * channels; ++i) {
            const unsigned v = values[y * kW * channels + i];
            if (bits == 8)
                row[i] = static_cast<std::uint8_t>(v);
            else
                std::memcpy(&row[2 * i], &v, 2);  // host order, which libtiff writes
        }
        // The last argument is sample plane 0, the only plane with contiguous samples.
        TIFFWriteScanline(file, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(file);
    const std::string text = test::readText(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A FITS file by cfitsio: BITPIX `bitpix`, one plane or three, each value
// stored as (v - zero) / scale, rows from the bottom.
std::vector<std::uint8_t> fits(const std::vector<unsigned>& values, int channels, int bitpix, double zero,
                               double scale, const std::string& path) {
    // cfitsio calls do nothing once status is nonzero, so the single check after closing catches
    // the first failure.
    int status = 0;
    fitsfile* file = nullptr;
    // fits_create_file refuses a name that already exists, and the cut test reuses one path for
    // every case.
    std::remove(path.c_str());
    fits_create_file(&file, path.c_str(), &status);
    // The third axis is used only for three planes. With two axes it is ignored.
    long axes[3] = {kW, kH, 3};
    fits_create_img(file, bitpix, channels == 3 ? 3 : 2, axes, &status);
    if (bitpix != -32) {
        fits_write_key_dbl(file, "BZERO", zero, 12, nullptr, &status);
        fits_write_key_dbl(file, "BSCALE", scale, 12, nullptr, &status);
        // With cfitsio's own scaling turned off, the numbers in `stored` are written as they are,
        // while the header keeps BZERO and BSCALE for the reader to apply.
        fits_set_bscale(file, 1.0, 0.0, &status);  // the raw numbers below are what is stored
    }
    const int planes = channels == 3 ? 3 : 1;
    std::vector<double> stored(values.size());
    for (int k = 0; k < planes; ++k)
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x) {
                // Stored row 0 takes sample row kH - 1. Planes follow one another (k varies
                // slowest) instead of being interleaved like the samples.
                const unsigned v = values[((kH - 1 - row) * kW + x) * channels + k];
                stored[(static_cast<std::size_t>(k) * kH + row) * kW + x] =
                    bitpix == -32 ? (v / 65535.0) : (v - zero) / scale;
            }
    fits_write_img(file, TDOUBLE, 1, static_cast<LONGLONG>(stored.size()), stored.data(), &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0);
    const std::string text = test::readText(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// `bits` is the depth expected on reading, not the file's own. `make` builds the file's bytes from
// the samples and a scratch path that the PNG builders ignore.
struct Case {
    const char* name;
    int channels;
    int bits;
    std::function<std::vector<std::uint8_t>(const std::vector<unsigned>&, const std::string&)> make;
};

// Per channel count there are 2 PNG and 2 × 3 × 2 = 12 TIFF cases, 56 in all, plus 5 FITS cases
// for grey and RGB: 66 cases.
std::vector<Case> everyKind() {
    std::vector<Case> cases;
    for (int channels : {1, 2, 3, 4}) {
        cases.push_back({"png8", channels, 8, [=](auto& v, auto&) { return png8(v, channels); }});
        cases.push_back({"png16", channels, 16, [=](auto& v, auto&) { return png16(v, channels); }});
        for (int bits : {8, 16})
            for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE})
                for (int predictor : {1, 2})
                    cases.push_back({"tiff", channels, bits, [=](auto& v, auto& path) {
                                         return tiff(v, channels, bits, compression, predictor, path);
                                     }});
    }
    for (int channels : {1, 3}) {
        cases.push_back({"fits8", channels, 8, [=](auto& v, auto& p) { return fits(v, channels, 8, 0, 1, p); }});
        // BZERO 32768 lets the signed 16-bit BITPIX hold the unsigned samples 0..65535.
        cases.push_back({"fits16", channels, 16, [=](auto& v, auto& p) { return fits(v, channels, 16, 32768, 1, p); }});
        // Zero 1 and scale 2 store only odd samples exactly, which is why the test sets the low
        // bit of each sample for this case.
        cases.push_back({"fits16 scaled", channels, 16, [=](auto& v, auto& p) { return fits(v, channels, 16, 1, 2, p); }});
        // The samples are moved to the top of 32 bits (0xABCD becomes 0xABCD0000) with BZERO 2^31,
        // yet read back expecting the original 16-bit values, so the reader must keep the high 16
        // bits.
        cases.push_back({"fits32", channels, 16, [=](auto& v, auto& p) {
                             std::vector<unsigned> high(v);
                             for (unsigned& s : high) s <<= 16;
                             return fits(high, channels, 32, 2147483648.0, 1, p);
                         }});
        // Floats v / 65535 are expected to read back as the 16-bit v.
        cases.push_back({"fits float", channels, 16, [=](auto& v, auto& p) { return fits(v, channels, -32, 0, 1, p); }});
    }
    return cases;
}

TEST(FrameFiles, EveryKindAndDepthReadsBackToItsPixels) {
    test::TempDir dir;
    int n = 0;
    for (const Case& c : everyKind()) {
        SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(c.channels) + " bits " + std::to_string(c.bits) +
                     " case " + std::to_string(n));
        // The seed is the case's number, starting at 1, so each case has its own samples and its
        // own file f1, f2, ...
        std::vector<unsigned> values = samplesOf(c.channels, c.bits, static_cast<unsigned>(++n));
        if (std::string(c.name) == "fits16 scaled")
            for (unsigned& v : values) v |= 1;  // odd values: 1 + 2 x stored
        const std::vector<std::uint8_t> file = c.make(values, dir.file("f" + std::to_string(n)));
        Image image;
        DeepImage deep;
        const FrameFormat format = pictureFormatOf(file.data(), file.size());
        // The BMP format is what pictureFormatOf gives when none of these signatures is found, so
        // this shows the file was recognised.
        ASSERT_NE(format, FrameFormat::Bmp);
        std::string message;
        // Passing `deep` lets 16-bit sources fill the full-depth picture that expectFrame checks.
        ASSERT_EQ(decodePicture(format, file.data(), file.size(), "f", image, &deep, message), FrameLoad::Loaded)
            << message;
        expectFrame(values, c.channels, c.bits, image, deep);
    }
}

// Every cut of a good file is refused with a message, never read past its end.
TEST(FrameFiles, CutShortFilesAreRefused) {
    test::TempDir dir;
    for (const Case& c : everyKind()) {
        const std::vector<std::uint8_t> file = c.make(samplesOf(c.channels, c.bits, 5), dir.file("cut"));
        // The step of 1 + size / 40 gives about forty cuts per file, starting from an empty one.
        // `keep` never reaches the full size.
        for (std::size_t keep = 0; keep < file.size(); keep += 1 + file.size() / 40) {
            std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
            // The format comes from the whole file, so even a cut too short to hold a signature
            // reaches that format's reader.
            const FrameFormat format = pictureFormatOf(file.data(), file.size());
            Image image;
            std::string message;
            const bool loaded =
                decodePicture(format, cut.data(), cut.size(), "cut", image, nullptr, message) == FrameLoad::Loaded;
            // A TIFF's directory may come after its strips, a FITS file may lack its last padding.
            if (loaded) {
                // Only a FITS file may still load, and only when less than one 2880-byte block has
                // been cut off.
                EXPECT_TRUE(format == FrameFormat::Fits && keep + 2880 > file.size()) << c.name << " cut at " << keep;
                continue;
            }
            // Every refusal must carry the common prefix of the reader's messages.
            EXPECT_NE(message.find("Erreur : le fichier"), std::string::npos) << message;
            // A fresh picture keeps width 0 when the read is refused.
            EXPECT_EQ(image.width, 0);
        }
    }
}

// Byte `at` of a file set to `value`.
std::vector<std::uint8_t> with(std::vector<std::uint8_t> file, std::size_t at, std::uint8_t value) {
    // at() throws instead of writing past the end for an offset outside the file.
    file.at(at) = value;
    return file;
}

// A chunk's field changed and its CRC made right again.
std::vector<std::uint8_t> withChunkField(std::vector<std::uint8_t> file, std::size_t chunkAt, std::size_t at, std::uint8_t value) {
    // `at` is an absolute offset and `chunkAt` the chunk's first byte. The CRC is recomputed and
    // written after the body, so only the field check can refuse the file.
    file.at(at) = value;
    const std::uint32_t length = readBigEndian32(&file[chunkAt]);
    const std::uint32_t crc = pngCrc(&file[chunkAt + 4], length + 4);
    for (int k = 0; k < 4; ++k) file[chunkAt + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    return file;
}

TEST(FrameFiles, EachMalformedFileHasItsOwnReason) {
    test::TempDir dir;
    const std::vector<std::uint8_t> png = png16(samplesOf(3, 16, 1), 3);
    const std::vector<std::uint8_t> tif = tiff(samplesOf(1, 16, 2), 1, 16, COMPRESSION_LZW, 1, dir.file("t.tif"));
    const std::vector<std::uint8_t> fit = fits(samplesOf(1, 16, 3), 1, 16, 32768, 1, dir.file("t.fit"));
    // The helper scans the 36 cards of the first 2880-byte header block for the key padded to 8
    // characters and replaces each matching card with "KEY     = value", space-padded to 80. A key
    // that is absent leaves the file unchanged.
    auto fitsCard = [&](const char* key, const char* value) {
        std::vector<std::uint8_t> file = fit;
        for (std::size_t at = 0; at < 2880; at += 80)
            if (std::memcmp(&file[at], (std::string(key) + std::string(8 - std::strlen(key), ' ')).data(), 8) == 0) {
                std::string card = std::string(key) + std::string(8 - std::strlen(key), ' ') + "= " + value;
                card.resize(80, ' ');
                std::memcpy(&file[at], card.data(), 80);
            }
        return file;
    };
    auto tiffField = [&](unsigned tag, unsigned value) {
        std::vector<std::uint8_t> file = tif;
        // The header is read as little-endian: the first directory's offset is in bytes 4–7. The
        // directory is a 2-byte count followed by 12-byte entries of tag, type, count and value,
        // of which only the value's low two bytes are rewritten.
        const std::uint32_t dir0 = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
        const unsigned entries = file[dir0] | file[dir0 + 1] << 8;
        for (unsigned e = 0; e < entries; ++e) {
            std::uint8_t* entry = &file[dir0 + 2 + 12 * e];
            if ((entry[0] | entry[1] << 8) == tag) {
                entry[8] = static_cast<std::uint8_t>(value);
                entry[9] = static_cast<std::uint8_t>(value >> 8);
            }
        }
        return file;
    };
    std::vector<std::uint8_t> noEnd = png;
    // Dropping the last 12 bytes removes exactly the IEND chunk, whose body is empty.
    noEnd.resize(png.size() - 12);
    // The IDAT chunk (after IHDR and a tEXt chunk) holding half its stream.
    const std::size_t idat = 8 + 25 + 15, idatLength = readBigEndian32(&png[idat]);
    std::vector<std::uint8_t> badIdat(png.begin(), png.begin() + idat);
    // This is a new IDAT holding the first half of the compressed stream with a correct CRC, so
    // only the stream itself is at fault.
    const std::vector<std::uint8_t> half = chunk("IDAT", {png.begin() + idat + 8, png.begin() + idat + 8 + idatLength / 2});
    badIdat.insert(badIdat.end(), half.begin(), half.end());
    // IEND is put back, so the file still ends properly.
    badIdat.insert(badIdat.end(), png.end() - 12, png.end());
    // The IHDR body starts at byte 16: +3 is the low byte of the width, +8 the bit depth, +10 the
    // compression method, +12 interlace, while byte 20 (height) is changed without mending the
    // CRC. Byte 37 is the first letter of the tEXt type, so an upper-case letter turns it into an
    // unknown critical chunk. TIFF tags 256, 258 and 259 are width, bits per sample and
    // compression, and byte 7 is the high byte of the directory offset.
    const struct {
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {with(png, 1, 'Q'), "n'est pas une image BMP"},
        {with(png, 20, 0xFF), "somme de controle"},
        {noEnd, "tronqu\x8E (un bloc"},
        {withChunkField(png, 8, 8 + 8 + 3, 0), "largeur ou une hauteur nulle"},
        {withChunkField(png, 8, 8 + 8 + 8, 4), "seules les images de 8 ou 16 bits"},
        {withChunkField(png, 8, 8 + 8 + 12, 1), "entrelac\x8E"},
        {withChunkField(png, 8, 8 + 8 + 10, 1), "en-t\x90te IHDR"},
        {withChunkField(png, 8 + 25, 8 + 25 + 4, 'T'), "bloc indispensable inconnu"},
        {badIdat, "compress\x8E" "es illisibles"},
        {with(tif, 2, 43), "n'est pas une image BMP"},
        {tiffField(259, 7), "compression autre que LZW"},
        {tiffField(258, 12), "entiers de 8 ou 16 bits"},
        {tiffField(256, 0), "largeur ou une hauteur nulle"},
        {with(tif, 7, 0x7F), "r\x8E" "pertoire de champs"},
        {fitsCard("BITPIX", "64"), "entiers de 8, 16 ou 32 bits"},
        {fitsCard("NAXIS", "1"), "ni une image 2D"},
        {fitsCard("NAXIS1", "0"), "largeur ou une hauteur nulle"},
        {fitsCard("BSCALE", "abc"), "en-t\x90te invalide"},
        {fitsCard("SIMPLE", "F"), "en-t\x90te invalide"},
        {std::vector<std::uint8_t>(fit.begin(), fit.begin() + 2880 + 100), "tronqu\x8E (en-t\x90te sans carte END, ou donn\x8E" "es"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        const std::string path = dir.file("bad");
        ASSERT_TRUE(writeWholeFile(path, c.file));
        test::CapturedConsole captured;
        Image image;
        // The destination starts at 2 × 2, so the final width check shows that a refusal leaves it
        // untouched.
        Image kept = makeImage(2, 2, 0, 0);
        image = kept;
        const FrameFormat format = pictureFormatOf(c.file.data(), c.file.size());
        // A file that no longer carries any of these signatures must be refused by the BMP reader
        // instead.
        if (format == FrameFormat::Bmp) {
            // No signature of these formats: the BMP reader speaks.
            EXPECT_EQ(decodeBmp(c.file.data(), c.file.size(), image), BmpStatus::NotBmp);
            continue;
        }
        std::string message;
        // The message must give both the case's own reason and the path passed in.
        EXPECT_NE(decodePicture(format, c.file.data(), c.file.size(), path, image, nullptr, message), FrameLoad::Loaded);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos);
        EXPECT_EQ(image.width, 2);  // untouched
    }
}

// TIFF LZW beyond what libtiff's short strips reach: a table that fills up
// to 12-bit codes decodes like the bytes that made it.
TEST(FrameFiles, LongLzwStripsDecode) {
    test::TempDir dir;
    // A single strip of 1500 × 40 = 60000 bytes.
    const int w = 1500, h = 40;
    std::mt19937 random(7);
    TIFF* file = TIFFOpen(dir.file("big.tif").c_str(), "w");
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> all(static_cast<std::size_t>(w) * h);
    // Every seventh byte is random, and the rest repeat i / 300, giving both long repeated strings
    // and fresh ones to grow the code table.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i % 7 == 0 ? random() : i / 300);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(file, &all[static_cast<std::size_t>(y) * w], static_cast<std::uint32_t>(y), 0);
    TIFFClose(file);
    const std::string text = test::readText(dir.file("big.tif"));
    Image image;
    ASSERT_EQ(decodeTiff(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), image), TiffStatus::Loaded);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(image.pixel(x, y)[0], all[static_cast<std::size_t>(y) * w + x]);
}

// The check values of the CRC-32 of PNG chunks, at every length around the
// four-byte steps.
TEST(FrameFiles, ChunkCrcsAreTheStandardOnes) {
    const std::string digits = "123456789";
    // The standard CRC-32 check value of the nine digits.
    EXPECT_EQ(pngCrc(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
    EXPECT_EQ(pngCrc(reinterpret_cast<const std::uint8_t*>("IEND"), 4), 0xAE426082u);
    // With nothing to read, the starting value and the final inversion cancel out to 0.
    EXPECT_EQ(pngCrc(nullptr, 0), 0u);
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(37);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    // Lengths 0..37 reach every remainder modulo four across several four-byte steps.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::uint32_t crc = 0xFFFFFFFFu;  // bit by bit, as the format defines it
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= bytes[i];
            // Each bit shifted out that is set applies the reflected CRC-32 polynomial.
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        EXPECT_EQ(pngCrc(bytes.data(), n), crc ^ 0xFFFFFFFFu) << n;
    }
}

// The composite's PNG: 16-bit RGB, its notes, the samples as given.
TEST(FrameFiles, The16BitPngReadsBack) {
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
    std::mt19937 random(3);
    // Full 16-bit random samples, so both bytes of each sample are checked.
    for (std::uint16_t& v : rgb) v = static_cast<std::uint16_t>(random());
    const std::vector<std::uint8_t> file = encodePng16(rgb.data(), kW, kH, {{"Software", "x"}});
    Image image;
    DeepImage deep;
    ASSERT_EQ(decodePng(file.data(), file.size(), image, &deep), PngStatus::Loaded);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(deep.pixel(x, y)[2 - k], rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + k]);
    // That is the tEXt type, the keyword, a zero byte, then the text. The length of 14 keeps the
    // embedded zero byte in the string.
    EXPECT_NE(std::string(file.begin(), file.end()).find(std::string("tEXtSoftware\0x", 14)), std::string::npos);
}

}  // namespace
}  // namespace qv
