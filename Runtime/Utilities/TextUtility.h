#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// Byte-string helpers. Text is UTF-8 or the process code page; only the ASCII letters A-Z and
// a-z ever change case, every other byte passes through unchanged.

inline char ToLowerASCIIChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char ToUpperASCIIChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string ToLowerCopy(const std::string& text);
std::string ToUpperCopy(const std::string& text);
void ToUpperInPlace(std::string& text);

// Byte by byte after lowering A-Z; the difference of the first differing pair taken as signed
// bytes, so bytes of 0x80 and above sort before every ASCII character. 0 when equal.
int CompareCaseInsensitive(const char* a, const char* b);

// Case-sensitive.
bool BeginsWith(const char* text, const char* prefix);
bool BeginsWith(const std::string& text, const char* prefix);

// Decimal digits with at most one "." or "," among them, and at least one digit. No sign, no blanks.
bool IsNumber(const std::string& text);

// The leading decimal integer of the text, clamped to the signed 32-bit range; 0 when the text
// does not start with a number.
int ParseIntFromString(const std::string& text);

// The pieces between separators, in order; empty pieces are dropped.
std::vector<std::string> SplitString(const std::string& text, char separator);

std::string ConcatCStrings(const char* a, const char* b);

// printf of one integer; the result is cut to 254 characters.
std::string FormatInt(int value, const char* format);

// printf into a string; results longer than 10,239 characters are cut to 10,239.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatString(const char* format, va_list arguments);
