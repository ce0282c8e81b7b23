/*
 * Searches a vector kept sorted by key, so a lookup and an insertion both start from the same
 * binary-search position.
 */
#include "Runtime/Serialize/FileIDTable.h"

#include <algorithm>

namespace
{
bool KeyLess(const std::pair<int32_t, int32_t>& entry, int32_t key)
{
    return entry.first < key;
}
} // namespace

bool FileIDTable::Find(int32_t key, int32_t& value) const
{
    const auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, KeyLess);
    if (found == m_Entries.end() || found->first != key)
        return false;
    value = found->second;
    return true;
}

int32_t& FileIDTable::FindOrInsert(int32_t key)
{
    auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, KeyLess);
    // Inserting at the lower bound keeps the order; a later insertion may move the returned slot.
    if (found == m_Entries.end() || found->first != key)
        found = m_Entries.insert(found, std::make_pair(key, 0));
    return found->second;
}
