/*
 * Packs named files into one "QuarnWeb" stream. The setters only record values; the work happens
 * in Pack, which lays out the decoded data, compresses it, and then writes the header followed by
 * the compressed bytes. The part table comes from the file ends that the layout step reports,
 * unless SetParts supplied one. Packing is const, so one configured object can be packed
 * repeatedly.
 */
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

#include <lzma.h>

#include <cstring>

namespace
{
// Most significant byte first: 0x01020304 is appended as 01 02 03 04.
void AppendBigEndian(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendString(std::vector<uint8_t>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Runs the encoder over the whole input into compressed, which it appends to.
bool RunEncoder(lzma_stream& stream, const uint8_t* data, size_t size, std::vector<uint8_t>& compressed)
{
    // The whole input is handed over at once, so LZMA_FINISH is right from the first call and the
    // loop only drains output, up to 64 KiB a round.
    stream.next_in = data;
    stream.avail_in = size;
    uint8_t buffer[65536];
    for (;;)
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
        // Copied before the result is checked, because the call that returns LZMA_STREAM_END can
        // also deliver the last bytes.
        compressed.insert(compressed.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
        if (result == LZMA_STREAM_END)
            return true;
        if (result != LZMA_OK)
            return false;
    }
}
} // namespace

WebStreamPacker::WebStreamPacker()
    : m_StreamVersion(2), m_VersionText("3.x.x"), m_RevisionText("3.3.0f4"), m_UnusedValue(0), m_TrailingValue(0),
      m_HasParts(false), m_ReadyCount(0), m_FileAlignment(1), m_HeaderPadding(0), m_Preset(1), m_WriteEndMarker(true),
      m_HasDecodedData(false)
{
}

// Duplicate names are kept as separate entries.
void WebStreamPacker::AddFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    m_Files.push_back(File{name, bytes});
}

void WebStreamPacker::SetVersionTexts(const std::string& versionText, const std::string& revisionText)
{
    m_VersionText = versionText;
    m_RevisionText = revisionText;
}

void WebStreamPacker::SetParts(const std::vector<Part>& parts, uint32_t readyCount)
{
    // A flag rather than a test for emptiness, so that an empty table can be packed as given.
    m_HasParts = true;
    m_Parts = parts;
    m_ReadyCount = readyCount;
}

void WebStreamPacker::SetDecodedData(const std::vector<uint8_t>& data)
{
    m_HasDecodedData = true;
    m_DecodedData = data;
}

std::vector<uint8_t> WebStreamPacker::BuildDecodedData(std::vector<uint32_t>* fileEnds) const
{
    if (fileEnds != nullptr)
        fileEnds->clear();
    // fileEnds stays empty here, which makes Pack fall back to a single default part.
    if (m_HasDecodedData)
        return m_DecodedData;
    // The directory stores absolute offsets, so its size must be known first. Files "a" (3 bytes)
    // and "bc" (5 bytes) need 4 + 10 + 11 = 25 bytes.
    size_t directorySize = 4;
    for (const File& file : m_Files)
        directorySize += file.name.size() + 1 + 8;
    std::vector<size_t> offsets;
    size_t offset = directorySize;
    for (const File& file : m_Files)
    {
        // Rounds up to the next multiple; the setter turns 0 into 1, so the division is defined.
        // With alignment 16 and a 25-byte directory, a 3-byte file starts at 32 and ends at 35,
        // and the next starts at 48.
        offset = (offset + m_FileAlignment - 1) / m_FileAlignment * m_FileAlignment;
        offsets.push_back(offset);
        offset += file.bytes.size();
    }

    std::vector<uint8_t> data;
    AppendBigEndian(data, static_cast<uint32_t>(m_Files.size()));
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        AppendString(data, m_Files[i].name);
        AppendBigEndian(data, static_cast<uint32_t>(offsets[i]));
        AppendBigEndian(data, static_cast<uint32_t>(m_Files[i].bytes.size()));
    }
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        // Only ever grows the data, since the offsets were computed from the same sizes in the
        // same order; the added zeros are the alignment gap.
        data.resize(offsets[i], 0);
        data.insert(data.end(), m_Files[i].bytes.begin(), m_Files[i].bytes.end());
        if (fileEnds != nullptr)
            fileEnds->push_back(static_cast<uint32_t>(data.size()));
    }
    return data;
}

bool WebStreamPacker::CompressLzma(const uint8_t* data, size_t size, uint32_t preset, bool endMarker,
                                   std::vector<uint8_t>& compressed)
{
    compressed.clear();
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        return false;
    // Initialised before either encoder is set up, so lzma_end is valid even when setup fails.
    lzma_stream stream = LZMA_STREAM_INIT;
    bool encoded;
    if (endMarker)
    {
        // The alone encoder writes its own 13-byte prefix, with the size "unknown".
        encoded = lzma_alone_encoder(&stream, &options) == LZMA_OK && RunEncoder(stream, data, size, compressed);
    }
    else
    {
        // With no flags set, LZMA1EXT does not write an end marker.
        options.ext_flags = 0;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // The raw encoder writes no prefix, so room for 13 bytes is reserved: 5 for the
        // properties, 8 for the size. RunEncoder appends behind them.
        compressed.resize(13);
        uint32_t propertiesSize = 0;
        encoded = lzma_properties_size(&propertiesSize, &filters[0]) == LZMA_OK && propertiesSize == 5 &&
                  lzma_properties_encode(&filters[0], compressed.data()) == LZMA_OK &&
                  lzma_raw_encoder(&stream, filters) == LZMA_OK && RunEncoder(stream, data, size, compressed);
    }
    lzma_end(&stream);
    if (!encoded || compressed.size() < 13)
        return false;
    const uint64_t unpackedSize = size;
    // Fills bytes 5 to 12 in both modes, low byte first: a size of 300 becomes 2C 01 and six
    // zeros.
    for (int i = 0; i < 8; ++i)
        compressed[5 + i] = static_cast<uint8_t>(unpackedSize >> (8 * i));
    return true;
}

bool WebStreamPacker::Pack(std::vector<uint8_t>& stream) const
{
    std::vector<uint32_t> fileEnds;
    const std::vector<uint8_t> decoded = BuildDecodedData(&fileEnds);
    std::vector<uint8_t> compressed;
    if (!CompressLzma(decoded.data(), decoded.size(), m_Preset, m_WriteEndMarker, compressed))
        return false;

    std::vector<Part> parts = m_Parts;
    uint32_t readyCount = m_ReadyCount;
    if (!m_HasParts)
    {
        parts.clear();
        for (uint32_t end : fileEnds)
            parts.push_back(Part{0, end});
        if (parts.empty())
            parts.push_back(Part{0, static_cast<uint32_t>(decoded.size())});
        readyCount = static_cast<uint32_t>(parts.size());
    }

    // Cleared only after compression succeeded, so a failed Pack leaves the caller's stream as it
    // was.
    stream.clear();
    AppendString(stream, "QuarnWeb");
    AppendBigEndian(stream, m_StreamVersion);
    AppendString(stream, m_VersionText);
    AppendString(stream, m_RevisionText);
    AppendBigEndian(stream, m_UnusedValue);
    // The header size is not known yet, so four zero bytes hold its place and are overwritten
    // below.
    const size_t headerSizeAt = stream.size();
    AppendBigEndian(stream, 0);
    AppendBigEndian(stream, readyCount);
    AppendBigEndian(stream, static_cast<uint32_t>(parts.size()));
    for (const Part& part : parts)
    {
        AppendBigEndian(stream, part.firstValue);
        AppendBigEndian(stream, part.decompressedEnd);
    }
    if (m_StreamVersion >= 2)
        AppendBigEndian(stream, m_TrailingValue);
    stream.resize(stream.size() + m_HeaderPadding, 0);

    // Counts everything before the LZMA data, padding included. The default texts, version 2 and
    // one part give 31 + 12 + 8 + 4 = 55, stored as 00 00 00 37.
    const uint32_t headerSize = static_cast<uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i)
        stream[headerSizeAt + i] = static_cast<uint8_t>(headerSize >> (24 - 8 * i));
    stream.insert(stream.end(), compressed.begin(), compressed.end());
    return true;
}
