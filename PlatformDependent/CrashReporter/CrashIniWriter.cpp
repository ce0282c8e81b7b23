/*
 * Sets single keys in a little-endian UTF-16 ini file by rebuilding the whole text. WriteValue
 * converts its UTF-8 arguments to 16-bit units, reads the file into one buffer, has
 * UpdateProfileText compose the new text in another, and replaces the file's content only if that
 * text fitted. Open has to name the file first; it flushes the previous one before the path
 * changes.
 */
#include "PlatformDependent/CrashReporter/CrashIniWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PlatformDependent/Posix/DescriptorWrite.h"

namespace
{
const char16_t kLineEnd[] = u"\r\n";

size_t UnitLength(const char16_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Only ASCII letters are folded, so accented letters must match exactly.
char16_t FoldCase(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool IsBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

// The profile text as 16-bit units, read from little-endian bytes.
class UnitView
{
public:
    // The view points into the caller's bytes, which must outlive it. Skipping the byte order mark
    // makes index 0 the first character, and the halving drops an odd last byte.
    UnitView(const uint8_t* bytes, size_t size)
    {
        if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        {
            bytes += 2;
            size -= 2;
        }
        m_Bytes = bytes;
        m_Count = size / 2;
    }

    size_t Count() const { return m_Count; }
    char16_t At(size_t index) const
    {
        // Joining single bytes works at any alignment: 41 00 reads as 0x0041.
        return static_cast<char16_t>(m_Bytes[2 * index] | (m_Bytes[2 * index + 1] << 8));
    }

    // Units [begin, end) trimmed of blanks equal `name`, letter case ignored.
    bool Matches(size_t begin, size_t end, const char16_t* name) const
    {
        while (begin < end && IsBlank(At(begin)))
            ++begin;
        while (end > begin && IsBlank(At(end - 1)))
            --end;
        // Only the file's side is trimmed: "[ Crash ]" matches "crash", but a `name` with outer
        // blanks matches nothing.
        const size_t length = UnitLength(name);
        if (end - begin != length)
            return false;
        for (size_t i = 0; i < length; ++i)
        {
            if (FoldCase(At(begin + i)) != FoldCase(name[i]))
                return false;
        }
        return true;
    }

private:
    const uint8_t* m_Bytes;
    size_t m_Count;
};

class UnitOutput
{
public:
    UnitOutput(uint8_t* bytes, size_t capacity) : m_Bytes(bytes), m_Capacity(capacity) {}

    void Put(char16_t unit)
    {
        // A unit is written whole or not at all, and the flag stays set, so Result gives -1
        // instead of the size of a cut text.
        if (m_Size + 2 > m_Capacity)
        {
            m_Overflow = true;
            return;
        }
        m_Bytes[m_Size++] = static_cast<uint8_t>(unit & 0xFF);
        m_Bytes[m_Size++] = static_cast<uint8_t>(unit >> 8);
    }
    void Put(const char16_t* text)
    {
        for (; *text != 0; ++text)
            Put(*text);
    }
    void Copy(const UnitView& view, size_t begin, size_t end)
    {
        for (size_t i = begin; i < end; ++i)
            Put(view.At(i));
    }
    void PutEntry(const char16_t* key, const char16_t* value)
    {
        Put(key);
        Put(u'=');
        Put(value);
        Put(kLineEnd);
    }

    // The size is in bytes, not units.
    long Result() const { return m_Overflow ? -1 : static_cast<long>(m_Size); }

private:
    uint8_t* m_Bytes;
    size_t m_Capacity;
    size_t m_Size = 0;
    bool m_Overflow = false;
};

// Where the line starting at `begin` ends (before its "\n") and where the next line starts.
void FindLineEnd(const UnitView& view, size_t begin, size_t* end, size_t* next)
{
    // For "ab\r\ncd" from 0, the end is 2 and the next line starts at 4. A last line without "\n"
    // gives the unit count as the next start, which ends the caller's loop.
    size_t at = begin;
    while (at < view.Count() && view.At(at) != u'\n')
        ++at;
    *next = at < view.Count() ? at + 1 : at;
    if (at > begin && view.At(at - 1) == u'\r')
        --at;
    *end = at;
}

// The section header "[name]" on the line [begin, end): true with the name's unit range.
bool SectionHeader(const UnitView& view, size_t begin, size_t end, size_t* nameBegin, size_t* nameEnd)
{
    while (begin < end && IsBlank(view.At(begin)))
        ++begin;
    if (begin >= end || view.At(begin) != u'[')
        return false;
    size_t close = begin + 1;
    while (close < end && view.At(close) != u']')
        ++close;
    // A "[" without its "]" is no header; text after the "]" is ignored.
    if (close >= end)
        return false;
    *nameBegin = begin + 1;
    *nameEnd = close;
    return true;
}
} // namespace

// Composes the new text without touching any file, and returns its size in bytes or -1 when it
// does not fit. The two buffers must not overlap, since the tail of the input is still copied
// after output has been written.
long UpdateProfileText(const uint8_t* input, size_t inputSize, const char16_t* section, const char16_t* key,
                       const char16_t* value, uint8_t* output, size_t capacity)
{
    const UnitView view(input, inputSize);
    UnitOutput out(output, capacity);
    // The view dropped the input's mark, so writing one here gives the result a mark whether or
    // not the input had it.
    out.Put(u'\xFEFF');

    // Find the section, then inside it the key's line or the end of its last non-blank line.
    bool inSection = false;
    bool sectionFound = false;
    size_t replaceBegin = 0, replaceEnd = 0; // the key's whole line, "\r\n" included
    bool keyFound = false;
    size_t insertAt = 0; // after the section's last non-blank line
    for (size_t begin = 0; begin < view.Count();)
    {
        size_t end, next;
        FindLineEnd(view, begin, &end, &next);
        size_t nameBegin, nameEnd;
        if (SectionHeader(view, begin, end, &nameBegin, &nameEnd))
        {
            // The next header closes the section, so a later section of the same name is not
            // searched.
            if (inSection)
                break;
            inSection = view.Matches(nameBegin, nameEnd, section);
            if (inSection)
            {
                sectionFound = true;
                // In a section without entries the new key goes right below the header.
                insertAt = next;
            }
        }
        else if (inSection)
        {
            // The key ends at the first "=", so a value may hold more of them.
            size_t equals = begin;
            while (equals < end && view.At(equals) != u'=')
                ++equals;
            if (equals < end && view.Matches(begin, equals, key))
            {
                keyFound = true;
                replaceBegin = begin;
                replaceEnd = next;
                break;
            }
            size_t visible = begin;
            while (visible < end && IsBlank(view.At(visible)))
                ++visible;
            // Blank lines do not move the insertion point, so a new key joins the entries above
            // the gap. In "[A]\r\nx=1\r\n\r\n[B]" it goes in at unit 10, not at 12.
            if (visible < end)
                insertAt = next;
        }
        begin = next;
    }

    if (keyFound)
    {
        // The old line is replaced whole, so the key takes the caller's spelling and the line
        // gains an "\r\n" even if it was the last and had none.
        out.Copy(view, 0, replaceBegin);
        out.PutEntry(key, value);
        out.Copy(view, replaceEnd, view.Count());
        return out.Result();
    }
    if (sectionFound)
    {
        out.Copy(view, 0, insertAt);
        // The section's last line may be the file's last, without a line end.
        if (insertAt > 0 && view.At(insertAt - 1) != u'\n')
            out.Put(kLineEnd);
        out.PutEntry(key, value);
        out.Copy(view, insertAt, view.Count());
        return out.Result();
    }
    // No such section: it is appended after the existing text, which first gets a line end if it
    // lacks one.
    out.Copy(view, 0, view.Count());
    if (view.Count() > 0 && view.At(view.Count() - 1) != u'\n')
        out.Put(kLineEnd);
    out.Put(u'[');
    out.Put(section);
    out.Put(u']');
    out.Put(kLineEnd);
    out.PutEntry(key, value);
    return out.Result();
}

// `capacity` counts the terminating zero, the returned length does not. Text that does not fit is
// dropped from the end.
size_t Utf8ToUtf16Units(const char* text, char16_t* output, size_t capacity)
{
    if (capacity == 0)
        return 0;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    while (*at != 0)
    {
        uint32_t codePoint = 0xFFFD;
        int length = 1;
        int extra = 0;
        uint32_t minimum = 0;
        if (at[0] < 0x80)
            codePoint = at[0];
        else if ((at[0] & 0xE0) == 0xC0)
            extra = 1, codePoint = at[0] & 0x1F, minimum = 0x80;
        else if ((at[0] & 0xF0) == 0xE0)
            extra = 2, codePoint = at[0] & 0x0F, minimum = 0x800;
        else if ((at[0] & 0xF8) == 0xF0)
            extra = 3, codePoint = at[0] & 0x07, minimum = 0x10000;
        for (int i = 1; i <= extra; ++i)
        {
            // The terminating zero fails this test too, so a sequence cut short by the end of the
            // string is never read past it.
            if ((at[i] & 0xC0) != 0x80)
            {
                extra = -1;
                break;
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (at[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past 0x10FFFF become U+FFFD. The length stays 1
        // then, so decoding resumes at the very next byte and C0 80 gives two of them.
        if (extra < 0 || (extra > 0 && (codePoint < minimum || codePoint > 0x10FFFF ||
                                        (codePoint >= 0xD800 && codePoint <= 0xDFFF))))
            codePoint = 0xFFFD;
        else if (at[0] >= 0x80 && extra == 0)
            codePoint = 0xFFFD;
        else
            length = 1 + extra;
        const size_t needed = codePoint >= 0x10000 ? 2 : 1;
        // One unit is kept for the zero, and a surrogate pair is never split.
        if (count + needed > capacity - 1)
            break;
        if (needed == 2)
        {
            // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
            output[count++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            output[count++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        else
            output[count++] = static_cast<char16_t>(codePoint);
        at += length;
    }
    output[count] = 0;
    return count;
}

void CrashIniWriter::Open(const char* path, bool create)
{
    // Must run while m_Path still names the previous file.
    Flush();
    size_t length = strlen(path);
    if (length >= kPathCapacity)
        length = 0; // a path we cannot hold whole names no file
    memcpy(m_Path, path, length);
    m_Path[length] = '\0';
    if (!create || length == 0)
        return;
    // O_EXCL makes this fail on an existing file, whose content is then left as it is; the path is
    // kept either way.
    const int descriptor = open(m_Path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    static const uint8_t kByteOrderMark[] = {0xFF, 0xFE};
    WriteFully(descriptor, kByteOrderMark, sizeof(kByteOrderMark));
    close(descriptor);
}

bool CrashIniWriter::WriteValue(const char* section, const char* key, const char* value)
{
    if (section == nullptr || key == nullptr || value == nullptr || m_Path[0] == '\0')
        return false;
    Utf8ToUtf16Units(section, m_Section, kNameCapacity);
    Utf8ToUtf16Units(key, m_Key, kNameCapacity);
    Utf8ToUtf16Units(value, m_Value, kValueCapacity);

    const int descriptor = open(m_Path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    size_t inputSize = 0;
    // One read may return less than asked, so reading goes on until the end of the file or a full
    // buffer.
    for (;;)
    {
        const ssize_t count = read(descriptor, m_Input + inputSize, kFileCapacity - inputSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        inputSize += static_cast<size_t>(count);
        if (inputSize == kFileCapacity)
            break;
    }
    // A file larger than the writer holds is left alone rather than cut.
    if (inputSize == kFileCapacity)
    {
        close(descriptor);
        return false;
    }
    const long outputSize = UpdateProfileText(m_Input, inputSize, m_Section, m_Key, m_Value, m_Output, kFileCapacity);
    bool written = false;
    // The new text is complete before the file is emptied, and a -1 leaves the file untouched.
    // Reading moved the offset, so without the seek the write would start past the truncated end
    // and leave a run of zero bytes.
    if (outputSize >= 0 && lseek(descriptor, 0, SEEK_SET) == 0 && ftruncate(descriptor, 0) == 0)
        written = WriteFully(descriptor, m_Output, static_cast<size_t>(outputSize));
    close(descriptor);
    return written;
}

void CrashIniWriter::Flush()
{
    if (m_Path[0] == '\0')
        return;
    // No descriptor is kept between calls, so the file is opened again just to sync it; without
    // O_CREAT a missing file is not made.
    const int descriptor = open(m_Path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}
