#pragma once
#include <cstdarg>
#include <cstddef>
#include <iosfwd>
#include <string>

// MinGW's own printf knows no %zu; the program uses the C99 one there
// (__USE_MINGW_ANSI_STDIO), so the compiler checks formats against that.
#if defined(__MINGW32__)
#define QV_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QV_PRINTF_FORMAT printf
#endif

namespace qv {

// The one way a message is built from a printf pattern: any length, nothing
// cut, the line end kept.
std::string formatText(const char* format, ...) __attribute__((format(QV_PRINTF_FORMAT, 1, 2)));
std::string formatTextList(const char* format, va_list arguments);

// Every message of a run goes through one Console, byte for byte: standard
// output in the program, string streams in tests. It also reads the single
// character of the waits for Enter.
class Console {
public:
    Console(std::ostream& out, std::istream& in) : out_(out), in_(in) {}

    void print(const char* format, ...) __attribute__((format(QV_PRINTF_FORMAT, 2, 3)));
    void write(const std::string& text);
    void write(const char* text, std::size_t size);
    void flush();
    // Reads one character; returns at once when input is closed or at its
    // end, or when the waits are off.
    void waitForKey();
    // No wait for Enter at all: a run started by another program (a script
    // on the command line, its input a pipe or a file) must end on its own.
    void stopWaiting() { waits_ = false; }
    // Bytes printed so far through this console.
    std::size_t printed() const { return printed_; }

private:
    std::ostream& out_;
    std::istream& in_;
    std::size_t printed_ = 0;
    bool waits_ = true;
};

// Thrown by fatalStop after its messages and its wait; the program's main
// turns it into the exit status. Unwinding closes the files of the run, so a
// shift list written so far is kept.
// An interruption (Ctrl-C, SIGTERM) ends the run the same way, marked as such
// so that what reports the run does not call it an error.
struct RunStopped {
    int exitStatus;
    bool interrupted = false;
};

// The single way a run ends on an error: two lines, a wait for one
// character, exit status 1. Callers print their own message first.
[[noreturn]] void fatalStop(Console& console);

}  // namespace qv
