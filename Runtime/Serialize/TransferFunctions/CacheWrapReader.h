#pragma once

// A cursor over a byte range of a cacher, holding one block locked at a time: a value that lies
// inside the locked block costs one comparison and one copy; only block edges take the slow path.
//
// Every position is absolute in the cached stream. Alignment is counted from the alignment origin:
// the start of the serialized file being read, which a memory stream may hold at any offset. A read
// that would leave the range, or the stream, reports the stream as corrupted once and marks the
// reader out of range; from then on every read yields zero bytes and the position stays where the
// range was exceeded.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"

class CacheReaderBase;

// What one object's read may allocate for the counts its data claims. No object a game loads
// comes near it (the player's whole address space was 2 GiB); data that would pass it is hostile
// and is refused before memory is taken for it.
const uint64_t kMaximumObjectReadAllocation = uint64_t(256) << 20;

class CacheWrapReader
{
public:
    CacheWrapReader();
    // Releases a block still locked when End was not called.
    ~CacheWrapReader();
    CacheWrapReader(const CacheWrapReader&) = delete;
    CacheWrapReader& operator=(const CacheWrapReader&) = delete;

    // The range [position, position + size); alignmentOrigin is where the serialized file starts
    // in the cached stream.
    void Init(CacheReaderBase& cacher, size_t position, size_t size, size_t alignmentOrigin = 0);
    void SetPosition(size_t position);
    size_t GetPosition() const { return m_BlockIndex * m_BlockSize + static_cast<size_t>(m_Cursor - m_BlockStart); }
    // Checks the range for (position, 0), releases the block and returns the final position.
    size_t End();

    template<class T>
    void Read(T& value)
    {
        if (m_BlockEnd - m_Cursor >= static_cast<ptrdiff_t>(sizeof(T)))
        {
            std::memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            Read(&value, sizeof(T));
        }
    }
    // The slow path of every value read: across blocks, or zeros out of range.
    void Read(void* buffer, size_t size);
    // Large spans: whole blocks go straight from the cacher into the buffer.
    void ReadBlocks(void* buffer, size_t size);
    // Moves the position past size bytes without reading them.
    void Skip(size_t size);
    // Rounds the position up to a multiple of 4 from the alignment origin. The cursor may end up
    // past the block's end; the next read then takes the slow path from the right position.
    void Align4()
    {
        if (m_OutOfRange)
            return;
        const size_t position = GetPosition();
        m_Cursor += AlignPosition(position) - position;
    }
    // The position rounded up to a multiple of 4 from the alignment origin.
    size_t AlignPosition(size_t position) const
    {
        return position + ((m_AlignmentOrigin - position) & static_cast<size_t>(3));
    }
    size_t GetAlignmentOrigin() const { return m_AlignmentOrigin; }

    // The range check of every read: false, after the one corruption report, when [position,
    // position + size) leaves the range or the stream. Also used to refuse counts read from the
    // data before anything is allocated for them.
    bool CheckRange(size_t position, uint64_t size);
    // The check before anything is allocated for a count read from the data: count elements of
    // at least minimumElementSize stored bytes each must fit in the range from position, and
    // their memory (count × elementMemorySize) must fit, with all this reader has reserved so far,
    // within kMaximumObjectReadAllocation. False, after one report, when either does not (a
    // negative count never does); the reader is then out of range and reads zeros.
    bool ReserveElements(size_t position, int32_t count, size_t minimumElementSize, size_t elementMemorySize);
    // The object being read, which the report of a refused count names (0 and null: none). Init
    // keeps it, so set it after Init.
    void SetObjectBeingRead(int32_t instanceID, const char* className)
    {
        m_ObjectInstanceID = instanceID;
        m_ObjectClassName = className;
    }
    uint64_t GetReservedBytes() const { return m_ReservedBytes; }
    bool IsOutOfRange() const { return m_OutOfRange; }
    size_t GetRangeStart() const { return m_RangeStart; }
    size_t GetRangeEnd() const { return m_RangeEnd; }
    // Bytes from the position to the end of the range (0 when out of range).
    size_t GetRemainingBytes() const;
    CacheReaderBase* GetCacher() const { return m_Cacher; }

    // Resource images of the serialized file being read; null for none.
    void SetResourceImages(const ResourceImageGroup* images) { m_ResourceImages = images; }
    // Selects the image the next array comes from; kResourceImageSlotCount clears the selection.
    void SetActiveResourceImage(ResourceImageSlot slot);
    bool HasActiveResourceImageSelection() const { return m_ActiveResourceImageSelected; }
    void ClearActiveResourceImage() { m_ActiveResourceImageSelected = false; m_ActiveResourceImage = nullptr; }
    // The image's data at offset, or null after logging "Resource image for '<path>' couldn't be
    // loaded!" when no image is selected or the span does not lie inside it.
    const uint8_t* GetResourceImageData(uint64_t offset, uint64_t size);
    void ReportResourceImageUnavailable();
    // Where a streamed array lies in the selected image's file.
    StreamingInfo GetStreamingInfo(size_t offset, size_t size) const;

private:
    void LockBlockOf(size_t position);
    void UnlockCurrentBlock();

    const uint8_t* m_Cursor;
    const uint8_t* m_BlockStart;
    const uint8_t* m_BlockEnd;
    CacheReaderBase* m_Cacher;
    size_t m_BlockIndex;
    bool m_BlockLocked;
    size_t m_BlockSize;
    size_t m_RangeStart;
    size_t m_RangeEnd;
    size_t m_AlignmentOrigin;
    bool m_OutOfRange;
    uint64_t m_ReservedBytes;
    int32_t m_ObjectInstanceID;
    const char* m_ObjectClassName;
    bool m_ActiveResourceImageSelected;
    const ResourceImage* m_ActiveResourceImage;
    const ResourceImageGroup* m_ResourceImages;
};
