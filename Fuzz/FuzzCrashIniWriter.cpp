// The report.ini writer updating a key inside an existing file's bytes: the first bytes choose the
// section, the key and the value, the rest is the file. The result must fit the stated size, start
// with the byte-order mark, hold the new "key=value" line, and setting the same key again must
// give the same text (the line is replaced in place, never added twice).
#include "PlatformDependent/CrashReporter/CrashIniWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const char16_t* const kSections[] = {u"QuarnCrashHandler", u"S", u"q"};
const char16_t* const kKeys[] = {u"File01", u"Time", u"AppName", u"a"};
const char16_t* const kValues[] = {u"", u"x", u"/tmp/Crash_2011-03-05_142206/error.log|Error log"};

bool ContainsUnits(const uint8_t* bytes, size_t size, const char16_t* a, const char16_t* b)
{
    uint8_t line[256];
    size_t length = 0;
    for (const char16_t* part : {a, u"=", b, u"\r\n"})
    {
        for (; *part != 0; ++part)
        {
            line[length++] = static_cast<uint8_t>(*part & 0xFF);
            line[length++] = static_cast<uint8_t>(*part >> 8);
        }
    }
    for (size_t at = 2; at + length <= size; at += 2)
    {
        if (memcmp(bytes + at, line, length) == 0)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char16_t* section = kSections[data[0] % 3];
    const char16_t* key = kKeys[(data[0] >> 2) % 4];
    const char16_t* value = kValues[(data[0] >> 4) % 3];
    std::unique_ptr<uint8_t[]> input(new uint8_t[size - 1]);
    memcpy(input.get(), data + 1, size - 1);

    const size_t capacity = 2 * size + 512;
    std::unique_ptr<uint8_t[]> first(new uint8_t[capacity]);
    const long firstSize = UpdateProfileText(input.get(), size - 1, section, key, value, first.get(), capacity);
    Check(firstSize >= 2 && static_cast<size_t>(firstSize) <= capacity);
    Check(first[0] == 0xFF && first[1] == 0xFE);
    Check(ContainsUnits(first.get(), static_cast<size_t>(firstSize), key, value));

    std::unique_ptr<uint8_t[]> second(new uint8_t[capacity]);
    const long secondSize =
        UpdateProfileText(first.get(), static_cast<size_t>(firstSize), section, key, value, second.get(), capacity);
    Check(secondSize == firstSize && memcmp(first.get(), second.get(), static_cast<size_t>(firstSize)) == 0);

    // Too small a target is refused, never overrun.
    std::unique_ptr<uint8_t[]> small(new uint8_t[static_cast<size_t>(firstSize) - 1]);
    Check(UpdateProfileText(input.get(), size - 1, section, key, value, small.get(), static_cast<size_t>(firstSize) - 1) == -1);
    return 0;
}
