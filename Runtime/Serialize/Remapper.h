#pragma once

// The two-way mapping between the instance IDs of file objects and their place in a file, and
// the hand-out of those IDs. IDs count up by 2 from 2 in the order in which places are first met.
// While a level file loads, its objects are numbered by formula from a preallocated block instead
// (range start + 2 x local ID) without entries in the maps; once the block is closed those IDs
// belong to no file.
//
// No lock: the persistent manager owns it and guards it with its main lock.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Runtime/Serialize/PoolNodeAllocator.h"

struct SerializedObjectKey
{
    int32_t serializedFileIndex;
    int32_t localID;

    bool operator<(const SerializedObjectKey& other) const
    {
        if (serializedFileIndex != other.serializedFileIndex)
            return serializedFileIndex < other.serializedFileIndex;
        return localID < other.localID;
    }
    bool operator==(const SerializedObjectKey& other) const
    {
        return serializedFileIndex == other.serializedFileIndex && localID == other.localID;
    }
};

class Remapper
{
public:
    // ReserveInstanceIDs raises the last ID handed out to at least this.
    static constexpr int32_t kReservedInstanceIDs = 10000;

    Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // The ID of the place, handing out the next one when the place is new. 0, after an error,
    // when the positive range is used up (the next ID would wrap into the run-time range). A place
    // of the file that owns the preallocated block gets its ID by formula; 0 when it lies outside.
    int32_t ObjectKeyToInstanceID(const SerializedObjectKey& key);
    // False, with key (-1, 0), when the ID names no place.
    bool InstanceIDToObjectKey(int32_t instanceID, SerializedObjectKey& key) const;

    // Opens the block of a level file whose largest local ID is largestLocalID (at least 0): it
    // starts 2 after the last ID handed out and ends 2 x largestLocalID later, and the last ID
    // handed out becomes its end. False, with nothing changed, when the end would pass the
    // largest positive ID.
    bool OpenPreallocatedRange(int32_t fileIndex, int32_t largestLocalID);
    void ClosePreallocatedRange();
    bool HasPreallocatedRange() const { return m_RangeFile != -1; }
    bool IsInPreallocatedRange(int32_t instanceID) const
    {
        return m_RangeFile != -1 && instanceID >= m_RangeStart && instanceID <= m_RangeEnd;
    }
    int32_t GetPreallocatedRangeStart() const { return m_RangeStart; }
    int32_t GetPreallocatedRangeEnd() const { return m_RangeEnd; }

    // Removes the ID from both maps; an ID without entries is ignored.
    void Remove(int32_t instanceID);
    // Removes every place of the file; the callback sees each removed key's file index first
    // (a guard that the key range really holds only that file).
    void RemoveFile(int32_t fileIndex, const std::function<void(const SerializedObjectKey&)>& visit);
    // Appends the IDs of every mapped place of the file, in local-ID order.
    void CollectInstanceIDsOfFile(int32_t fileIndex, std::vector<int32_t>& instanceIDs) const;

    int32_t GetLastPersistentID() const { return m_LastPersistentID; }
    // Raises the last ID handed out to minimum when it is lower.
    void RaiseLastPersistentID(int32_t minimum);
    size_t GetMappedCount() const { return m_KeyToID.size(); }

private:
    typedef std::map<SerializedObjectKey, int32_t, std::less<SerializedObjectKey>,
                     PoolNodeAllocator<std::pair<const SerializedObjectKey, int32_t>>>
        KeyToIDMap;
    typedef std::map<int32_t, SerializedObjectKey, std::less<int32_t>,
                     PoolNodeAllocator<std::pair<const int32_t, SerializedObjectKey>>>
        IDToKeyMap;

    // Declared first: both maps draw their nodes from it, so it goes last.
    PoolNodeSource m_NodePool;
    KeyToIDMap m_KeyToID;
    IDToKeyMap m_IDToKey;
    int32_t m_LastPersistentID;
    int32_t m_RangeStart;
    int32_t m_RangeEnd;
    int32_t m_RangeFile;
};
