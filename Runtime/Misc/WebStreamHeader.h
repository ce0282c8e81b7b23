#pragma once

// The header of a web stream: a downloaded file of player data that begins with "QuarnWeb",
// a few big-endian fields and a table of parts, followed (at headerSize) by one LZMA stream.
//
// Layout (integers unsigned 32-bit big-endian, strings NUL-terminated):
//   signature "QuarnWeb", streamVersion, two version texts, one unused value, headerSize,
//   readyCount, partCount, partCount x (first value, decompressedEnd), and from version 2 on one
//   more unused value.
//
// The download layer parses its growing buffer with ParseWebStreamHeader until the answer is
// final; the decoder thread parses it again from the stream's first chunk.

#include <cstdint>
#include <string>
#include <vector>

struct WebStreamPart
{
    // Carried as stored; the player does not use it.
    uint32_t firstValue = 0;
    // The offset in the decompressed data at which the part is complete.
    uint32_t decompressedEnd = 0;
};

struct WebStreamHeader
{
    uint32_t streamVersion = 0;
    // Read and stored, never compared.
    std::string versionText;
    std::string revisionText;
    // The value after the version texts; read and kept, not used by the player.
    uint32_t unusedValue = 0;
    // Offset from the start of the file at which the LZMA stream begins.
    uint32_t headerSize = 0;
    // The value after the part table (streamVersion 2 and later); 0 for older versions.
    uint32_t trailingValue = 0;
    // Parts that must be decompressed before the download counts as done.
    uint32_t readyCount = 0;
    std::vector<WebStreamPart> parts;
    bool parsed = false;
};

enum WebStreamHeaderResult
{
    kWebStreamHeaderParsed = 0,
    // More data is needed: a field, or the header up to headerSize, runs past the end.
    kWebStreamHeaderNeedsMoreData = 1,
    // The data is not a web stream.
    kWebStreamHeaderNotWebStream = 2,
};

// Parses the header from [begin, end) into header; answers a WebStreamHeaderResult. Data whose
// first bytes differ from the signature is not a web stream however short it is. Besides the
// signature and readyCount > partCount, a header that cannot describe a usable stream answers
// kWebStreamHeaderNotWebStream: one whose fields run past its own headerSize (they would be read
// from the compressed data), and one without parts (it could never count as done).
int ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end);
