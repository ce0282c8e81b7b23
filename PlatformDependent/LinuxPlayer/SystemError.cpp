#include "PlatformDependent/LinuxPlayer/SystemError.h"

#include <cstring>

namespace
{
// Appends text to buffer[length..], cut at size - 1; returns the new length.
unsigned AppendText(char* buffer, unsigned size, unsigned length, const char* text)
{
    while (*text != '\0' && length + 1 < size)
        buffer[length++] = *text++;
    buffer[length] = '\0';
    return length;
}
} // namespace

const char* FormatSystemErrorInto(int code, char* buffer, unsigned size)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    // Unlike strerror, this neither formats a text for unknown numbers nor depends on the locale:
    // a constant string or null. With the hand-made formatting below, nothing here allocates or
    // locks, so the crash handler can use it.
    const char* text = strerrordesc_np(code);
    if (text != nullptr)
    {
        AppendText(buffer, size, 0, text);
        return buffer;
    }

    char digits[16];
    unsigned count = 0;
    // Work on the magnitude as unsigned, so the most negative number has one too.
    unsigned magnitude = code < 0 ? 0u - static_cast<unsigned>(code) : static_cast<unsigned>(code);
    do
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char number[18];
    unsigned length = 0;
    if (code < 0)
        number[length++] = '-';
    while (count > 0)
        number[length++] = digits[--count];
    number[length] = '\0';

    unsigned written = AppendText(buffer, size, 0, "Unknown error [");
    written = AppendText(buffer, size, written, number);
    AppendText(buffer, size, written, "]");
    return buffer;
}

std::string FormatSystemError(int code)
{
    // Room for the longest system text; the unknown form needs at most 99 characters.
    char buffer[256];
    return FormatSystemErrorInto(code, buffer, sizeof(buffer));
}
