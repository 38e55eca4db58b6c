#pragma once
#include <cstdint>
#include <cstring>

// Sums kept in three bytes each, low byte first, added in place. The caller
// guarantees that no sum passes 2^24 - 1, so an addition never carries from
// one sum into the next.

namespace qv {

// Adds `add` to the sum at `at`.
inline void addPacked24(std::uint8_t* at, std::uint32_t add) {
    const std::uint32_t sum = (static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                               static_cast<std::uint32_t>(at[2]) << 16) +
                              add;
    at[0] = static_cast<std::uint8_t>(sum);
    at[1] = static_cast<std::uint8_t>(sum >> 8);
    at[2] = static_cast<std::uint8_t>(sum >> 16);
}

// Adds a0, a1, a2 to the three sums at `at` (nine bytes) with one 64-bit
// addition over the first eight bytes and the carry into the ninth: sums 0
// and 1 lie wholly in the first eight bytes, sum 2 has its top byte in the
// ninth.
inline void addPacked24x3(std::uint8_t* at, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t low;
    std::memcpy(&low, at, 8);
    const std::uint64_t add = static_cast<std::uint64_t>(a0) | static_cast<std::uint64_t>(a1) << 24 |
                              static_cast<std::uint64_t>(a2 & 0xFFFFu) << 48;
    const std::uint64_t sum = low + add;
    std::memcpy(at, &sum, 8);
    at[8] = static_cast<std::uint8_t>(at[8] + (a2 >> 16) + (sum < low ? 1 : 0));
#else
    addPacked24(at, a0);
    addPacked24(at + 3, a1);
    addPacked24(at + 6, a2);
#endif
}

}  // namespace qv
