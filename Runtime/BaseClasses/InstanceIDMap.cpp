#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "Runtime/Utilities/HashFunctions.h"
#include "Runtime/Utilities/HugePageBlock.h"

namespace
{
// Tables of this many bytes or more are mapped on their own, backed by huge pages.
const size_t kHugePageTableBytes = 512u * 1024u;

// A destroyed map points here: one empty bucket, so a late lookup (a global destroyed after
// the map at exit) finds nothing instead of reading freed memory.
InstanceIDMap::Entry s_EmptyTable[1] = {{InstanceIDMap::kEmptyKey, 0, nullptr}};
} // namespace

InstanceIDMap::InstanceIDMap()
    : m_DeletedCount(0), m_Buckets(s_EmptyTable), m_BucketCount(1), m_ElementCount(0), m_ShrinkThreshold(0),
      m_GrowThreshold(0), m_EraseCount(0), m_InsertCount(0), m_ConsiderShrink(false)
{
    Rebuild(kMinimumBucketCount);
}

InstanceIDMap::~InstanceIDMap()
{
    ReleaseTable();
}

InstanceIDMap::Entry* InstanceIDMap::AllocateTable(uint32_t bucketCount, bool& onHugePages)
{
    const size_t bytes = static_cast<size_t>(bucketCount) * sizeof(Entry);
    onHugePages = false;
    if (bytes >= kHugePageTableBytes)
    {
        if (void* block = AllocateHugePageBlock(bytes))
        {
            onHugePages = true;
            return static_cast<Entry*>(block);
        }
    }
    return static_cast<Entry*>(::operator new(bytes));
}

void InstanceIDMap::FreeTable(Entry* table, uint32_t bucketCount, bool onHugePages)
{
    if (onHugePages)
        FreeHugePageBlock(table, static_cast<size_t>(bucketCount) * sizeof(Entry));
    else
        ::operator delete(table);
}

void InstanceIDMap::ReleaseTable()
{
    if (m_Buckets != s_EmptyTable)
        FreeTable(m_Buckets, m_BucketCount, m_TableOnHugePages);
    m_Buckets = s_EmptyTable;
    m_TableOnHugePages = false;
    m_BucketCount = 1;
    m_ElementCount = 0;
    m_DeletedCount = 0;
    m_ShrinkThreshold = 0;
    m_GrowThreshold = 0;
    m_ConsiderShrink = false;
}

uint32_t InstanceIDMap::MinimumBucketCount(uint64_t elementCount, uint64_t wantedBuckets)
{
    // Instance IDs are 32-bit and at most half the buckets are used, so the count fits 32 bits.
    return static_cast<uint32_t>(ComputeHashBucketCount(static_cast<size_t>(elementCount), static_cast<size_t>(wantedBuckets)));
}

InstanceIDMap::Position InstanceIDMap::FindPosition(int32_t instanceID) const
{
    const uint32_t mask = m_BucketCount - 1;
    uint32_t bucket = HashInstanceID(instanceID) & mask;
    const uint32_t kNone = 0xFFFFFFFFu;
    uint32_t firstDeleted = kNone;
    for (uint32_t probe = 1;; ++probe)
    {
        const int32_t key = m_Buckets[bucket].instanceID;
        if (key == kEmptyKey)
            return Position{false, firstDeleted != kNone ? firstDeleted : bucket};
        if (key == kDeletedKey && m_DeletedCount > 0)
        {
            if (firstDeleted == kNone)
                firstDeleted = bucket;
        }
        else if (key == instanceID)
            return Position{true, bucket};
        bucket = (bucket + probe) & mask;
    }
}

bool InstanceIDMap::Insert(int32_t instanceID, Object* object, int32_t classID)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    MakeRoomForOneMore();
    const Position position = FindPosition(instanceID);
    if (position.found)
        return false;
    Entry& entry = m_Buckets[position.bucket];
    if (entry.instanceID == kDeletedKey)
        --m_DeletedCount;
    else
        ++m_ElementCount;
    entry.instanceID = instanceID;
    entry.classID = classID;
    entry.object = object;
    ++m_InsertCount;
    return true;
}

bool InstanceIDMap::Erase(int32_t instanceID)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    const Position position = FindPosition(instanceID);
    if (!position.found)
        return false;
    m_Buckets[position.bucket] = Entry{kDeletedKey, 0, nullptr};
    ++m_DeletedCount;
    ++m_EraseCount;
    m_ConsiderShrink = true;
    return true;
}

bool InstanceIDMap::EraseEntry(int32_t instanceID, const Object* object)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    const Position position = FindPosition(instanceID);
    if (!position.found || m_Buckets[position.bucket].object != object)
        return false;
    m_Buckets[position.bucket] = Entry{kDeletedKey, 0, nullptr};
    ++m_DeletedCount;
    ++m_EraseCount;
    m_ConsiderShrink = true;
    return true;
}

void InstanceIDMap::Reserve(uint32_t count)
{
    const uint64_t wanted = static_cast<uint64_t>(GetLiveCount()) + count;
    // Beyond what instance IDs can number, the inserts grow the table as they go (and fail).
    if (count == 0 || wanted > (1u << 30))
        return;
    // Deleted buckets count towards the load as in MakeRoomForOneMore: the table is rebuilt when
    // the count would cross the grow threshold, sized for the live entries and the new ones.
    if (m_Buckets == s_EmptyTable || static_cast<uint64_t>(m_ElementCount) + count > m_GrowThreshold)
        Rebuild(MinimumBucketCount(wanted, m_KeepsItsSize ? m_BucketCount : 0));
    m_ConsiderShrink = false;
}

void InstanceIDMap::MakeRoomForOneMore()
{
    if (m_ConsiderShrink)
        ShrinkIfWorthwhile();
    if (m_Buckets != s_EmptyTable && m_ElementCount + 1 <= m_GrowThreshold)
        return;
    // Deleted buckets count towards the load, so a table full of markers is rebuilt too; the
    // rebuild sizes for the live entries only and drops the markers.
    const uint32_t needed = MinimumBucketCount(static_cast<uint64_t>(m_ElementCount) + 1, 0);
    if (needed <= m_BucketCount && m_Buckets != s_EmptyTable)
        return;
    const uint64_t wanted = static_cast<uint64_t>(GetLiveCount()) + 1;
    uint32_t bucketCount = MinimumBucketCount(wanted, 0);
    // Rebuilding at the same size when markers forced it would leave the table just below the
    // grow threshold, and steady create/destroy churn would copy the whole table every few
    // inserts. Double instead, as long as the live entries still fill a fifth of the larger
    // table (so the next erase does not shrink it straight back).
    if (bucketCount < needed && wanted >= (static_cast<uint64_t>(bucketCount) * 2) / 5)
        bucketCount *= 2;
    if (m_KeepsItsSize && m_Buckets != s_EmptyTable)
        bucketCount = std::max(bucketCount, m_BucketCount);
    Rebuild(bucketCount);
}

void InstanceIDMap::ShrinkIfWorthwhile()
{
    const uint32_t live = GetLiveCount();
    if (!m_KeepsItsSize && live < m_ShrinkThreshold && m_BucketCount > kMinimumBucketCount)
    {
        uint64_t size = m_BucketCount / 2;
        while (size > kMinimumBucketCount && static_cast<uint64_t>(live) * 5 < size)
            size /= 2;
        Rebuild(MinimumBucketCount(live, size));
    }
    m_ConsiderShrink = false;
}

void InstanceIDMap::Rebuild(uint32_t bucketCount)
{
    bool onHugePages = false;
    Entry* buckets = AllocateTable(bucketCount, onHugePages);
    for (uint32_t i = 0; i < bucketCount; ++i)
        new (&buckets[i]) Entry{kEmptyKey, 0, nullptr};

    const uint32_t mask = bucketCount - 1;
    uint32_t live = 0;
    for (uint32_t i = 0; i < m_BucketCount; ++i)
    {
        const Entry& entry = m_Buckets[i];
        if (entry.instanceID == kEmptyKey || entry.instanceID == kDeletedKey)
            continue;
        uint32_t bucket = HashInstanceID(entry.instanceID) & mask;
        for (uint32_t probe = 1; buckets[bucket].instanceID != kEmptyKey; ++probe)
            bucket = (bucket + probe) & mask;
        buckets[bucket] = entry;
        ++live;
    }

    if (m_Buckets != s_EmptyTable)
        FreeTable(m_Buckets, m_BucketCount, m_TableOnHugePages);
    m_Buckets = buckets;
    m_TableOnHugePages = onHugePages;
    m_BucketCount = bucketCount;
    m_ElementCount = live;
    m_DeletedCount = 0;
    m_GrowThreshold = bucketCount / 2;
    m_ShrinkThreshold = bucketCount / 5;
    ++m_InsertCount;
}
