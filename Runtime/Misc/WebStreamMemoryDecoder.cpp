/*
 * Keeps the decoded bytes of a web stream in separately allocated blocks and lets other threads
 * read them while decoding goes on. Each decoded chunk reaches OnDecoded, which makes the block
 * table on the first call and copies the chunk to the current decoded position. Readers must take
 * the decoded count first and touch only bytes below it, since a block pointer becomes visible
 * before its bytes are copied. Directory entries point at the block list inside the decoder, so
 * they must not be used after the decoder is gone.
 */
#include "Runtime/Misc/WebStreamMemoryDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Utilities/LogAssert.h"

WebStreamBlockList::~WebStreamBlockList()
{
    for (size_t i = 0; i < m_BlockCount; ++i)
        delete[] m_Table[i].load(std::memory_order_relaxed);
}

bool WebStreamBlockList::Reserve(size_t totalBytes)
{
    // The extra slot holds a partial last block: 102399 bytes give 1 slot, 102401 give 2. An exact
    // 102400 also gives 2, the second staying null.
    const size_t count = totalBytes / kBlockSize + 1;
    m_Table.reset(new (std::nothrow) std::atomic<uint8_t*>[count]);
    if (m_Table == nullptr)
        return false;
    // Null means "not allocated" to Write and to the destructor, so no slot may keep an
    // indeterminate value.
    for (size_t i = 0; i < count; ++i)
        m_Table[i].store(nullptr, std::memory_order_relaxed);
    m_BlockCount = count;
    return true;
}

bool WebStreamBlockList::Write(size_t position, const uint8_t* bytes, size_t count)
{
    while (count > 0)
    {
        const size_t index = position / kBlockSize;
        if (index >= m_BlockCount)
            return false;
        // Relaxed is enough here because only the writing thread stores into slots.
        uint8_t* block = m_Table[index].load(std::memory_order_relaxed);
        if (block == nullptr)
        {
            block = new (std::nothrow) uint8_t[kBlockSize];
            if (block == nullptr)
            {
                PrintToConsole("Could not allocate small decompress buffer block (size %d)\n", int(kBlockSize));
                return false;
            }
            // Pairs with the acquire load in GetBlock.
            m_Table[index].store(block, std::memory_order_release);
        }
        const size_t offset = position % kBlockSize;
        // Stops at the block's end: 300 bytes at position 102300 are copied as 100 into block 0,
        // then 200 at the start of block 1.
        const size_t step = std::min(count, kBlockSize - offset);
        std::memcpy(block + offset, bytes, step);
        position += step;
        bytes += step;
        count -= step;
    }
    return true;
}

const uint8_t* WebStreamBlockList::GetBlock(size_t index) const
{
    return index < m_BlockCount ? m_Table[index].load(std::memory_order_acquire) : nullptr;
}

std::vector<const uint8_t*> WebStreamBlockList::GetBlocksUpTo(size_t end) const
{
    std::vector<const uint8_t*> blocks;
    // Rounds up: an end of 102400 needs 1 block, 102401 needs 2, and 0 needs none.
    const size_t count = std::min(m_BlockCount, (end + kBlockSize - 1) / kBlockSize);
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(GetBlock(i));
    return blocks;
}

void WebStreamMemoryDecoder::OnDecoded(size_t count)
{
    const int32_t unpackedSize = GetUnpackedSize();
    if (!m_Blocks.IsReserved() && !m_Blocks.Reserve(static_cast<size_t>(unpackedSize)))
    {
        PrintToConsole("Could not allocate decompress buffer blocks array (size %d)\n", unpackedSize);
        SetErrorText(kWebStreamDecompressionError);
        return;
    }
    // Without its memory the stream cannot go on; the decoding fails like a damaged one.
    if (!m_Blocks.Write(static_cast<size_t>(GetDecodedBytes()), GetOutputBuffer(), count))
        SetErrorText(kWebStreamDecompressionError);
}

bool WebStreamMemoryDecoder::AcceptUnpackedSize(uint32_t unpackedSize)
{
    if (unpackedSize <= kMaximumUnpackedSize)
        return true;
    PrintToConsole("Web stream refused: it unpacks to %u bytes, more than the %u a stream in memory may hold\n",
                   unpackedSize, static_cast<uint32_t>(kMaximumUnpackedSize));
    SetErrorText(kWebStreamDeclaredSizeError);
    return false;
}

void WebStreamMemoryDecoder::AddDirectoryEntry(const std::string& name, uint32_t start, uint32_t end)
{
    // Both sides are widened so that an end above the signed 32-bit range is not taken for a
    // negative number.
    if (static_cast<int64_t>(GetDecodedBytes()) < static_cast<int64_t>(end))
        return;
    WebStreamDirectoryEntry& entry = m_Directory[name];
    entry.end = end;
    entry.blocks = &m_Blocks;
    entry.start = start;
}

void WebStreamMemoryDecoder::Finish()
{
    ReleaseDecoderState();
}

bool WebStreamMemoryDecoder::ParseDirectoryFromBlocks()
{
    // The count first: the table and the block it covers were published before it.
    const size_t decodedBytes = static_cast<size_t>(GetDecodedBytes());
    return ParseDirectory(decodedBytes > 0 ? m_Blocks.GetBlock(0) : nullptr, decodedBytes);
}
