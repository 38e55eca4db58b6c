#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The zlib streams of PNG chunks and deflate-compressed TIFF strips. Both
// directions use the inflater and deflater of the header-only stb library,
// built into the program (the Windows program too) from this one file.

namespace qv {

// Inflates the zlib stream `data` (its two-byte header included) into
// `out`, which then holds exactly `expected` bytes. False when the stream is
// malformed, ends before `expected` bytes or would give more. Never reads
// outside `data`.
bool inflateZlibExactly(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                        std::size_t expected);

// A zlib stream of `data` (header, deflate blocks, Adler-32), the same bytes
// for the same input on every platform. Empty when memory runs out or the
// input is 2 GiB or more.
std::vector<std::uint8_t> deflateZlib(const std::uint8_t* data, std::size_t size);

}  // namespace qv
