/*
 * Converts between UTF-8 and zero-terminated UTF-16, swapping path separators on the way.
 * Utf8ToWidePath builds on Utf8ToWide, and FitsWidePathBuffer runs that pair into a scratch buffer
 * just to see whether it succeeds. Both functions for the way back find the text's end and share
 * WidePathUnitsToUtf8.
 */
#include "PlatformDependent/Linux/PathConversion.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Utilities/UTF8.h"

int Utf8ToWide(const char* utf8, uint16_t* wide, int capacity)
{
    if (wide == nullptr || capacity <= 0)
        return 0;
    const size_t length = utf8 != nullptr ? std::strlen(utf8) : 0;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(utf8);
    uint16_t* target = wide;
    // One unit is kept for the terminator.
    if (DecodeUTF8ToUTF16(source, source + length, target, wide + capacity - 1, false) != kUTFConversionOK)
    {
        wide[0] = 0;
        return 0;
    }
    *target = 0;
    // The decoder has moved target past the last unit written, so "a/b" gives 3 + 1 = 4.
    return static_cast<int>(target - wide) + 1;
}

int Utf8ToWidePath(const char* utf8, uint16_t* wide, int capacity)
{
    const int written = Utf8ToWide(utf8, wide, capacity);
    // After a failure written is 0 and the range is empty, so nothing is touched even when wide is
    // null.
    std::replace(wide, wide + written, static_cast<uint16_t>('/'), static_cast<uint16_t>('\\'));
    return written;
}

std::vector<uint16_t> WideStringFromUtf8(const char* utf8)
{
    std::vector<uint16_t> wide;
    const std::string text = utf8 != nullptr ? utf8 : "";
    if (!UTF8StringToUTF16Vector(text, wide))
        return std::vector<uint16_t>();
    // An empty text therefore gives one unit, which tells it apart from the empty vector of a
    // failure.
    wide.push_back(0);
    return wide;
}

namespace
{
bool WidePathUnitsToUtf8(const uint16_t* wide, size_t count, std::string& utf8)
{
    utf8.clear();
    char buffer[kWidePathBufferSize];
    uint8_t* target = reinterpret_cast<uint8_t*>(buffer);
    const uint16_t* source = wide;
    // One byte is kept for the terminator the buffer would hold.
    if (EncodeUTF16ToUTF8(source, wide + count, target, target + sizeof(buffer) - 1, true) != kUTFConversionOK)
        return false;
    utf8.assign(buffer, reinterpret_cast<char*>(target));
    // Safe byte by byte: in UTF-8 no byte of a multi-byte character equals "\".
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return true;
}
} // namespace

bool WidePathToUtf8(const uint16_t* wide, std::string& utf8)
{
    size_t count = 0;
    while (wide != nullptr && wide[count] != 0)
        ++count;
    return WidePathUnitsToUtf8(wide, count, utf8);
}

bool WideStringPathToUtf8(const std::vector<uint16_t>& wide, std::string& utf8)
{
    const size_t count = static_cast<size_t>(std::find(wide.begin(), wide.end(), 0) - wide.begin());
    return WidePathUnitsToUtf8(wide.data(), count, utf8);
}

bool FitsWidePathBuffer(const std::string& path)
{
    // c_str would end the conversion at an embedded zero, and only the part before it would be
    // measured.
    if (path.find('\0') != std::string::npos)
        return false;
    uint16_t wide[kWidePathBufferSize];
    // Success is never 0, since even an empty path counts its terminator.
    return Utf8ToWidePath(path.c_str(), wide, kWidePathBufferSize) != 0;
}
