/*
 * Formats in two passes: the first measures the text, the second writes it. Empty output and a
 * formatting error both give an empty string.
 */
#include "base/Format.h"

#include <cstdio>

std::string VFormat(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up an argument list, so it gets a copy.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), format, args);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return text;
}
