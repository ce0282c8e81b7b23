/*
 * Small byte-string helpers for case folding, comparison, prefix tests, parsing, splitting and
 * printf-style formatting. They keep no shared state, so calls can come in any order. The case
 * functions go byte by byte through the header's ASCII converters, and FormatString only wraps its
 * variadic arguments for VFormatString.
 */
#include "Runtime/Utilities/TextUtility.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string ToLowerCopy(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = ToLowerASCIIChar(c);
    return result;
}

std::string ToUpperCopy(const std::string& text)
{
    std::string result(text);
    ToUpperInPlace(result);
    return result;
}

void ToUpperInPlace(std::string& text)
{
    for (char& c : text)
        c = ToUpperASCIIChar(c);
}

int CompareCaseInsensitive(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Going through signed char fixes the order whatever the signedness of plain char: byte
        // 0xE9 becomes -23 and sorts before "a" (97).
        signed char left = static_cast<signed char>(ToLowerASCIIChar(*a));
        signed char right = static_cast<signed char>(ToLowerASCIIChar(*b));
        if (left != right)
            return left - right;
        // Both bytes are equal here, so a zero means both strings ended together.
        if (left == 0)
            return 0;
    }
}

bool BeginsWith(const char* text, const char* prefix)
{
    // strncmp stops at a terminator, so a text shorter than the prefix is not read past its end.
    // An empty prefix matches.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool BeginsWith(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return text.size() >= length && text.compare(0, length, prefix) == 0;
}

bool IsNumber(const std::string& text)
{
    bool sawDigit = false;
    bool sawSeparator = false;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
            sawDigit = true;
        else if ((c == '.' || c == ',') && !sawSeparator)
            sawSeparator = true;
        else
            return false;
    }
    // "5." and ".5" pass, a lone "." does not.
    return sawDigit;
}

int ParseIntFromString(const std::string& text)
{
    // strtol rather than atoi: out-of-range text from data files must not be undefined behaviour.
    long value = std::strtol(text.c_str(), nullptr, 10);
    // strtol itself saturates at the limits of long, so the clamp holds for digit runs of any
    // length.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

std::vector<std::string> SplitString(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // For "a,,b" start goes 0, 2, 3, 5: the empty piece at 2 is skipped, and 5 exceeds the size of
    // 4, which ends the loop.
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string ConcatCStrings(const char* a, const char* b)
{
    std::string result(a);
    result += b;
    return result;
}

std::string FormatInt(int value, const char* format)
{
    char buffer[255];
    int written = std::snprintf(buffer, sizeof(buffer), format, value);
    if (written < 0)
        return std::string();
    return std::string(buffer);
}

std::string FormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string result = VFormatString(format, arguments);
    va_end(arguments);
    return result;
}

// The arguments are consumed here, so the caller may only call va_end on its list afterwards.
std::string VFormatString(const char* format, va_list arguments)
{
    char buffer[10240];
    int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    if (written < 0)
        return std::string();
    return std::string(buffer);
}
