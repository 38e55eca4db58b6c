#include "image/png_writer.h"

#include <array>
#include <cstdlib>
#include <string>

namespace qv {
namespace {

// Bits go out from the lowest of each byte, as the deflate format reads them.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
    }
    // A code of the fixed tables goes out from its highest bit.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1u);
    }
    void flush() {
        if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(byte_));
        byte_ = 0;
        used_ = 0;
    }

private:
    void bit(std::uint32_t b) {
        byte_ |= b << used_;
        if (++used_ == 8) flush();
    }
    std::vector<std::uint8_t>& out_;
    std::uint32_t byte_ = 0;
    int used_ = 0;
};

void literalOrLength(BitWriter& out, int symbol) {
    if (symbol < 144) out.code(0x30u + static_cast<std::uint32_t>(symbol), 8);
    else if (symbol < 256) out.code(0x190u + static_cast<std::uint32_t>(symbol - 144), 9);
    else if (symbol < 280) out.code(static_cast<std::uint32_t>(symbol - 256), 7);
    else out.code(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8);
}

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void match(BitWriter& out, int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length) --l;
    literalOrLength(out, 257 + l);
    out.bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    out.code(static_cast<std::uint32_t>(d), 5);
    out.bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The zlib header: deflate with a 32 KiB window, no dictionary, check bits.
const std::uint8_t kZlibHeader[2] = {0x78, 0x01};

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1u ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian(png, crc32(png.data() + start, png.size() - start) ^ 0xFFFFFFFFu);
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

std::vector<std::uint8_t> deflateStored(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out(kZlibHeader, kZlibHeader + 2);
    std::size_t at = 0;
    do {
        const std::size_t size = std::min<std::size_t>(65535, bytes.size() - at);
        out.push_back(at + size == bytes.size() ? 1 : 0);  // the last block, stored
        out.push_back(static_cast<std::uint8_t>(size));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(~size));
        out.push_back(static_cast<std::uint8_t>(~size >> 8));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < bytes.size());
    putBigEndian(out, adler32(bytes));
    return out;
}

std::vector<std::uint8_t> deflateFixed(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out(kZlibHeader, kZlibHeader + 2);
    BitWriter bits(out);
    bits.bits(1, 1);  // the last block
    bits.bits(1, 2);  // with the fixed codes
    // Earlier places of each 3-byte string, newest first, within 32 KiB.
    constexpr std::size_t kWindow = 32768, kHashSize = 1 << 15;
    constexpr int kMaxChain = 48;
    std::vector<std::int64_t> head(kHashSize, -1), previous(kWindow, -1);
    const std::size_t n = bytes.size();
    const auto hash = [&](std::size_t i) {
        return ((static_cast<std::size_t>(bytes[i]) << 10) ^ (static_cast<std::size_t>(bytes[i + 1]) << 5) ^ bytes[i + 2]) &
               (kHashSize - 1);
    };
    const auto insert = [&](std::size_t i) {
        if (i + 2 >= n) return;
        const std::size_t h = hash(i);
        previous[i % kWindow] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };
    std::size_t i = 0;
    while (i < n) {
        int bestLength = 0;
        std::size_t bestDistance = 0;
        if (i + 2 < n) {
            std::int64_t candidate = head[hash(i)];
            const std::size_t longest = std::min<std::size_t>(258, n - i);
            for (int chain = 0; chain < kMaxChain && candidate >= 0 && i - static_cast<std::size_t>(candidate) <= kWindow - 1;
                 ++chain) {
                const std::size_t from = static_cast<std::size_t>(candidate);
                std::size_t length = 0;
                while (length < longest && bytes[from + length] == bytes[i + length]) ++length;
                if (static_cast<int>(length) > bestLength) {
                    bestLength = static_cast<int>(length);
                    bestDistance = i - from;
                    if (length == longest) break;
                }
                const std::int64_t next = previous[from % kWindow];
                if (next >= candidate) break;  // the slot was taken by a newer place
                candidate = next;
            }
        }
        if (bestLength >= 3) {
            match(bits, bestLength, static_cast<int>(bestDistance));
            for (int k = 0; k < bestLength; ++k) insert(i + static_cast<std::size_t>(k));
            i += static_cast<std::size_t>(bestLength);
        } else {
            literalOrLength(bits, bytes[i]);
            insert(i);
            ++i;
        }
    }
    literalOrLength(bits, 256);  // end of the block
    bits.flush();
    putBigEndian(out, adler32(bytes));
    return out;
}

std::vector<std::uint8_t> encodePng(ImageView picture) {
    const int width = picture.width, height = picture.height;
    bool grey = true;
    for (int y = 0; y < height && grey; ++y) {
        const std::uint8_t* p = picture.pixel(0, y);
        for (int x = 0; x < width && grey; ++x, p += 4) grey = p[0] == p[1] && p[1] == p[2];
    }
    const int channels = grey ? 1 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> row(rowBytes), above(rowBytes, 0), filtered(rowBytes), best(rowBytes);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = picture.pixel(0, y);
        for (int x = 0; x < width; ++x, p += 4) {
            if (grey) row[static_cast<std::size_t>(x)] = p[1];
            else for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] = p[2 - c];
        }
        // The filter whose bytes, read as signed, sum smallest in size.
        long bestSum = -1;
        int bestFilter = 0;
        for (int filter = 0; filter < 5; ++filter) {
            long sum = 0;
            for (std::size_t k = 0; k < rowBytes; ++k) {
                const int a = k >= static_cast<std::size_t>(channels) ? row[k - channels] : 0;
                const int b = above[k];
                const int c = k >= static_cast<std::size_t>(channels) ? above[k - channels] : 0;
                int predicted = 0;
                if (filter == 1) predicted = a;
                else if (filter == 2) predicted = b;
                else if (filter == 3) predicted = (a + b) / 2;
                else if (filter == 4) predicted = paeth(a, b, c);
                filtered[k] = static_cast<std::uint8_t>(row[k] - predicted);
                sum += std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[k])));
            }
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                bestFilter = filter;
                best.swap(filtered);
            }
        }
        raw.push_back(static_cast<std::uint8_t>(bestFilter));
        raw.insert(raw.end(), best.begin(), best.end());
        above.swap(row);
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(grey ? 0 : 2), 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", deflateFixed(raw));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace qv
