#pragma once

// A set of instance IDs for the loading thread's batches: IDs are added one by one and the whole
// set is emptied at the end of each batch, often tens of thousands of IDs at a time. A tree set
// allocates and frees one node per ID, which made up a good part of a level read; this one keeps
// its IDs in one open-addressing table and empties it in constant time by moving to the next
// generation (a bucket of an older generation counts as empty).
//
// A level file's objects get their IDs from one block, every other ID from its start on. Spread
// over the table, each of them was a cache miss on the loading thread; such a batch may keep the
// IDs of its block in a bit vector instead (a window), where IDs read in file order lie next to
// one another.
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
    // Makes room for `count` more IDs, of which the IDs first, first + 2, ... first + 2 * (slots - 1)
    // are kept in a window of bits until Clear. Only an empty set takes a window, and only one
    // that is dense enough (a few bits per expected ID); otherwise this is Reserve(count).
    void ReserveWithWindow(int32_t first, uint32_t slots, uint32_t count);
    bool HasWindow() const { return m_WindowSlots != 0; }
    // Empties the set and drops its window; the table keeps its size for the next batch.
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

    // The window slot of an ID, or -1 when it lies outside the window.
    int64_t WindowSlot(int32_t instanceID) const
    {
        const int64_t offset = static_cast<int64_t>(instanceID) - m_WindowFirst;
        if (offset < 0 || (offset & 1) != 0 || (offset >> 1) >= static_cast<int64_t>(m_WindowSlots))
            return -1;
        return offset >> 1;
    }
    // The bucket that holds the ID, or the empty one where it would go.
    uint32_t FindBucket(int32_t instanceID) const;
    void Grow();
    // Moves every ID into a table of bucketCount buckets (a power of two).
    void Rehash(size_t bucketCount);

    std::vector<Bucket> m_Buckets;
    // Every ID of the set, and those of them in the table (the rest are in the window).
    uint32_t m_Count;
    uint32_t m_TableCount;
    uint32_t m_Generation;
    std::vector<uint64_t> m_WindowBits;
    int32_t m_WindowFirst;
    uint32_t m_WindowSlots;
};
