#include "PlatformDependent/Linux/BoundedText.h"

#include <cstring>

namespace
{
// Bytes of the sequence that starts with this byte; 1 for a byte that cannot start one (a
// continuation byte or an invalid lead), which is then taken on its own.
size_t SequenceLength(unsigned char lead)
{
    if (lead < 0xC2)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF5)
        return 4;
    return 1;
}

// The sequence at text[position], clipped to what is there: a truncated sequence at the end of
// the text counts only the bytes that exist, so no walk ever steps past the end.
size_t SequenceLengthAt(const char* text, size_t position, size_t size)
{
    const size_t length = SequenceLength(static_cast<unsigned char>(text[position]));
    return length <= size - position ? length : size - position;
}

size_t UnitsOfSequence(size_t length)
{
    return length == 4 ? 2 : 1;
}
} // namespace

size_t CopyTextBounded(char* destination, size_t maxBytes, const char* source)
{
    if (destination == nullptr)
        return 0;
    if (source == nullptr)
    {
        destination[0] = '\0';
        return 0;
    }
    const size_t size = strlen(source);
    size_t copied = 0;
    while (copied < size)
    {
        const size_t length = SequenceLengthAt(source, copied, size);
        if (copied + length > maxBytes)
            break;
        copied += length;
    }
    memcpy(destination, source, copied);
    destination[copied] = '\0';
    return copied;
}

size_t CountUTF16Units(const std::string& text)
{
    size_t units = 0;
    for (size_t position = 0; position < text.size();)
    {
        const size_t length = SequenceLengthAt(text.data(), position, text.size());
        units += UnitsOfSequence(length);
        position += length;
    }
    return units;
}

std::string TruncateToUTF16Units(const std::string& text, size_t maxUnits)
{
    size_t units = 0;
    size_t position = 0;
    while (position < text.size())
    {
        const size_t length = SequenceLengthAt(text.data(), position, text.size());
        if (units + UnitsOfSequence(length) > maxUnits)
            break;
        units += UnitsOfSequence(length);
        position += length;
    }
    return text.substr(0, position);
}
