#pragma once

// Builds web streams ("QuarnWeb" files) from named files, for tests, fuzz seeds and benchmarks:
// the big-endian header with its part table, then one LZMA stream in the single-stream layout
// (5 property bytes, the 8-byte little-endian unpacked size, the compressed data) of the decoded
// data: the directory (file count, then per file its NUL-terminated name, offset and size, all
// big-endian) followed by the files' bytes in the order they were added.
//
// Written independently of the player's reader, so a test that packs and reads checks one
// against the other. Nothing is validated: tests pack damaged streams on purpose.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WebStreamPacker
{
public:
    struct Part
    {
        uint32_t firstValue;
        uint32_t decompressedEnd;
    };

    WebStreamPacker();

    // Files in the order their bytes are stored (and listed, unless a directory is set).
    void AddFile(const std::string& name, const std::vector<uint8_t>& bytes);

    // 2 by default; version 1 has no value after the part table.
    void SetStreamVersion(uint32_t version) { m_StreamVersion = version; }
    void SetVersionTexts(const std::string& versionText, const std::string& revisionText);
    void SetUnusedValue(uint32_t value) { m_UnusedValue = value; }
    void SetTrailingValue(uint32_t value) { m_TrailingValue = value; }
    // By default one part per file, ending where the file's bytes end (one part ending after the
    // directory when there are no files), and every part must be ready.
    void SetParts(const std::vector<Part>& parts, uint32_t readyCount);
    // Each file's bytes start at a multiple of this offset in the decoded data, zeros filling the
    // gaps (1 by default: right after one another).
    void SetFileAlignment(uint32_t alignment) { m_FileAlignment = alignment == 0 ? 1 : alignment; }
    // Extra header bytes before the LZMA stream (a header that says it is longer than its fields).
    void SetHeaderPadding(uint32_t bytes) { m_HeaderPadding = bytes; }

    // The LZMA preset (0 to 9; 1 by default: small dictionary, quick to pack under sanitizers).
    void SetPreset(uint32_t preset) { m_Preset = preset; }
    // With the end marker (the default) the stream is what an LZMA-alone encoder writes, with the
    // real unpacked size stored instead of "unknown"; without it, the data stops at the stored
    // size, as a single-stream encoder that knows the size writes it.
    void SetWriteEndMarker(bool write) { m_WriteEndMarker = write; }
    // Replaces the decoded data (directory and files) with the given bytes.
    void SetDecodedData(const std::vector<uint8_t>& data);

    // The decoded data: the directory, then the files. fileEnds, when given, receives where each
    // file's bytes end.
    std::vector<uint8_t> BuildDecodedData(std::vector<uint32_t>* fileEnds = nullptr) const;
    // The whole stream. False when the encoder fails.
    bool Pack(std::vector<uint8_t>& stream) const;

    // data in the single-stream LZMA layout: properties, unpacked size, compressed data.
    static bool CompressLzma(const uint8_t* data, size_t size, uint32_t preset, bool endMarker,
                             std::vector<uint8_t>& compressed);

private:
    struct File
    {
        std::string name;
        std::vector<uint8_t> bytes;
    };

    std::vector<File> m_Files;
    uint32_t m_StreamVersion;
    std::string m_VersionText;
    std::string m_RevisionText;
    uint32_t m_UnusedValue;
    uint32_t m_TrailingValue;
    bool m_HasParts;
    std::vector<Part> m_Parts;
    uint32_t m_ReadyCount;
    uint32_t m_FileAlignment;
    uint32_t m_HeaderPadding;
    uint32_t m_Preset;
    bool m_WriteEndMarker;
    bool m_HasDecodedData;
    std::vector<uint8_t> m_DecodedData;
};
