// The integer pass of the two-pass searches, written once and compiled once
// per instruction set: the including file defines PAIR_NAMESPACE,
// PAIR_TARGET (a target attribute) and PAIR_WIDTH (pairs per step). GCC's
// and Clang's vector types carry the lanes; every sum is a whole number, so
// the lanes give the scalar code's sums exactly, in any order.
#include <algorithm>
#include <cstring>

#include "match/pair_sums.h"

// The helpers below pass vectors wider than the baseline's registers; they
// are inlined, so no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qv {
namespace PAIR_NAMESPACE {
namespace {

typedef std::uint32_t Words __attribute__((vector_size(PAIR_WIDTH * 4)));
typedef std::int32_t Ints __attribute__((vector_size(PAIR_WIDTH * 4)));
typedef std::uint64_t Longs __attribute__((vector_size(PAIR_WIDTH * 8)));

// Rows are cut into pieces short enough that the 32-bit lanes of the sums
// of v cannot overflow: each adds below 2^20 a step, at most
// kPiece / PAIR_WIDTH <= 1024 steps.
constexpr int kPiece = 4096;

// A pixel's colour byte `shift` / 8 as a lane.
PAIR_TARGET inline Ints byteOf(Words pixels, int shift) { return (Ints)((pixels >> shift) & 0xFFu); }

PAIR_TARGET void addRow(const std::uint8_t* a, const std::uint8_t* b, int columns, PairSums& sums) {
    int i = 0;
    while (i + PAIR_WIDTH <= columns) {
        const int end = std::min(columns, i + kPiece);
        Ints sumV = {}, uncovered = {};
        Longs sumVV = {};
        for (; i + PAIR_WIDTH <= end; i += PAIR_WIDTH) {
            Words p, q;
            std::memcpy(&p, a + 4 * i, sizeof p);
            std::memcpy(&q, b + 4 * i, sizeof q);
            // All ones in the lanes of pairs covered in both pictures.
            const Ints covered = (p >> 24 != 0u) & (q >> 24 != 0u);
            const Ints d0 = byteOf(q, 0) - byteOf(p, 0);
            const Ints d1 = byteOf(q, 8) - byteOf(p, 8);
            const Ints d2 = byteOf(q, 16) - byteOf(p, 16);
            const Ints v = (d0 * d0 + 4 * d1 * d1 + 4 * d2 * d2) & covered;
            uncovered += covered + 1;
            sumV += v;
            const Longs wide = __builtin_convertvector((Words)v, Longs);
            sumVV += wide * wide;
        }
        for (int k = 0; k < PAIR_WIDTH; ++k) {
            sums.v += sumV[k];
            sums.uncovered += uncovered[k];
            sums.vv += static_cast<std::int64_t>(sumVV[k]);
        }
    }
    for (; i < columns; ++i) addPairSums(a + 4 * i, b + 4 * i, sums);
}

}  // namespace

bool sumPairs(const PairRows& job, double limit, PairSums& sums) { return sumPairRows(job, limit, sums, addRow); }

}  // namespace PAIR_NAMESPACE
}  // namespace qv
