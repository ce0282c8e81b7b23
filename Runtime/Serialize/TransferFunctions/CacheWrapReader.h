#pragma once

// A cursor over a byte range of a cacher, holding one block locked at a time: a value that lies
// inside the locked block costs one comparison and one copy; only block edges take the slow path.
//
// Every position is absolute in the cached stream. Alignment is counted from the alignment origin:
// the start of the serialized file being read, which a memory stream may hold at any offset. A read
// that would leave the range, or the stream, reports the stream as corrupted once and marks the
// reader out of range; from then on every read yields zero bytes and the position stays where the
// range was exceeded.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"

class CacheReaderBase;

// One lock of a cache block that outlives the reader that took it. A reader given a hold keeps its
// last block locked in it at End; the next reader given the same hold takes that lock over when
// its range starts in the same block of the same cacher, and releases it otherwise. Objects read
// one after another mostly lie in the same block, so they skip the cacher's look-up and re-lock.
// The lock keeps the block from being reused while held, as any reader's lock does. The owner
// releases the hold before the cacher goes away.
class CacheBlockHold
{
public:
    CacheBlockHold() = default;
    ~CacheBlockHold() { Release(); }
    CacheBlockHold(const CacheBlockHold&) = delete;
    CacheBlockHold& operator=(const CacheBlockHold&) = delete;

    void Release();
    bool IsHeld() const { return m_Cacher != nullptr; }

private:
    friend class CacheWrapReader;

    CacheReaderBase* m_Cacher = nullptr;
    size_t m_Block = 0;
    const uint8_t* m_Start = nullptr;
    const uint8_t* m_End = nullptr;
};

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
    // in the cached stream. With a hold, the block locked at End stays locked in it, and a block
    // it holds is taken over instead of locked again (see CacheBlockHold).
    void Init(CacheReaderBase& cacher, size_t position, size_t size, size_t alignmentOrigin = 0,
              CacheBlockHold* hold = nullptr);
    void SetPosition(size_t position);
    size_t GetPosition() const { return m_BlockIndex * m_BlockSize + static_cast<size_t>(m_Cursor - m_BlockStart); }
    // Checks the range for (position, 0), releases the block (into the hold given to Init, if any)
    // and returns the final position.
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
    bool CheckRange(size_t position, uint64_t size)
    {
        // A range inside both the object's range and the stream passes here; the rest (reports
        // included) is done by the slow path.
        if (!m_OutOfRange && position >= m_RangeStart && static_cast<uint64_t>(position) + size <= m_CheckedEnd)
            return true;
        return CheckRangeSlow(position, size);
    }
    // The check before anything is allocated for a count read from the data: count elements of
    // at least minimumElementSize stored bytes each must fit in the range from position, and
    // their memory (count × elementMemorySize) must fit, with all this reader has reserved so far,
    // within kMaximumObjectReadAllocation. False, after one report, when either does not (a
    // negative count never does); the reader is then out of range and reads zeros.
    bool ReserveElements(size_t position, int32_t count, size_t minimumElementSize, size_t elementMemorySize)
    {
        // Every array read asks: a count that fits both limits passes here, and the rest (reports
        // included) is decided from scratch by the slow path.
        if (count >= 0)
        {
            const uint64_t elements = static_cast<uint64_t>(count);
            const uint64_t stored = elements * std::min<uint64_t>(minimumElementSize, kElementSizeCap);
            const uint64_t bytes = elements * std::min<uint64_t>(elementMemorySize, kElementSizeCap);
            if (!m_OutOfRange && position >= m_RangeStart && static_cast<uint64_t>(position) + stored <= m_CheckedEnd &&
                bytes <= kMaximumObjectReadAllocation - m_ReservedBytes)
            {
                m_ReservedBytes += bytes;
                return true;
            }
        }
        return ReserveElementsSlow(position, count, minimumElementSize, elementMemorySize);
    }
    // The object being read, which the report of a refused count names (0 and null: none). Init
    // keeps it, so set it after Init.
    void SetObjectBeingRead(int32_t instanceID, const char* className)
    {
        m_ObjectInstanceID = instanceID;
        m_ObjectClassName = className;
        m_ClassNameSource = nullptr;
        m_ClassNameContext = nullptr;
    }
    // The same, with the class name looked up only when a report needs it: nameSource(context)
    // gives it then.
    typedef const char* (*ClassNameSource)(const void* context);
    void SetObjectBeingRead(int32_t instanceID, ClassNameSource nameSource, const void* context)
    {
        m_ObjectInstanceID = instanceID;
        m_ObjectClassName = nullptr;
        m_ClassNameSource = nameSource;
        m_ClassNameContext = context;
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
    // The file's image in that slot, whether or not its data could be loaded; null for none.
    const ResourceImage* GetResourceImage(ResourceImageSlot slot) const
    {
        return m_ResourceImages != nullptr && slot >= 0 && slot < kResourceImageSlotCount ? m_ResourceImages->images[slot]
                                                                                          : nullptr;
    }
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
    // Element sizes are capped here, so counts times sizes cannot wrap.
    static constexpr uint64_t kElementSizeCap = uint64_t(1) << 30;

    bool CheckRangeSlow(size_t position, uint64_t size);
    bool ReserveElementsSlow(size_t position, int32_t count, size_t minimumElementSize, size_t elementMemorySize);
    void LockBlockOf(size_t position);
    // Makes block, locked with [start, end), the current one, cut at the range end.
    void TakeLockedBlock(size_t block, const uint8_t* start, const uint8_t* end);
    void UnlockCurrentBlock();

    const uint8_t* m_Cursor;
    const uint8_t* m_BlockStart;
    const uint8_t* m_BlockEnd;
    // The cacher's end of the locked block, before the cut at the range end.
    const uint8_t* m_BlockLimit;
    CacheReaderBase* m_Cacher;
    // The cacher's length, taken at Init: every range check compares with it.
    size_t m_FileLength;
    CacheBlockHold* m_Hold;
    size_t m_BlockIndex;
    bool m_BlockLocked;
    size_t m_BlockSize;
    size_t m_RangeStart;
    size_t m_RangeEnd;
    // The lesser of the range end and the stream's length: a span ending at or before it passes.
    uint64_t m_CheckedEnd;
    size_t m_AlignmentOrigin;
    bool m_OutOfRange;
    uint64_t m_ReservedBytes;
    int32_t m_ObjectInstanceID;
    const char* m_ObjectClassName;
    ClassNameSource m_ClassNameSource;
    const void* m_ClassNameContext;
    bool m_ActiveResourceImageSelected;
    const ResourceImage* m_ActiveResourceImage;
    const ResourceImageGroup* m_ResourceImages;
};
