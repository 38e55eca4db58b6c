#pragma once
#include <streambuf>

namespace qv {

// The console's messages carry their accented letters as single bytes (0x88
// a-grave, 0x8E e-acute, 0x90 e-circumflex). Written to a file or a pipe they
// stay so; a terminal working in UTF-8 would show them as replacement
// characters, so there they are turned into UTF-8.

// Whether a locale's settings, taken as the C library takes them (LC_ALL,
// else LC_CTYPE, else LANG; unset or empty ones skipped), name UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// Whether file descriptor `fd` is a terminal.
bool isTerminal(int fd);

// Whether file descriptor `fd` is a terminal and the environment's locale is UTF-8.
bool terminalWantsUtf8(int fd);

// Passes everything written to `target`, with the three accented bytes
// written as UTF-8. Bytes that belong to a UTF-8 sequence already (a path
// typed in UTF-8 and echoed) pass unchanged.
class Utf8AccentBuffer : public std::streambuf {
public:
    explicit Utf8AccentBuffer(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool put(unsigned char byte);

    std::streambuf* target_;
    int continuationBytes_ = 0;  // still expected after a UTF-8 lead byte
};

}  // namespace qv
