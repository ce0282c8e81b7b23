#include "Runtime/Misc/PlayerPrefsTable.h"

#include "Runtime/Utilities/TextUtility.h"

size_t PlayerPrefsTable::FoldedHash::operator()(const std::string& name) const
{
    // FNV-1a over the lowered bytes: names are short, and this needs no lowered copy.
    uint64_t hash = 14695981039346656037ull;
    for (char c : name)
    {
        hash ^= static_cast<unsigned char>(ToLowerASCIIChar(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool PlayerPrefsTable::FoldedEqual::operator()(const std::string& a, const std::string& b) const
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (ToLowerASCIIChar(a[i]) != ToLowerASCIIChar(b[i]))
            return false;
    }
    return true;
}

const PlayerPrefsValue* PlayerPrefsTable::Find(const std::string& name) const
{
    EntryMap::const_iterator found = m_Values.find(name);
    return found != m_Values.end() ? &found->second.value : nullptr;
}

PlayerPrefsTable::Entry& PlayerPrefsTable::EntryToChange(const std::string& name)
{
    // A new entry takes this spelling; an existing one keeps its own.
    Entry& entry = m_Values[name];
    if (m_RecordChanges && !entry.changed)
    {
        entry.changed = true;
        m_Changed.push_back(name);
    }
    return entry;
}

void PlayerPrefsTable::SetBits(const std::string& name, uint32_t bits)
{
    PlayerPrefsValue& value = EntryToChange(name).value;
    value.kind = kPlayerPrefsBits;
    value.bits = bits;
    value.text.clear();
}

void PlayerPrefsTable::SetText(const std::string& name, const std::string& text)
{
    PlayerPrefsValue& value = EntryToChange(name).value;
    value.kind = kPlayerPrefsText;
    value.bits = 0;
    value.text = text;
}

void PlayerPrefsTable::Erase(const std::string& name)
{
    // Recorded even when nothing is loaded under the name: the stored key may hold it in another
    // spelling, or another process may have stored it.
    m_Values.erase(name);
    if (m_RecordChanges && !m_Cleared)
        m_Erased.push_back(name);
}

void PlayerPrefsTable::Clear()
{
    m_Values.clear();
    m_Changed.clear();
    m_Erased.clear();
    m_Cleared = m_RecordChanges;
}

void PlayerPrefsTable::Forget()
{
    m_Values.clear();
    MarkWritten();
}

void PlayerPrefsTable::AddLoaded(const std::string& name, const PlayerPrefsValue& value)
{
    Entry entry;
    entry.value = value;
    m_Values.emplace(name, std::move(entry));
}

void PlayerPrefsTable::CollectChanges(PlayerPrefsChanges& changes) const
{
    changes.cleared = m_Cleared;
    changes.erased = m_Erased;
    changes.set.clear();
    ++m_Collection;
    for (const std::string& name : m_Changed)
    {
        EntryMap::const_iterator found = m_Values.find(name);
        // Erased since; or erased, stored again and so listed twice, of which the first counts.
        if (found == m_Values.end() || !found->second.changed || found->second.collection == m_Collection)
            continue;
        found->second.collection = m_Collection;
        changes.set.push_back(found->first);
    }
}

void PlayerPrefsTable::MarkWritten()
{
    for (const std::string& name : m_Changed)
    {
        EntryMap::iterator found = m_Values.find(name);
        if (found != m_Values.end())
            found->second.changed = false;
    }
    m_Changed.clear();
    m_Erased.clear();
    m_Cleared = false;
}
