#pragma once

// report.ini, the index of a crash report: UTF-16 little-endian text behind its byte-order mark,
// "[section]" lines and "key=value" lines, kept in the order the keys were first written. A value
// written again replaces the old one in place; a file that already existed is extended, never
// replaced. Every buffer is fixed when the writer is made, so the crash path allocates nothing.

#include <cstddef>
#include <cstdint>

// Sets `key` to `value` inside `section` of the profile text `input` (its bytes as the file holds
// them) and writes the whole new text to `output`: the key's line is replaced where it stands,
// or added after the last line of its section, or the section is added at the end. Section and
// key names match ignoring ASCII letter case. The output always starts with the byte-order mark;
// input without one is read as UTF-16 little-endian all the same, and an odd last byte is dropped.
// Returns the output's length in bytes, or -1 when it does not fit in `capacity`.
long UpdateProfileText(const uint8_t* input, size_t inputSize, const char16_t* section, const char16_t* key,
                       const char16_t* value, uint8_t* output, size_t capacity);

// UTF-8 into at most capacity - 1 UTF-16 units, terminated; malformed bytes become U+FFFD. The
// number of units written.
size_t Utf8ToUtf16Units(const char* text, char16_t* output, size_t capacity);

class CrashIniWriter
{
public:
    static const size_t kPathCapacity = 1040;
    static const size_t kValueCapacity = 4096;
    static const size_t kNameCapacity = 100;
    // The largest report.ini the writer reads and writes.
    static const size_t kFileCapacity = 64 * 1024;

    // Makes `path` (UTF-8) the current file. With `create` the file is made new with the
    // byte-order mark; a file already there is kept as it is.
    void Open(const char* path, bool create);
    // Sets the key; false when a name or the value is missing or the file cannot be read or
    // written.
    bool WriteValue(const char* section, const char* key, const char* value);
    // Pushes the current file to the disk.
    void Flush();

private:
    char m_Path[kPathCapacity] = {};
    char16_t m_Section[kNameCapacity];
    char16_t m_Key[kNameCapacity];
    char16_t m_Value[kValueCapacity];
    uint8_t m_Input[kFileCapacity];
    uint8_t m_Output[kFileCapacity];
};
