#include "Runtime/Serialize/InstanceIDSet.h"

#include <algorithm>

#include "Runtime/BaseClasses/InstanceIDMap.h"

namespace
{
const uint32_t kInitialBucketCount = 64;
// A window costs one bit a slot; it is taken when it needs at most this many bits per expected ID
// (a level file's local IDs are mostly dense), plus a little for small files.
const uint64_t kWindowBitsPerID = 16;
const uint64_t kWindowSlack = 4096;
} // namespace

InstanceIDSet::InstanceIDSet()
    : m_Buckets(kInitialBucketCount, Bucket{0, 0}), m_Count(0), m_TableCount(0), m_Generation(1), m_WindowFirst(0),
      m_WindowSlots(0)
{
}

uint32_t InstanceIDSet::FindBucket(int32_t instanceID) const
{
    const uint32_t mask = static_cast<uint32_t>(m_Buckets.size()) - 1;
    // Instance IDs of one file come in steps of two: a hash spreads them over the table.
    uint32_t bucket = InstanceIDMap::HashInstanceID(instanceID) & mask;
    // At most half the buckets are in use, so the probe ends on an empty bucket.
    while (m_Buckets[bucket].generation == m_Generation && m_Buckets[bucket].instanceID != instanceID)
        bucket = (bucket + 1) & mask;
    return bucket;
}

bool InstanceIDSet::Contains(int32_t instanceID) const
{
    if (m_WindowSlots != 0)
    {
        const int64_t slot = WindowSlot(instanceID);
        if (slot >= 0)
            return (m_WindowBits[static_cast<size_t>(slot >> 6)] >> (slot & 63) & 1u) != 0;
    }
    return m_Buckets[FindBucket(instanceID)].generation == m_Generation;
}

bool InstanceIDSet::Insert(int32_t instanceID)
{
    if (m_WindowSlots != 0)
    {
        const int64_t slot = WindowSlot(instanceID);
        if (slot >= 0)
        {
            uint64_t& word = m_WindowBits[static_cast<size_t>(slot >> 6)];
            const uint64_t bit = uint64_t(1) << (slot & 63);
            if ((word & bit) != 0)
                return false;
            word |= bit;
            ++m_Count;
            return true;
        }
    }
    if ((m_TableCount + 1) * 2 > m_Buckets.size())
        Grow();
    Bucket& bucket = m_Buckets[FindBucket(instanceID)];
    if (bucket.generation == m_Generation)
        return false;
    bucket.instanceID = instanceID;
    bucket.generation = m_Generation;
    ++m_TableCount;
    ++m_Count;
    return true;
}

void InstanceIDSet::Clear()
{
    // The window belongs to the batch that took it.
    if (m_WindowSlots != 0)
    {
        m_WindowBits.clear();
        m_WindowSlots = 0;
        m_WindowFirst = 0;
    }
    if (m_Count == 0)
        return;
    m_Count = 0;
    if (m_TableCount == 0)
        return;
    m_TableCount = 0;
    // After four billion batches a bucket's old generation could come round again: start over.
    if (++m_Generation == 0)
    {
        for (Bucket& bucket : m_Buckets)
            bucket.generation = 0;
        m_Generation = 1;
    }
}

void InstanceIDSet::Reserve(uint32_t count)
{
    const uint64_t wanted = static_cast<uint64_t>(m_TableCount) + count;
    // Beyond what instance IDs can number the inserts grow the table as they go.
    if (wanted > (1u << 30))
        return;
    size_t bucketCount = m_Buckets.size();
    while (wanted * 2 > bucketCount)
        bucketCount *= 2;
    if (bucketCount != m_Buckets.size())
        Rehash(bucketCount);
}

void InstanceIDSet::ReserveWithWindow(int32_t first, uint32_t slots, uint32_t count)
{
    // IDs already in the table could lie in the window, where Contains would no longer look.
    const bool takeWindow = m_Count == 0 && m_WindowSlots == 0 && slots != 0 &&
                            static_cast<uint64_t>(slots) <= static_cast<uint64_t>(count) * kWindowBitsPerID + kWindowSlack;
    if (!takeWindow)
    {
        Reserve(count);
        return;
    }
    m_WindowFirst = first;
    m_WindowSlots = slots;
    m_WindowBits.assign((static_cast<size_t>(slots) + 63) / 64, 0);
}

void InstanceIDSet::Grow()
{
    Rehash(m_Buckets.size() * 2);
}

void InstanceIDSet::Rehash(size_t bucketCount)
{
    std::vector<Bucket> old(bucketCount, Bucket{0, 0});
    old.swap(m_Buckets);
    const uint32_t previousGeneration = m_Generation;
    m_Generation = 1;
    // Only the table's IDs move; none of them lies in the window.
    m_Count -= m_TableCount;
    m_TableCount = 0;
    for (const Bucket& bucket : old)
    {
        if (bucket.generation == previousGeneration)
            Insert(bucket.instanceID);
    }
}
