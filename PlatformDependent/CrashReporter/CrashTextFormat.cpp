/*
 * Expands a printf-style format into a fixed buffer in one pass, working only on the stack and in
 * the caller's buffer. The parser reads the flags, width and length of a conversion, takes its
 * argument and hands the result to PutField, directly for text and through PutNumber for digits.
 * Output of every kind ends in BoundedOutput::Put, the one place that checks for room, so the
 * other steps need not know the capacity.
 */
#include "PlatformDependent/CrashReporter/CrashTextFormat.h"

#include <cstdint>

namespace
{
class BoundedOutput
{
public:
    BoundedOutput(char* buffer, size_t capacity) : m_Buffer(buffer), m_Capacity(capacity) {}

    void Put(char character)
    {
        // One byte stays free for the terminator: a capacity of 4 takes three characters and a
        // capacity of 0 takes none. Characters past that are dropped without an error.
        if (m_Length + 1 < m_Capacity)
            m_Buffer[m_Length++] = character;
    }

    void Repeat(char character, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(character);
    }

    size_t Finish()
    {
        if (m_Capacity > 0)
            m_Buffer[m_Length] = '\0';
        // Unlike snprintf's result, this is not the length the uncut text would have had.
        return m_Length;
    }

private:
    char* m_Buffer;
    size_t m_Capacity;
    size_t m_Length = 0;
};

size_t TextLength(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// The width is a minimum, so longer text is written whole. `pad` is used only in front: zeros
// behind a number would change its value, so a left-aligned field is filled with spaces.
void PutField(BoundedOutput& output, const char* text, size_t length, int width, bool leftAlign, char pad)
{
    const int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    if (!leftAlign)
        output.Repeat(pad, padding);
    for (size_t i = 0; i < length; ++i)
        output.Put(text[i]);
    if (leftAlign)
        output.Repeat(' ', padding);
}

void PutNumber(BoundedOutput& output, uint64_t value, bool negative, unsigned base, bool upper, int width,
               bool leftAlign, bool zeroPad)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Base 10 needs the most room here: a 64-bit value has at most 20 digits.
    char reversed[24];
    int count = 0;
    // Digits come out lowest first, and testing after the first step lets zero print as "0".
    do
    {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value != 0);
    char text[26];
    size_t length = 0;
    // A zero-padded negative number keeps its sign ahead of the zeros, as printf does.
    if (negative && zeroPad && !leftAlign)
    {
        // "%05d" of -42 puts the sign here, lowers the width to 4 and pads "42" to "0042", giving
        // "-0042". Plain "%5d" keeps the sign in the text and gives "  -42".
        output.Put('-');
        width = width > 0 ? width - 1 : 0;
    }
    else if (negative)
        text[length++] = '-';
    while (count > 0)
        text[length++] = reversed[--count];
    PutField(output, text, length, width, leftAlign, zeroPad && !leftAlign ? '0' : ' ');
}
} // namespace

size_t FormatCrashTextList(char* buffer, size_t capacity, const char* format, va_list arguments)
{
    BoundedOutput output(buffer, capacity);
    for (const char* at = format; *at != '\0'; ++at)
    {
        if (*at != '%')
        {
            output.Put(*at);
            continue;
        }
        const char* start = at++;
        bool leftAlign = false;
        bool zeroPad = false;
        for (;; ++at)
        {
            if (*at == '-')
                leftAlign = true;
            else if (*at == '0')
                zeroPad = true;
            else
                break;
        }
        int width = 0;
        while (*at >= '0' && *at <= '9')
            width = width * 10 + (*at++ - '0');
        // Only one "l" is read. A second one is an unknown conversion, so "%lld" comes out as it
        // stands and takes no argument.
        const bool isLong = *at == 'l';
        if (isLong)
            ++at;
        switch (*at)
        {
        case '%':
            output.Put('%');
            break;
        case 's':
        {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr)
                text = "(null)";
            PutField(output, text, TextLength(text), width, leftAlign, ' ');
            break;
        }
        case 'c':
        {
            const char character = static_cast<char>(va_arg(arguments, int));
            PutField(output, &character, 1, width, leftAlign, ' ');
            break;
        }
        case 'd':
        case 'i':
        {
            const int64_t value = isLong ? va_arg(arguments, long) : va_arg(arguments, int);
            // Negated as unsigned, because the most negative 64-bit value has no positive
            // counterpart in the signed type.
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            PutNumber(output, magnitude, value < 0, 10, false, width, leftAlign, zeroPad);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        {
            const uint64_t value = isLong ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned int);
            PutNumber(output, value, false, *at == 'u' ? 10 : 16, *at == 'X', width, leftAlign, zeroPad);
            break;
        }
        default:
            // Not a conversion we know: copy it as it stands (and stop at the end of the format).
            for (const char* copy = start; copy <= at && *copy != '\0'; ++copy)
                output.Put(*copy);
            // Going on would let the loop's ++at step over the terminator.
            if (*at == '\0')
                return output.Finish();
            break;
        }
    }
    return output.Finish();
}

size_t FormatCrashText(char* buffer, size_t capacity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const size_t length = FormatCrashTextList(buffer, capacity, format, arguments);
    va_end(arguments);
    return length;
}
