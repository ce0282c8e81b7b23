#pragma once

// One game's preferences in memory: typed values by name, and a record of what changed since the
// store last wrote them, so a store can answer every call from memory and write a frame's changes
// at once.
//
// Names are compared ignoring the case of ASCII letters ("Volume" and "volume" are one key), and a
// value keeps the spelling its name was first stored with; every other byte is compared exactly.
//
// Main thread only, as PlayerPrefs.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

enum PlayerPrefsValueKind
{
    // An int or a float: they share their 32 bits.
    kPlayerPrefsBits,
    kPlayerPrefsText,
    // Stored by someone else in a form no getter reads (a key like any other for HasKey).
    kPlayerPrefsOther,
};

struct PlayerPrefsValue
{
    PlayerPrefsValueKind kind = kPlayerPrefsOther;
    uint32_t bits = 0;
    std::string text;
};

// What changed since the store last wrote, in the order a store applies it: everything went
// (cleared), then the erased names went, then the set names were stored (look their values up).
struct PlayerPrefsChanges
{
    bool cleared = false;
    std::vector<std::string> erased;
    std::vector<std::string> set;

    bool IsEmpty() const { return !cleared && erased.empty() && set.empty(); }
};

class PlayerPrefsTable
{
public:
    // A table that keeps no record of changes (a store that never writes).
    explicit PlayerPrefsTable(bool recordChanges) : m_RecordChanges(recordChanges) {}

    // The value stored under the name, whatever its spelling; null when there is none.
    const PlayerPrefsValue* Find(const std::string& name) const;
    size_t GetCount() const { return m_Values.size(); }

    void SetBits(const std::string& name, uint32_t bits);
    void SetText(const std::string& name, const std::string& text);
    void Erase(const std::string& name);
    // Every value goes.
    void Clear();

    // Fills the table with what a store holds, without recording a change: after Forget, each
    // loaded value in the store's order. A name already loaded in another spelling keeps the first.
    void Forget();
    void AddLoaded(const std::string& name, const PlayerPrefsValue& value);

    // What changed since MarkWritten, each set name once, in the order first changed.
    bool HasChanges() const { return m_Cleared || !m_Erased.empty() || !m_Changed.empty(); }
    void CollectChanges(PlayerPrefsChanges& changes) const;
    // The store wrote what CollectChanges gave: nothing is changed any more.
    void MarkWritten();

private:
    struct Entry
    {
        PlayerPrefsValue value;
        // In m_Changed and not written since.
        bool changed = false;
        // The CollectChanges call that last listed it, so a name is listed once.
        mutable uint32_t collection = 0;
    };
    // Hash and equality of names with their ASCII letters lowered.
    struct FoldedHash
    {
        size_t operator()(const std::string& name) const;
    };
    struct FoldedEqual
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    typedef std::unordered_map<std::string, Entry, FoldedHash, FoldedEqual> EntryMap;

    Entry& EntryToChange(const std::string& name);

    bool m_RecordChanges;
    EntryMap m_Values;
    bool m_Cleared = false;
    std::vector<std::string> m_Erased;
    // Names in the order first changed; an entry erased meanwhile leaves its name behind, and
    // CollectChanges skips it.
    std::vector<std::string> m_Changed;
    mutable uint32_t m_Collection = 0;
};
