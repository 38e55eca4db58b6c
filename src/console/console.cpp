/*
 * Builds printf-style text into strings of any length and sends it through a Console, which counts
 * the bytes it writes and can wait for one typed character. fatalStop ends a run by throwing
 * RunStopped.
 */
#include "console/console.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <vector>

namespace qv {

// Tries a 512-byte stack buffer first, and formats again into an exact-size heap buffer only when
// the text did not fit. A copy of the argument list is kept because the first vsnprintf uses up
// `arguments`. A formatting error or an empty result gives an empty string.
std::string formatTextList(const char* format, va_list arguments) {
    char small[512];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length > 0) {
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text.assign(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatTextList(format, arguments);
    va_end(arguments);
    return text;
}

void Console::print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatTextList(format, arguments);
    va_end(arguments);
    write(text);
}

void Console::write(const std::string& text) { write(text.data(), text.size()); }

void Console::write(const char* text, std::size_t size) {
    // Counts the bytes before writing them, whether or not the stream accepts them.
    printed_ += size;
    out_.write(text, static_cast<std::streamsize>(size));
}

void Console::flush() { out_.flush(); }

void Console::waitForKey() {
    // Flushes first so that a prompt is visible before the read blocks.
    out_.flush();
    if (waits_) in_.get();
}

void fatalStop(Console& console) {
    console.print("Erreur fatale, appuyez sur entree.\n");
    console.print("Fatal error. Press return.\n");
    console.waitForKey();
    throw RunStopped{1};
}

}  // namespace qv
