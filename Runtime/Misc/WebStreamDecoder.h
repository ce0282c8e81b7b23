#pragma once

// The decompressor of a web stream's payload: the LZMA stream that begins at the header's
// headerSize. Its first 13 bytes are 5 property bytes (the lc/lp/pb byte and the little-endian
// dictionary size) and the little-endian unpacked size, of which only the low 32 bits are used;
// the compressed data follows. Blocks of compressed bytes are fed as they arrive; every run of
// decoded bytes (at most kOutputBufferSize at a time) goes to OnDecoded, and the directory at the
// start of the decoded data (WebStreamDirectory.h) lists the files the stream carries.
//
// Two kinds: WebStreamMemoryDecoder keeps the decoded data in memory, WebStreamCacheWriter writes
// the files into a new download-cache entry.
//
// Threads: the stream's decoder thread feeds and finishes the decoder. The main thread reads the
// decoded byte count, which is published after the bytes it counts, and the error text; it reads
// the directory of the memory kind (which it parses itself) at any time, and that of the cache
// kind only once decoding has finished.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class WebStreamBlockList;

struct WebStreamDirectoryEntry
{
    uint32_t end = 0;
    // The decoded data holding the file; null when the file went to the download cache.
    const WebStreamBlockList* blocks = nullptr;
    uint32_t start = 0;
};

// Ordered by name, byte-wise: this is the stream's directory order.
typedef std::map<std::string, WebStreamDirectoryEntry> WebStreamDirectory;

class WebStreamDecoder
{
public:
    enum
    {
        kOutputBufferSize = 262144,
        // Property bytes and the unpacked size before the compressed data.
        kLzmaPrefixSize = 13,
    };

    WebStreamDecoder();
    WebStreamDecoder(const WebStreamDecoder&) = delete;
    WebStreamDecoder& operator=(const WebStreamDecoder&) = delete;

    // Receives count new decoded bytes from the start of the output buffer; GetDecodedBytes does
    // not count them yet.
    virtual void OnDecoded(size_t count) = 0;
    virtual void AddDirectoryEntry(const std::string& name, uint32_t start, uint32_t end) = 0;
    virtual ~WebStreamDecoder();
    // Called once the whole unpacked size has been produced.
    virtual void Finish() = 0;
    virtual bool WritesToCache() const = 0;
    // Whether this kind of decoder can keep the decoded bytes of a stream that declares that
    // unpacked size. Asked before anything is allocated for the stream; a refusal sets the error.
    virtual bool AcceptUnpackedSize(uint32_t unpackedSize) = 0;

    // Decodes one block of compressed bytes; nothing once an error is set. The first block must
    // hold more than the 13-byte prefix. Input left over once the unpacked size is reached is
    // ignored. Returns early, with the block partly decoded, once a stop is requested.
    void Feed(const uint8_t* data, size_t length);

    // Any thread: the decoding is abandoned; Feed returns before its next run of output. One block
    // can unpack to hundreds of megabytes, so whoever waits for the decoder thread to end (the
    // stream's last release) waits for one run, not for the whole block.
    void RequestStop() { m_StopRequested.store(true, std::memory_order_release); }
    bool IsStopRequested() const { return m_StopRequested.load(std::memory_order_acquire); }

    // Tests only: called on the decoder thread after each run of decoded bytes has been handed
    // on and counted. Null removes it.
    typedef void (*StepHook)(const WebStreamDecoder& decoder);
    static void SetStepHookForTests(StepHook hook);

    bool HasDecodedProperties() const { return m_UnpackedSize.load(std::memory_order_acquire) >= 0; }
    // -1 until the properties are decoded.
    int32_t GetUnpackedSize() const { return m_UnpackedSize.load(std::memory_order_acquire); }
    int32_t GetDecodedBytes() const { return m_DecodedBytes.load(std::memory_order_acquire); }
    // The first error, or null.
    const char* GetErrorText() const { return m_ErrorText.load(std::memory_order_acquire); }
    const WebStreamDirectory& GetDirectory() const { return m_Directory; }

protected:
    // Clears the directory and parses it from the decoded bytes [data, data + decodedBytes),
    // adding each file through AddDirectoryEntry. On failure sets the directory error.
    bool ParseDirectory(const uint8_t* data, size_t decodedBytes);
    // Keeps the first error only.
    void SetErrorText(const char* text);
    const uint8_t* GetOutputBuffer() const { return m_OutputBuffer.get(); }
    // Frees the LZMA state and the output buffer.
    void ReleaseDecoderState();

    WebStreamDirectory m_Directory;

private:
    struct LzmaState;

    bool DecodeProperties(const uint8_t* prefix);

    std::unique_ptr<LzmaState> m_Lzma;
    std::atomic<int32_t> m_UnpackedSize;
    std::atomic<int32_t> m_DecodedBytes;
    std::unique_ptr<uint8_t[]> m_OutputBuffer;
    std::atomic<const char*> m_ErrorText;
    std::atomic<bool> m_StopRequested;
};

extern const char kWebStreamPropertiesError[];
extern const char kWebStreamDecompressionError[];
extern const char kWebStreamDirectoryError[];
extern const char kWebStreamDeclaredSizeError[];
