/*
 * Hands out instance IDs for places in serialized files and keeps the mapping in both directions.
 * Each mapped place has one entry in m_KeyToID and a mirror entry in m_IDToKey, and the methods
 * add and erase the two together. While a preallocated block is open, IDs of its file are computed
 * instead and never reach the maps. Both ways of numbering advance m_LastPersistentID, which is
 * never lowered, so a removed ID is not handed out again.
 */
#include "Runtime/Serialize/Remapper.h"

#include <limits>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
const uint32_t kRemapperPoolBubbleSize = 16384;
const int32_t kLargestInstanceID = std::numeric_limits<int32_t>::max();
} // namespace

Remapper::Remapper()
    : m_NodePool("Remapper pool", kRemapperPoolBubbleSize)
    , m_KeyToID(std::less<SerializedObjectKey>(), KeyToIDMap::allocator_type(m_NodePool))
    , m_IDToKey(std::less<int32_t>(), IDToKeyMap::allocator_type(m_NodePool))
    , m_LastPersistentID(0)
    , m_RangeStart(0)
    , m_RangeEnd(0)
    , m_RangeFile(-1)
{
}

int32_t Remapper::ObjectKeyToInstanceID(const SerializedObjectKey& key)
{
    // A range file of -1 means that no block is open; testing it first keeps a key whose own file
    // index is -1 from matching.
    if (m_RangeFile != -1 && m_RangeFile == key.serializedFileIndex)
    {
        // A local ID outside the block would name an ID handed out before the block, or one the
        // next file object will get, or wrap into the run-time range: it names nothing instead.
        const int64_t instanceID = static_cast<int64_t>(m_RangeStart) + 2 * static_cast<int64_t>(key.localID);
        return instanceID >= m_RangeStart && instanceID <= m_RangeEnd ? static_cast<int32_t>(instanceID) : 0;
    }
    const KeyToIDMap::const_iterator found = m_KeyToID.find(key);
    if (found != m_KeyToID.end())
        return found->second;
    // Wrapping past the largest ID would hand out run-time (negative) IDs as file IDs.
    if (m_LastPersistentID > kLargestInstanceID - 2)
    {
        ErrorString("No instance IDs are left for objects of serialized files");
        return 0;
    }
    // Counting starts from 0, so the first ID is 2. The check above lets 2147483644 advance to
    // 2147483646 and refuses the step after that.
    m_LastPersistentID += 2;
    m_KeyToID.insert(std::make_pair(key, m_LastPersistentID));
    m_IDToKey.insert(std::make_pair(m_LastPersistentID, key));
    return m_LastPersistentID;
}

bool Remapper::InstanceIDToObjectKey(int32_t instanceID, SerializedObjectKey& key) const
{
    if (IsInPreallocatedRange(instanceID))
    {
        key.serializedFileIndex = m_RangeFile;
        key.localID = (instanceID - m_RangeStart) / 2;
        return true;
    }
    const IDToKeyMap::const_iterator found = m_IDToKey.find(instanceID);
    if (found == m_IDToKey.end())
    {
        key.serializedFileIndex = -1;
        key.localID = 0;
        return false;
    }
    key = found->second;
    return true;
}

bool Remapper::OpenPreallocatedRange(int32_t fileIndex, int32_t largestLocalID)
{
    // In 64 bits: a hostile file's local IDs must not wrap the block into the run-time range.
    const int64_t start = static_cast<int64_t>(m_LastPersistentID) + 2;
    // With 10000 as the last ID and a largest local ID of 5, the block runs from 10002 to 10012;
    // local ID 1 becomes 10004, and the next ID from the maps is 10014.
    const int64_t end = start + 2 * static_cast<int64_t>(largestLocalID < 0 ? 0 : largestLocalID);
    if (end > kLargestInstanceID)
        return false;
    m_RangeStart = static_cast<int32_t>(start);
    m_RangeEnd = static_cast<int32_t>(end);
    m_LastPersistentID = m_RangeEnd;
    m_RangeFile = fileIndex;
    return true;
}

void Remapper::ClosePreallocatedRange()
{
    m_RangeStart = 0;
    m_RangeEnd = 0;
    m_RangeFile = -1;
}

void Remapper::Remove(int32_t instanceID)
{
    const IDToKeyMap::iterator found = m_IDToKey.find(instanceID);
    if (found == m_IDToKey.end())
        return;
    // The key is read out of the m_IDToKey entry, so that entry has to be erased second.
    m_KeyToID.erase(found->second);
    m_IDToKey.erase(found);
}

void Remapper::RemoveFile(int32_t fileIndex, const std::function<void(const SerializedObjectKey&)>& visit)
{
    const SerializedObjectKey first = {fileIndex, std::numeric_limits<int32_t>::min()};
    const SerializedObjectKey last = {fileIndex, std::numeric_limits<int32_t>::max()};
    const KeyToIDMap::iterator begin = m_KeyToID.lower_bound(first);
    const KeyToIDMap::iterator end = m_KeyToID.upper_bound(last);
    for (KeyToIDMap::iterator i = begin; i != end; ++i)
    {
        visit(i->first);
        m_IDToKey.erase(i->second);
    }
    // The walk leaves m_KeyToID untouched and erases the whole span here, which keeps its
    // iterators valid; the callback therefore runs while the key is still mapped.
    m_KeyToID.erase(begin, end);
}

void Remapper::CollectInstanceIDsOfFile(int32_t fileIndex, std::vector<int32_t>& instanceIDs) const
{
    const SerializedObjectKey first = {fileIndex, std::numeric_limits<int32_t>::min()};
    for (KeyToIDMap::const_iterator i = m_KeyToID.lower_bound(first);
         i != m_KeyToID.end() && i->first.serializedFileIndex == fileIndex; ++i)
        instanceIDs.push_back(i->second);
}

void Remapper::RaiseLastPersistentID(int32_t minimum)
{
    // Later IDs continue in steps of 2 from here, so the parity of minimum carries over: 10000
    // gives 10002 next.
    if (m_LastPersistentID < minimum)
        m_LastPersistentID = minimum;
}
