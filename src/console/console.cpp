#include "console/console.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <vector>

namespace qv {

void Console::print(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    printed_ += static_cast<std::size_t>(length);
    if (static_cast<std::size_t>(length) < sizeof small) {
        out_.write(small, length);
    } else {
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        out_.write(large.data(), length);
    }
    va_end(again);
}

void Console::write(const std::string& text) { write(text.data(), text.size()); }

void Console::write(const char* text, std::size_t size) {
    printed_ += size;
    out_.write(text, static_cast<std::streamsize>(size));
}

void Console::flush() { out_.flush(); }

void Console::waitForKey() {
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
