#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace qv {

// A message of a video reader, built as printf builds it: a path and a few
// numbers, never more than a line.
inline std::string videoMessage(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string videoMessage(const char* pattern, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

}  // namespace qv
