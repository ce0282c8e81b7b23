#pragma once

// The one map from instance ID to live object: open addressing over a power-of-two table,
// Jenkins' integer hash, quadratic (triangular) probing, at most half the buckets in use.
// Erased buckets hold a deleted marker until the next rebuild; the table shrinks, before the
// next insert after an erase, once fewer than a fifth of its buckets are live, and never goes
// below 32 buckets, unless the map keeps its size (SetKeepsItsSize): then it never shrinks, so
// the objects of a large level that comes back fit without a rebuild. A table of half a megabyte
// or more is mapped on its own and backed by huge pages (HugePageBlock.h).
//
// The map itself takes no lock: the process-wide map is changed only under the instance-ID map
// lock (LockInstanceIDMap), and read without it only on the main thread.

#include <cstdint>

#include "Runtime/Utilities/FetchAhead.h"

class Object;

class InstanceIDMap
{
public:
    struct Entry
    {
        int32_t instanceID;
        // The object's class, as the inserter gave it: walks that pick objects by class read it
        // here instead of from every object (the entry's padding holds it).
        int32_t classID;
        Object* object;
    };

    // Reserved keys: no object ever carries them.
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;
    static constexpr uint32_t kMinimumBucketCount = 32;

    InstanceIDMap();
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // Null when the ID is not present. The reserved keys are never present.
    Object* Find(int32_t instanceID) const
    {
        const uint32_t mask = m_BucketCount - 1;
        uint32_t bucket = HashInstanceID(instanceID) & mask;
        for (uint32_t probe = 1;; ++probe)
        {
            const Entry& entry = m_Buckets[bucket];
            // Empty and deleted buckets hold a null object, so a reserved key finds null.
            if (entry.instanceID == instanceID || entry.instanceID == kEmptyKey)
                return entry.object;
            bucket = (bucket + probe) & mask;
        }
    }

    // Asks the processor to fetch the ID's first bucket: a caller entering many IDs whose buckets
    // lie scattered over a large table names each a few entries ahead, so its insert finds the
    // bucket in the cache. Only a hint: changes nothing, and a later rebuild merely wastes it.
    void PrefetchBucket(int32_t instanceID) const
    {
        FetchAheadToWrite(&m_Buckets[HashInstanceID(instanceID) & (m_BucketCount - 1)]);
    }

    // False, with the map unchanged, when the ID is already present or is a reserved key.
    bool Insert(int32_t instanceID, Object* object, int32_t classID = 0);
    // Makes room for `count` more entries at once, so inserting them rebuilds the table at most
    // this once (a batch of a file's objects, rather than a doubling every so often). Until the
    // next erase the table is not shrunk for them either.
    void Reserve(uint32_t count);
    // While set, no rebuild makes the table smaller than it is.
    void SetKeepsItsSize(bool keep) { m_KeepsItsSize = keep; }
    // False when the ID is not present.
    bool Erase(int32_t instanceID);
    // Erases the entry only while the ID still names `object`.
    bool EraseEntry(int32_t instanceID, const Object* object);

    uint32_t GetBucketCount() const { return m_BucketCount; }
    // The table itself, GetBucketCount() entries: empty and deleted buckets carry the reserved keys.
    const Entry* GetBuckets() const { return m_Buckets; }
    // Live entries.
    uint32_t GetLiveCount() const { return m_ElementCount - m_DeletedCount; }
    // Buckets that are not empty: live or deleted.
    uint32_t GetElementCount() const { return m_ElementCount; }
    uint32_t GetDeletedCount() const { return m_DeletedCount; }
    uint32_t GetGrowThreshold() const { return m_GrowThreshold; }
    uint32_t GetShrinkThreshold() const { return m_ShrinkThreshold; }
    // How many entries were ever erased. While it stays the same, every object found earlier is
    // still in the map under its ID: a caller may keep the pointers instead of looking them up again.
    uint64_t GetEraseCount() const { return m_EraseCount; }
    // Changes with every insert and every rebuild of the table. With the erase count it tells a
    // caller that copied answers out of the map whether the map could answer differently now.
    uint64_t GetInsertCount() const { return m_InsertCount; }

    // The first bucket a key probes is HashInstanceID(key) & (bucket count - 1).
    static uint32_t HashInstanceID(int32_t instanceID)
    {
        uint32_t h = static_cast<uint32_t>(instanceID);
        h = h * 4097u + 0x7ED55D16u;
        h = h ^ 0xC761C23Cu ^ (h >> 19);
        h = h * 33u + 0x165667B1u;
        h = (h + 0xD3A2646Cu) ^ (h << 9);
        h = h * 9u + 0xFD7046C5u;
        h = h ^ 0xB55A4F09u ^ (h >> 16);
        return h;
    }

    // The smallest table for `elementCount` entries with at least `wantedBuckets` buckets:
    // 32 doubled while too small or at least half full.
    static uint32_t MinimumBucketCount(uint64_t elementCount, uint64_t wantedBuckets);

    // Visits live entries in table order; the order has no meaning and changes on rebuild.
    // Changing the map invalidates iterators.
    class const_iterator
    {
    public:
        const Entry& operator*() const { return *m_Entry; }
        const Entry* operator->() const { return m_Entry; }
        const_iterator& operator++()
        {
            ++m_Entry;
            SkipUnused();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_Entry == other.m_Entry; }
        bool operator!=(const const_iterator& other) const { return m_Entry != other.m_Entry; }

    private:
        friend class InstanceIDMap;
        const_iterator(const Entry* entry, const Entry* end) : m_Entry(entry), m_End(end) { SkipUnused(); }
        void SkipUnused()
        {
            while (m_Entry != m_End && (m_Entry->instanceID == kEmptyKey || m_Entry->instanceID == kDeletedKey))
                ++m_Entry;
        }
        const Entry* m_Entry;
        const Entry* m_End;
    };
    const_iterator begin() const { return const_iterator(m_Buckets, m_Buckets + m_BucketCount); }
    const_iterator end() const { return const_iterator(m_Buckets + m_BucketCount, m_Buckets + m_BucketCount); }

private:
    // Finds the key's bucket, or the bucket a new entry for it goes to.
    struct Position
    {
        bool found;
        uint32_t bucket;
    };
    Position FindPosition(int32_t instanceID) const;
    void MakeRoomForOneMore();
    void ShrinkIfWorthwhile();
    void Rebuild(uint32_t bucketCount);
    void ReleaseTable();
    static Entry* AllocateTable(uint32_t bucketCount, bool& onHugePages);
    static void FreeTable(Entry* table, uint32_t bucketCount, bool onHugePages);

    uint32_t m_DeletedCount;
    Entry* m_Buckets;
    uint32_t m_BucketCount;
    uint32_t m_ElementCount;
    uint32_t m_ShrinkThreshold;
    uint32_t m_GrowThreshold;
    uint64_t m_EraseCount;
    uint64_t m_InsertCount;
    bool m_ConsiderShrink;
    bool m_KeepsItsSize = false;
    bool m_TableOnHugePages = false;
};
