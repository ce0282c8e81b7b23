#pragma once

// One file's translation between its own file IDs (0 itself, 1..n its external references) and
// the process's file indices, in one direction: a sorted vector of (key, value) pairs searched by
// binary search. A file has few externals, so this beats a tree in space and speed.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class FileIDTable
{
public:
    // False when the key is not present.
    bool Find(int32_t key, int32_t& value) const;
    // The value slot of the key, inserted with value 0 when missing.
    int32_t& FindOrInsert(int32_t key);
    void Clear() { m_Entries.clear(); }
    size_t GetSize() const { return m_Entries.size(); }

private:
    std::vector<std::pair<int32_t, int32_t>> m_Entries;
};
