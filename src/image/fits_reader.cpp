/*
 * Decodes the primary picture of a FITS file held in memory. decodeFits reads the 80-byte header
 * cards up to END and keeps BITPIX, NAXIS, the sides, BZERO and BSCALE. It then checks the kind,
 * the shape and the size, finds the samples at the next 2880-byte block and turns each one into a
 * frame value. The values go through FrameSamples, which hands the pictures over only once every
 * pixel is written. Every failure returns a FitsStatus before the caller's pictures are touched,
 * and fitsFailureMessage turns that status into the sentence shown to the user.
 */
#include "image/fits_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/frame_samples.h"

namespace qv {
namespace {

// Header and data both come in blocks of 2880 bytes, which is 36 cards of 80 bytes.
constexpr std::size_t kBlock = 2880, kCard = 80;

// The value of a card "KEYWORD = value / comment" as text, trimmed.
std::string cardValue(const std::uint8_t* card) {
    // The value runs from byte 10 up to the first '/' (or the card's end) and is trimmed of spaces
    // on both sides: "NAXIS1  =                  640 / width" gives "640".
    std::size_t end = kCard;
    const char* text = reinterpret_cast<const char*>(card);
    for (std::size_t i = 10; i < kCard; ++i)
        if (text[i] == '/') {
            end = i;
            break;
        }
    std::size_t start = 10;
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    return std::string(text + start, end - start);
}

bool readNumber(const std::string& text, double& value) {
    // A value counts only when strtod reads it to its last character and the result is finite, so
    // an empty value, "12 x", "inf" and "nan" all fail.
    if (text.empty()) return false;
    // FITS allows a D exponent for doubles.
    std::string copy = text;
    for (char& c : copy)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && std::isfinite(value);
}

bool readWhole(const std::string& text, long long& value) {
    double number = 0;
    // Refuses fractions such as "2.5" and magnitudes above 1e12, which keeps the cast to long long
    // in range; "1.6E1" passes as 16.
    if (!readNumber(text, number) || number != std::floor(number) || std::fabs(number) > 1e12) return false;
    value = static_cast<long long>(number);
    return true;
}

// Ties go upward: 2.5 gives 3 and -2.5 gives -2.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

unsigned clampTo(double x, double largest) {
    // Negatives and not-a-number give 0, and anything above `largest` gives `largest`; callers
    // pass values that are already rounded, so the cast drops no fraction.
    if (!(x > 0)) return 0;  // not-a-number too
    return static_cast<unsigned>(x > largest ? largest : x);
}

}  // namespace

FitsStatus decodeFits(const std::uint8_t* data, std::size_t size, Image& image, DeepImage* deep) {
    if (size < 10 || std::memcmp(data, "SIMPLE  = ", 10) != 0) return FitsStatus::NotFits;
    // axes starts at -1 to mark NAXIS as not seen; sides[2] starts at 1 so a 2-D file has one
    // plane.
    long long bitpix = 0, axes = -1, sides[3] = {0, 0, 1};
    bool haveBitpix = false, haveSides[3] = {false, false, false};
    double zero = 0, scale = 1;
    std::size_t dataAt = 0;
    for (std::size_t at = 0;; at += kCard) {
        // Checked before each card, so a header without END gives CutShort and no card is read
        // past the end; the previous pass left at least 80 bytes, so size - at never wraps.
        if (size - at < kCard) return FitsStatus::CutShort;
        const std::uint8_t* card = data + at;
        const std::string key(reinterpret_cast<const char*>(card), 8);
        if (key == "END     ") {
            // The data start at the block after the one holding END: END at byte 2800 gives 2880,
            // and END at byte 2880 (the 37th card) gives 5760.
            dataAt = (at / kBlock + 1) * kBlock;
            break;
        }
        // Only cards with "= " in bytes 8 and 9 carry a value, so comment, history and blank cards
        // are skipped.
        const bool valued = card[8] == '=' && card[9] == ' ';
        if (!valued) continue;
        const std::string value = cardValue(card);
        // The first card is the SIMPLE card already matched above, and its value must be T.
        if (at == 0) {
            if (value != "T") return FitsStatus::BadHeader;
        } else if (key == "BITPIX  ") {
            if (!readWhole(value, bitpix)) return FitsStatus::BadHeader;
            haveBitpix = true;
        } else if (key == "NAXIS   ") {
            if (!readWhole(value, axes)) return FitsStatus::BadHeader;
        } else if (key.compare(0, 5, "NAXIS") == 0 && key[5] >= '1' && key[5] <= '3' && key[6] == ' ') {
            const int axis = key[5] - '1';
            if (!readWhole(value, sides[axis])) return FitsStatus::BadHeader;
            haveSides[axis] = true;
        } else if (key == "BZERO   ") {
            if (!readNumber(value, zero)) return FitsStatus::BadHeader;
        } else if (key == "BSCALE  ") {
            if (!readNumber(value, scale)) return FitsStatus::BadHeader;
        }
    }
    // BZERO and BSCALE keep 0 and 1 when their cards are absent.
    if (!haveBitpix || axes < 0) return FitsStatus::BadHeader;
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != -32) return FitsStatus::UnsupportedKind;
    if (axes != 2 && axes != 3) return FitsStatus::UnsupportedShape;
    // Only the first `axes` sides must be present; a 2-D file keeps sides[2] at 1.
    for (int a = 0; a < axes; ++a)
        if (!haveSides[a]) return FitsStatus::BadHeader;
    if (axes == 3 && sides[2] != 1 && sides[2] != 3) return FitsStatus::UnsupportedShape;
    if (sides[0] < 1 || sides[1] < 1 || sides[0] > kFrameMaxSide || sides[1] > kFrameMaxSide)
        return FitsStatus::BadSize;
    const int width = static_cast<int>(sides[0]), height = static_cast<int>(sides[1]);
    const int planes = axes == 3 ? static_cast<int>(sides[2]) : 1;
    // Bytes per sample come from BITPIX: 8 gives 1, 16 gives 2, and 32 or -32 give 4.
    const std::size_t sampleBytes = static_cast<std::size_t>(std::llabs(bitpix) / 8);
    const std::size_t planeSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t dataBytes = planeSamples * static_cast<std::size_t>(planes) * sampleBytes;
    // The last block's padding may be missing; the samples may not.
    if (dataAt > size || dataBytes > size - dataAt) return FitsStatus::CutShort;
    const std::uint8_t* samples = data + dataAt;

    // Sample i as stored: an unsigned byte, a signed big-endian 16- or 32-bit integer, or the bits
    // of a big-endian float.
    auto stored = [&](std::size_t i) -> double {
        const std::uint8_t* p = samples + i * sampleBytes;
        switch (bitpix) {
        case 8: return p[0];
        case 16: return static_cast<std::int16_t>(readBigEndian16(p));
        case 32: return static_cast<std::int32_t>(readBigEndian32(p));
        default: {
            const std::uint32_t bits = readBigEndian32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        }
    };
    auto physical = [&](std::size_t i) { return zero + scale * stored(i); };
    // Floats are scaled by 65535 only when every physical value of every plane lies in 0..1, so
    // the whole file is scanned before the first pixel is made; a single 1.5 makes all values
    // count as they are.
    bool unitRange = bitpix == -32;
    if (unitRange)
        for (std::size_t i = 0; i < planeSamples * static_cast<std::size_t>(planes) && unitRange; ++i) {
            const double v = physical(i);
            if (v < 0 || v > 1) unitRange = false;  // not-a-number counts as inside
        }
    auto frameValue = [&](std::size_t i) -> unsigned {
        const double v = physical(i);
        switch (bitpix) {
        case 8: return clampTo(roundHalfUp(v), 255);
        case 16: return clampTo(roundHalfUp(v), 65535);
        // Only the high 16 bits are kept: a physical 4294967295 gives 65535, and 65536 gives 1.
        case 32: return clampTo(roundHalfUp(v), 4294967295.0) >> 16;
        // In the unit range, 0.5 becomes 32767.5, which rounds to 32768.
        default: return clampTo(roundHalfUp(unitRange ? v * 65535 : v), 65535);
        }
    };
    try {
        FrameSamples frame;
        // BITPIX 8 makes an 8-bit frame and every other kind makes a 16-bit frame; the full-depth
        // picture is asked for only when `deep` is given.
        if (!frame.start(width, height, bitpix == 8 ? 8 : 16, deep != nullptr)) return FitsStatus::OutOfMemory;
        // For a 2-D file both offsets are 0, so the three colours read the same sample (grey). In
        // a cube the green and blue planes follow red, each planeSamples further on.
        const std::size_t green = planes == 3 ? planeSamples : 0, blue = planes == 3 ? 2 * planeSamples : 0;
        for (int row = 0; row < height; ++row) {
            const int y = height - 1 - row;  // the file's first row is the bottom one
            for (int x = 0; x < width; ++x) {
                // i indexes the file's order of samples within one plane, while y is the picture's
                // row.
                const std::size_t i = static_cast<std::size_t>(row) * width + x;
                frame.put(x, y, frameValue(i), frameValue(i + green), frameValue(i + blue));
            }
        }
        // Reached only after every pixel is written, so any earlier return leaves the caller's
        // pictures untouched.
        frame.handOver(image, deep);
    } catch (const std::bad_alloc&) {
        return FitsStatus::OutOfMemory;
    }
    return FitsStatus::Loaded;
}

std::string fitsFailureMessage(FitsStatus status, const std::string& path) {
    const char* reason = nullptr;
    // Each failure joins the path and a reason into one sentence. OutOfMemory uses a sentence of
    // its own, and Loaded gives an empty string.
    switch (status) {
    case FitsStatus::Loaded: return {};
    case FitsStatus::NotFits: reason = "n'est pas une image FITS (carte SIMPLE absente)"; break;
    case FitsStatus::CutShort:
        reason = "est tronqu\x8E (en-t\x90te sans carte END, ou donn\x8E" "es au-del\x88 de la fin du fichier)";
        break;
    case FitsStatus::BadHeader:
        reason = "a un en-t\x90te invalide (SIMPLE, BITPIX, NAXIS, BZERO ou BSCALE illisible)";
        break;
    case FitsStatus::UnsupportedKind:
        reason = "n'est pas lu : seuls les entiers de 8, 16 ou 32 bits et les r\x8E" "els de 32 bits le sont";
        break;
    case FitsStatus::UnsupportedShape:
        reason = "n'est ni une image 2D ni un cube de 3 plans (rouge, vert, bleu)";
        break;
    case FitsStatus::BadSize: reason = "a une largeur ou une hauteur nulle ou sup\x8Erieure \x88 32767"; break;
    case FitsStatus::OutOfMemory: return "Erreur : pas assez de memoire pour l'image " + path + "\n";
    }
    return "Erreur : le fichier FITS " + path + " " + reason + "\n";
}

}  // namespace qv
