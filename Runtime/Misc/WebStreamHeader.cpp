#include "Runtime/Misc/WebStreamHeader.h"

#include <cstring>

namespace
{
const char kSignature[] = "QuarnWeb";

// Reads big-endian words and NUL-terminated strings from [position, limit). A read that does not
// fit leaves the position unchanged and answers false.
class HeaderReader
{
public:
    HeaderReader(const uint8_t* begin, const uint8_t* limit) : m_Position(begin), m_Limit(limit) {}

    bool ReadWord(uint32_t& value)
    {
        if (m_Limit - m_Position < 4)
            return false;
        value = (uint32_t(m_Position[0]) << 24) | (uint32_t(m_Position[1]) << 16) | (uint32_t(m_Position[2]) << 8) |
                uint32_t(m_Position[3]);
        m_Position += 4;
        return true;
    }

    bool ReadString(std::string& text)
    {
        const void* terminator = std::memchr(m_Position, 0, static_cast<size_t>(m_Limit - m_Position));
        if (terminator == nullptr)
            return false;
        const uint8_t* stop = static_cast<const uint8_t*>(terminator);
        text.assign(reinterpret_cast<const char*>(m_Position), static_cast<size_t>(stop - m_Position));
        m_Position = stop + 1;
        return true;
    }

    const uint8_t* GetPosition() const { return m_Position; }
    size_t GetRemaining() const { return static_cast<size_t>(m_Limit - m_Position); }
    // Reads beyond this point are refused from now on.
    void SetLimit(const uint8_t* limit) { m_Limit = limit; }

private:
    const uint8_t* m_Position;
    const uint8_t* m_Limit;
};
} // namespace

int ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end)
{
    header.parsed = false;
    if (begin == nullptr || end < begin)
        return kWebStreamHeaderNeedsMoreData;
    HeaderReader reader(begin, end);

    // The signature with its NUL is compared as far as the data reaches, so an ordinary download
    // is told apart by its first bytes instead of being searched for a NUL after every block.
    const size_t available = static_cast<size_t>(end - begin);
    const size_t signatureBytes = sizeof(kSignature);
    if (std::memcmp(begin, kSignature, available < signatureBytes ? available : signatureBytes) != 0)
        return kWebStreamHeaderNotWebStream;
    std::string signature;
    if (!reader.ReadString(signature))
        return kWebStreamHeaderNeedsMoreData;

    if (!reader.ReadWord(header.streamVersion) || !reader.ReadString(header.versionText) ||
        !reader.ReadString(header.revisionText) || !reader.ReadWord(header.unusedValue) ||
        !reader.ReadWord(header.headerSize))
        return kWebStreamHeaderNeedsMoreData;
    if (header.headerSize > available)
        return kWebStreamHeaderNeedsMoreData;

    // Everything from here on must lie before headerSize, where the compressed data begins: a
    // field past it would be read from the LZMA stream, and a part count taken from there could
    // size the table to gigabytes.
    const uint8_t* headerEnd = begin + header.headerSize;
    if (reader.GetPosition() > headerEnd)
        return kWebStreamHeaderNotWebStream;
    reader.SetLimit(headerEnd);

    uint32_t partCount = 0;
    if (!reader.ReadWord(header.readyCount) || !reader.ReadWord(partCount))
        return kWebStreamHeaderNotWebStream;
    if (header.readyCount > partCount || partCount == 0)
        return kWebStreamHeaderNotWebStream;
    if (static_cast<uint64_t>(partCount) * 8 > reader.GetRemaining())
        return kWebStreamHeaderNotWebStream;
    header.parts.resize(partCount);
    for (WebStreamPart& part : header.parts)
    {
        reader.ReadWord(part.firstValue);
        reader.ReadWord(part.decompressedEnd);
    }
    header.trailingValue = 0;
    if (header.streamVersion >= 2 && !reader.ReadWord(header.trailingValue))
        return kWebStreamHeaderNotWebStream;
    header.parsed = true;
    return kWebStreamHeaderParsed;
}
