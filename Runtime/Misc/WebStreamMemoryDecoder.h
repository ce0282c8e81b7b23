#pragma once

// The web-stream decompressor that keeps the decoded data in memory, in fixed blocks of
// kBlockSize bytes (never a growing buffer that is copied as it grows). The persistent manager
// reads the stream's files straight from these blocks (LoadStreamFromMemory).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Misc/WebStreamDecoder.h"

// The blocks of one stream's decoded data. The table has one slot per block the unpacked size can
// need; a block is allocated when the data first reaches it, so an unpacked size that the payload
// never fills costs no memory. Written by the decoder thread; any thread may read the blocks that
// hold data already published (up to the decoder's GetDecodedBytes).
class WebStreamBlockList
{
public:
    enum
    {
        kBlockSize = 102400,
    };

    WebStreamBlockList() = default;
    ~WebStreamBlockList();
    WebStreamBlockList(const WebStreamBlockList&) = delete;
    WebStreamBlockList& operator=(const WebStreamBlockList&) = delete;

    // Makes the table for totalBytes / kBlockSize + 1 blocks. False when it cannot be allocated.
    bool Reserve(size_t totalBytes);
    bool IsReserved() const { return m_Table != nullptr; }
    // Copies bytes to position, across block boundaries, allocating blocks as they are reached.
    // False when a block cannot be allocated or the range does not fit the table.
    bool Write(size_t position, const uint8_t* bytes, size_t count);

    // The block, or null when it holds no data yet.
    const uint8_t* GetBlock(size_t index) const;
    // The blocks that cover [0, end), for a reader of a file that ends at end.
    std::vector<const uint8_t*> GetBlocksUpTo(size_t end) const;

private:
    // Slots are atomic so a reader may look at a slot the decoder thread is filling.
    std::unique_ptr<std::atomic<uint8_t*>[]> m_Table;
    size_t m_BlockCount = 0;
};

class WebStreamMemoryDecoder : public WebStreamDecoder
{
public:
    enum : uint32_t
    {
        // The decoded data stays in memory for as long as the bundle made from it lives, and what
        // a stream declares costs memory long before its data proves it (76 KB of LZMA can unpack
        // to 512 MiB). A stream that declares more than this is refused before anything is
        // allocated for it, not once it has been.
        kMaximumUnpackedSize = 1u << 30,
    };

    WebStreamMemoryDecoder() = default;
    ~WebStreamMemoryDecoder() override = default;

    void OnDecoded(size_t count) override;
    // Lists the file only once all its bytes are decoded.
    void AddDirectoryEntry(const std::string& name, uint32_t start, uint32_t end) override;
    void Finish() override;
    bool WritesToCache() const override { return false; }
    // At most kMaximumUnpackedSize; above it the error is kWebStreamDeclaredSizeError.
    bool AcceptUnpackedSize(uint32_t unpackedSize) override;

    // Main thread: parses the directory again from the first block, over the bytes decoded so
    // far. A failure sets the directory error for good.
    bool ParseDirectoryFromBlocks();
    const WebStreamBlockList& GetBlocks() const { return m_Blocks; }

private:
    WebStreamBlockList m_Blocks;
};
