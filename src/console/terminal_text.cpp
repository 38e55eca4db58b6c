/*
 * Decides whether console output goes to a UTF-8 terminal, and supplies a stream buffer for that
 * case. The buffer rewrites the program's three single-byte accented letters as two-byte UTF-8 and
 * passes existing UTF-8 sequences through. Across writes, it keeps track of how many continuation
 * bytes the last lead byte still expects.
 */
#include "console/terminal_text.h"

#include <cctype>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qv {

// Takes the first set, non-empty variable, lowercased and without hyphens, so "en_US.UTF-8"
// becomes "en_us.utf8" and matches. When all three are unset the answer is false.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* chosen = nullptr;
    for (const char* value : {lcAll, lcCtype, lang})
        if (value && *value) {
            chosen = value;
            break;
        }
    if (!chosen) return false;
    std::string name;
    for (const char* p = chosen; *p; ++p)
        if (*p != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return name.find("utf8") != std::string::npos;
}

bool terminalWantsUtf8(int fd) {
#ifdef _WIN32
    (void)fd;
    // On Windows the conversion is never wanted.
    return false;
#else
    return ::isatty(fd) == 1 && localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
#endif
}

bool isTerminal(int fd) {
#ifdef _WIN32
    return ::_isatty(fd) != 0;
#else
    return ::isatty(fd) == 1;
#endif
}

bool Utf8AccentBuffer::put(unsigned char byte) {
    const auto write = [this](const char* bytes, std::streamsize n) { return target_->sputn(bytes, n) == n; };
    // A byte in 0x80..0xBF while continuations are pending belongs to a UTF-8 sequence and passes
    // unchanged. This keeps a 0x88, 0x8E or 0x90 inside an echoed UTF-8 path from being rewritten.
    if (byte >= 0x80 && byte <= 0xBF && continuationBytes_ > 0) {
        --continuationBytes_;
        return write(reinterpret_cast<const char*>(&byte), 1);
    }
    // Any other byte resets the count: a lead byte sets how many continuations follow, and
    // anything else sets 0.
    continuationBytes_ = byte >= 0xC2 && byte <= 0xDF ? 1 : byte >= 0xE0 && byte <= 0xEF ? 2
                                                        : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                                                       : 0;
    switch (byte) {
    case 0x88:
        return write("\xC3\xA0", 2);
    case 0x8E:
        return write("\xC3\xA9", 2);
    case 0x90:
        return write("\xC3\xAA", 2);
    default:
        return write(reinterpret_cast<const char*>(&byte), 1);
    }
}

Utf8AccentBuffer::int_type Utf8AccentBuffer::overflow(int_type c) {
    // Writing end-of-file is a no-op that reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return put(static_cast<unsigned char>(traits_type::to_char_type(c))) ? c : traits_type::eof();
}

std::streamsize Utf8AccentBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i)
        if (!put(static_cast<unsigned char>(text[i]))) return i;
    return count;
}

int Utf8AccentBuffer::sync() { return target_->pubsync(); }

}  // namespace qv
