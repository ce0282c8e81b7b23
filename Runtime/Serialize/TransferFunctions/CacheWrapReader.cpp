/*
 * Moves a cursor through a byte range of a cacher while keeping one block locked. Init sets the
 * range and locks its first block, the reads then copy from that block or move to the next, and
 * End gives the lock up or passes it to a hold. Range checks, block changes and refused counts all
 * meet in m_BlockEnd: pulling it back to the cursor is what forces later value reads off the
 * inline path. Once m_OutOfRange is set, only another Init clears it. The same reader also hands
 * out spans of the selected resource image, which lie outside the cached stream.
 */
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"

#include <algorithm>
#include <string>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Gives the cursor and block pointers one shared address before Init, so their differences are
// zero and the position is 0.
const uint8_t kNoBlock[1] = {0};
}

CacheWrapReader::CacheWrapReader()
    : m_Cursor(kNoBlock), m_BlockStart(kNoBlock), m_BlockEnd(kNoBlock), m_BlockLimit(kNoBlock), m_Cacher(nullptr),
      m_FileLength(0), m_Hold(nullptr), m_BlockIndex(0),
      m_BlockLocked(false), m_BlockSize(1), m_RangeStart(0), m_RangeEnd(0), m_CheckedEnd(0), m_AlignmentOrigin(0), m_OutOfRange(false), m_ReservedBytes(0),
      m_ObjectInstanceID(0), m_ObjectClassName(nullptr), m_ClassNameSource(nullptr), m_ClassNameContext(nullptr),
      m_ActiveResourceImageSelected(false), m_ActiveResourceImage(nullptr), m_ResourceImages(nullptr)
{
}

void CacheBlockHold::Release()
{
    // A null m_Cacher marks the hold as empty, so a second Release, or the destructor after one,
    // does not unlock twice.
    if (m_Cacher != nullptr)
    {
        m_Cacher->UnlockCacheBlock(m_Block);
        m_Cacher = nullptr;
    }
}

CacheWrapReader::~CacheWrapReader()
{
    UnlockCurrentBlock();
}

void CacheWrapReader::UnlockCurrentBlock()
{
    if (m_BlockLocked)
    {
        m_Cacher->UnlockCacheBlock(m_BlockIndex);
        m_BlockLocked = false;
    }
}

// Places the cursor at an absolute position, locking again only when the block changes. With
// 16-byte blocks, position 37 lies in block 2 at offset 5. The range is not checked here; callers
// do that, and the cursor may land at or beyond m_BlockEnd.
void CacheWrapReader::LockBlockOf(size_t position)
{
    const size_t block = position / m_BlockSize;
    if (!m_BlockLocked || block != m_BlockIndex)
    {
        UnlockCurrentBlock();
        const uint8_t* start = nullptr;
        const uint8_t* end = nullptr;
        m_Cacher->LockCacheBlock(block, start, end);
        TakeLockedBlock(block, start, end);
    }
    m_Cursor = m_BlockStart + (position - m_BlockIndex * m_BlockSize);
}

void CacheWrapReader::TakeLockedBlock(size_t block, const uint8_t* start, const uint8_t* end)
{
    m_BlockStart = start;
    m_BlockLimit = end;
    m_BlockEnd = end;
    m_BlockIndex = block;
    m_BlockLocked = true;
    // Every block is cut at the range end, so a value that would cross it takes the slow path
    // and its range check, wherever in the range it lies.
    const size_t blockFirst = block * m_BlockSize;
    // With 16-byte blocks and a range ending at 40, block 2 starts at 32 and keeps 8 usable bytes,
    // while block 3 keeps none. The comparison comes first because the unsigned subtraction would
    // wrap for a block beyond the range.
    const size_t usable = m_RangeEnd > blockFirst ? m_RangeEnd - blockFirst : 0;
    if (static_cast<size_t>(m_BlockEnd - m_BlockStart) > usable)
        m_BlockEnd = m_BlockStart + usable;
}

void CacheWrapReader::Init(CacheReaderBase& cacher, size_t position, size_t size, size_t alignmentOrigin,
                           CacheBlockHold* hold)
{
    // The old block has to be unlocked through the old cacher, so this comes before m_Cacher is
    // replaced. The block size and range end must likewise be set before a block is taken, since
    // the cut depends on them.
    UnlockCurrentBlock();
    m_Cacher = &cacher;
    m_FileLength = cacher.GetFileLength();
    m_BlockSize = cacher.GetCacheSize();
    m_RangeStart = position;
    m_RangeEnd = position + size;
    m_CheckedEnd = std::min(m_FileLength, m_RangeEnd);
    m_AlignmentOrigin = alignmentOrigin;
    m_OutOfRange = false;
    m_ReservedBytes = 0;
    ClearActiveResourceImage();
    m_Hold = hold;
    bool tookHeldBlock = false;
    if (hold != nullptr && hold->IsHeld())
    {
        // The held lock passes to this reader when the range starts in its block; any other held
        // block is released before anything is locked, so the hold never keeps a second block from
        // being reused while this reader reads.
        const size_t heldFirst = hold->m_Block * m_BlockSize;
        if (hold->m_Cacher == &cacher && position >= heldFirst && position - heldFirst < m_BlockSize)
        {
            // Emptying the hold moves ownership of the lock, so it is released once. Only the
            // cacher pointer is cleared; the block index and bounds are still read on the next
            // line.
            hold->m_Cacher = nullptr;
            TakeLockedBlock(hold->m_Block, hold->m_Start, hold->m_End);
            m_Cursor = m_BlockStart + (position - heldFirst);
            tookHeldBlock = true;
        }
        else
        {
            hold->Release();
        }
    }
    // The block of the range's start, then the check SetPosition would make (its lock is in place).
    if (!tookHeldBlock)
        LockBlockOf(position);
    // Reports a range that starts beyond the stream. It follows the locking because a failed check
    // pins m_BlockEnd to the cursor, which taking a block would overwrite.
    CheckRange(position, 0);
}

bool CacheWrapReader::CheckRangeSlow(size_t position, uint64_t size)
{
    // A reader already out of range fails silently, which keeps it to one report per Init.
    if (m_OutOfRange)
        return false;
    const uint64_t end = static_cast<uint64_t>(position) + size;
    if (m_FileLength < end || m_RangeEnd < end || position < m_RangeStart)
    {
        LogMessageFromString("The file '" + m_Cacher->GetPathName() +
                                 "' is corrupted! Remove it and launch quarn again!\n[Position out of bounds!]",
                             0, __FILE__, __LINE__, kLogModeFatalError);
        m_OutOfRange = true;
        // Pins the position and sends every later value read to the slow path, which yields zeros.
        m_BlockEnd = m_Cursor;
        return false;
    }
    return true;
}

bool CacheWrapReader::ReserveElementsSlow(size_t position, int32_t count, size_t minimumElementSize,
                                          size_t elementMemorySize)
{
    // Beyond any range, and small enough that adding a position cannot wrap.
    const uint64_t kImpossibleSize = uint64_t(1) << 62;
    const uint64_t elements = static_cast<uint64_t>(static_cast<uint32_t>(count));
    // A count below 2^32 times a size of at most 2^30 stays below 2^62, so neither product can
    // wrap 64 bits.
    const uint64_t minimum = std::min<uint64_t>(minimumElementSize, uint64_t(1) << 30);
    // A negative count is turned into a size no range can hold, so it fails with the ordinary
    // out-of-bounds report.
    if (!CheckRange(position, count < 0 ? kImpossibleSize : elements * minimum))
        return false;
    const uint64_t bytes = elements * std::min<uint64_t>(elementMemorySize, uint64_t(1) << 30);
    // Both reserve paths add only what fits, so m_ReservedBytes never exceeds the limit and this
    // subtraction cannot wrap. For example, 100,000 elements of 4,096 bytes need 409,600,000 bytes
    // and are refused against 268,435,456, even if their stored form fits the range.
    if (bytes <= kMaximumObjectReadAllocation - m_ReservedBytes)
    {
        m_ReservedBytes += bytes;
        return true;
    }
    // One report per object: the reader is out of range from here on.
    const int limitMB = static_cast<int>(kMaximumObjectReadAllocation >> 20);
    const char* className = m_ObjectClassName;
    if (className == nullptr && m_ClassNameSource != nullptr)
        className = m_ClassNameSource(m_ClassNameContext);
    if (className != nullptr)
    {
        ErrorStringObject(FormatString("The file '%s' is corrupted: its %s object (instance ID %d) claims %d elements, "
                                       "more than the %d MB one object may allocate while it is read. The rest of the "
                                       "object reads as empty.",
                                       m_Cacher->GetPathName().c_str(), className, m_ObjectInstanceID, count,
                                       limitMB),
                          m_ObjectInstanceID);
    }
    else
    {
        ErrorString(FormatString("The file '%s' is corrupted: an object claims %d elements, more than the %d MB one "
                                 "object may allocate while it is read. The rest of the object reads as empty.",
                                 m_Cacher->GetPathName().c_str(), count, limitMB));
    }
    // Leaves the same state as a failed range check, so the caller's further reads yield zeros.
    m_OutOfRange = true;
    m_BlockEnd = m_Cursor;
    return false;
}

size_t CacheWrapReader::GetRemainingBytes() const
{
    if (m_OutOfRange || m_Cacher == nullptr)
        return 0;
    const size_t position = GetPosition();
    const size_t end = std::min(m_RangeEnd, m_FileLength);
    // Align4 can move the cursor past the range end without a check, so the position is compared
    // before subtracting.
    return end > position ? end - position : 0;
}

void CacheWrapReader::SetPosition(size_t position)
{
    // The range end itself is a valid position. On failure the cursor stays where it was.
    if (!CheckRange(position, 0))
        return;
    LockBlockOf(position);
}

void CacheWrapReader::Read(void* buffer, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t position = GetPosition();
    // The whole span is checked before any byte is copied, so a value crossing the range end reads
    // entirely as zeros, not as a partial value.
    if (!CheckRange(position, size))
    {
        std::memset(out, 0, size);
        return;
    }
    size_t done = 0;
    while (done < size)
    {
        if (m_Cursor >= m_BlockEnd)
        {
            // The block is found from the absolute position, not by stepping to the next index,
            // because Align4 may have left the cursor beyond the block's end.
            LockBlockOf(position + done);
            if (m_Cursor >= m_BlockEnd)
            {
                // A cacher that holds less than its length claims: the rest reads as zeros.
                std::memset(out + done, 0, size - done);
                return;
            }
        }
        const size_t count = std::min(size - done, static_cast<size_t>(m_BlockEnd - m_Cursor));
        std::memcpy(out + done, m_Cursor, count);
        m_Cursor += count;
        done += count;
    }
}

void CacheWrapReader::ReadBlocks(void* buffer, size_t size)
{
    if (m_BlockEnd - m_Cursor >= static_cast<ptrdiff_t>(size))
    {
        std::memcpy(buffer, m_Cursor, size);
        m_Cursor += size;
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t position = GetPosition();
    if (!CheckRange(position, size))
    {
        std::memset(out, 0, size);
        return;
    }
    // Up to the next block boundary through the cache.
    const size_t head = std::min(size, (position / m_BlockSize + 1) * m_BlockSize - position);
    Read(out, head);
    position += head;
    size_t done = head;

    // Whole blocks straight from the cacher into the buffer.
    const size_t limit = std::min(m_FileLength, position + (size - done));
    const size_t whole = limit > position ? (limit - position) / m_BlockSize * m_BlockSize : 0;
    if (whole != 0)
    {
        m_Cacher->DirectRead(out + done, position, whole);
        position += whole;
        done += whole;
        // DirectRead leaves the cursor alone, so it is moved past the copied blocks here, before
        // the tail is read.
        SetPosition(position);
    }

    // The tail through the cache, at most a block at a time.
    while (done < size)
    {
        const size_t piece = std::min(size - done, m_BlockSize);
        Read(out + done, piece);
        done += piece;
    }
}

void CacheWrapReader::Skip(size_t size)
{
    const size_t position = GetPosition();
    // Skipping exactly to the range end is allowed; a skip beyond it leaves the position
    // unchanged.
    if (!CheckRange(position, size))
        return;
    LockBlockOf(position + size);
}

size_t CacheWrapReader::End()
{
    const size_t position = GetPosition();
    if (m_Cacher != nullptr)
        CheckRange(position, 0);
    if (m_Hold != nullptr && m_BlockLocked)
    {
        // The hold keeps the lock for the next reader, with the block's full extent.
        m_Hold->Release();
        m_Hold->m_Cacher = m_Cacher;
        m_Hold->m_Block = m_BlockIndex;
        m_Hold->m_Start = m_BlockStart;
        // Passes on m_BlockLimit because m_BlockEnd is cut for this reader's range; the next
        // reader makes its own cut.
        m_Hold->m_End = m_BlockLimit;
        // The lock now belongs to the hold, so the UnlockCurrentBlock below must find nothing to
        // release.
        m_BlockLocked = false;
    }
    m_Hold = nullptr;
    UnlockCurrentBlock();
    return position;
}

void CacheWrapReader::SetActiveResourceImage(ResourceImageSlot slot)
{
    // A valid slot counts as selected even when it has no image; an invalid one clears both
    // fields.
    m_ActiveResourceImageSelected = slot >= 0 && slot < kResourceImageSlotCount;
    m_ActiveResourceImage =
        m_ActiveResourceImageSelected && m_ResourceImages != nullptr ? m_ResourceImages->images[slot] : nullptr;
}

const uint8_t* CacheWrapReader::GetResourceImageData(uint64_t offset, uint64_t size)
{
    const ResourceImage* image = m_ActiveResourceImage;
    // Testing the offset first lets the size be compared with what remains, without a sum that
    // could wrap: offset 90 and size 20 in a 100-byte image fail because 20 exceeds 10.
    const bool inside = image != nullptr && image->GetData() != nullptr && offset <= image->GetSize() &&
                        size <= image->GetSize() - offset;
    if (!inside)
    {
        ReportResourceImageUnavailable();
        return nullptr;
    }
    return image->GetData() + offset;
}

void CacheWrapReader::ReportResourceImageUnavailable()
{
    const std::string path = m_Cacher != nullptr ? m_Cacher->GetPathName() : std::string();
    ErrorString("Resource image for '" + path + "' couldn't be loaded!");
}

StreamingInfo CacheWrapReader::GetStreamingInfo(size_t offset, size_t size) const
{
    StreamingInfo info;
    info.offset = offset;
    info.size = size;
    // With no image selected, the path keeps its default from StreamingInfo.
    if (m_ActiveResourceImage != nullptr)
        info.path = m_ActiveResourceImage->GetPath();
    return info;
}
