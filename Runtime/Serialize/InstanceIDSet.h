#pragma once

// A set of instance IDs for the loading thread's batches: IDs are added one by one and the whole
// set is emptied at the end of each batch, often tens of thousands of IDs at a time. A tree set
// allocates and frees one node per ID, which made up a good part of a level read; this one keeps
// its IDs in one open-addressing table and empties it in constant time by moving to the next
// generation (a bucket of an older generation counts as empty).
//
// No lock of its own: its owner guards it.

#include <cstdint>
#include <vector>

class InstanceIDSet
{
public:
    InstanceIDSet();

    // False when the ID is in the set already.
    bool Insert(int32_t instanceID);
    bool Contains(int32_t instanceID) const;
    // Makes room for `count` more IDs at once (a file's objects), so inserting them never grows
    // the table step by step.
    void Reserve(uint32_t count);
    // Empties the set; the table keeps its size for the next batch.
    void Clear();
    bool IsEmpty() const { return m_Count == 0; }
    uint32_t GetCount() const { return m_Count; }

private:
    struct Bucket
    {
        int32_t instanceID;
        // The bucket holds an ID of the set only when this is the set's current generation.
        uint32_t generation;
    };

    // The bucket that holds the ID, or the empty one where it would go.
    uint32_t FindBucket(int32_t instanceID) const;
    void Grow();
    // Moves every ID into a table of bucketCount buckets (a power of two).
    void Rehash(size_t bucketCount);

    std::vector<Bucket> m_Buckets;
    uint32_t m_Count;
    uint32_t m_Generation;
};
