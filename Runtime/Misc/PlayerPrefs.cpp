#include "Runtime/Misc/PlayerPrefs.h"

namespace
{
// Made on first use, so nothing runs before main.
PlayerPrefsStore& DefaultStore()
{
    static MemoryPlayerPrefsStore s_Store;
    return s_Store;
}

PlayerPrefsStore* s_InstalledStore = nullptr;

PlayerPrefsStore& CurrentStore()
{
    return s_InstalledStore != nullptr ? *s_InstalledStore : DefaultStore();
}
} // namespace

int MemoryPlayerPrefsStore::GetInt(const std::string& key, int defaultValue) const
{
    std::map<std::string, int>::const_iterator found = m_Ints.find(key);
    return found != m_Ints.end() ? found->second : defaultValue;
}

void MemoryPlayerPrefsStore::SetInt(const std::string& key, int value)
{
    m_Ints[key] = value;
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue)
{
    return CurrentStore().GetInt(key, defaultValue);
}

void PlayerPrefs::SetInt(const std::string& key, int value)
{
    CurrentStore().SetInt(key, value);
}

void PlayerPrefs::SetStore(PlayerPrefsStore* store)
{
    s_InstalledStore = store;
}
