#include "Runtime/Serialize/InstanceIDSet.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"

namespace
{
const uint32_t kInitialBucketCount = 64;
} // namespace

InstanceIDSet::InstanceIDSet() : m_Buckets(kInitialBucketCount, Bucket{0, 0}), m_Count(0), m_Generation(1)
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
    return m_Buckets[FindBucket(instanceID)].generation == m_Generation;
}

bool InstanceIDSet::Insert(int32_t instanceID)
{
    if ((m_Count + 1) * 2 > m_Buckets.size())
        Grow();
    Bucket& bucket = m_Buckets[FindBucket(instanceID)];
    if (bucket.generation == m_Generation)
        return false;
    bucket.instanceID = instanceID;
    bucket.generation = m_Generation;
    ++m_Count;
    return true;
}

void InstanceIDSet::Clear()
{
    if (m_Count == 0)
        return;
    m_Count = 0;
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
    const uint64_t wanted = static_cast<uint64_t>(m_Count) + count;
    // Beyond what instance IDs can number the inserts grow the table as they go.
    if (wanted > (1u << 30))
        return;
    size_t bucketCount = m_Buckets.size();
    while (wanted * 2 > bucketCount)
        bucketCount *= 2;
    if (bucketCount != m_Buckets.size())
        Rehash(bucketCount);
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
    m_Count = 0;
    for (const Bucket& bucket : old)
    {
        if (bucket.generation == previousGeneration)
            Insert(bucket.instanceID);
    }
}
