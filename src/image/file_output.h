#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Creates (or replaces) the file and writes every byte. A failed creation,
// a short write or a failed close returns false and removes what was written
// (when it is an ordinary file), so no truncated file is left behind looking
// like a good one.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Reads a whole file in binary. False when it cannot be opened or read
// (a directory, for instance, opens but cannot be read).
enum class FileRead { Ok, CannotOpen, ReadError };
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace qv
