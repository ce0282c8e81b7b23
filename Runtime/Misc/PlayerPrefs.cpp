/*
 * Sends each static preference call to one current store, and supplies the in-memory store that
 * serves while none is installed. The store is looked up afresh on every call, so SetStore takes
 * effect from the next call on. Nothing moves between stores: values set before a store is
 * installed stay in the in-memory one and are seen again once null is installed.
 */
#include "Runtime/Misc/PlayerPrefs.h"

#include <cstring>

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

uint32_t BitsOf(float value)
{
    // Copying the bytes keeps the exact pattern, where a cast would convert the number and a
    // pointer cast would break the aliasing rules. 1.0f becomes 0x3F800000.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FloatFromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

bool MemoryPlayerPrefsStore::SetInt(const std::string& key, int value)
{
    // A negative int survives the trip: -1 is held as 0xFFFFFFFF and GetInt casts it back.
    m_Values.SetBits(key, static_cast<uint32_t>(value));
    return true;
}

bool MemoryPlayerPrefsStore::SetFloat(const std::string& key, float value)
{
    m_Values.SetBits(key, BitsOf(value));
    return true;
}

bool MemoryPlayerPrefsStore::SetString(const std::string& key, const std::string& value)
{
    m_Values.SetText(key, value);
    return true;
}

int MemoryPlayerPrefsStore::GetInt(const std::string& key, int defaultValue) const
{
    const PlayerPrefsValue* value = m_Values.Find(key);
    // Only the slot's kind is tested, so after SetFloat of 1.0f this answers 1065353216, while a
    // text slot gives the default.
    return value != nullptr && value->kind == kPlayerPrefsBits ? static_cast<int>(value->bits) : defaultValue;
}

float MemoryPlayerPrefsStore::GetFloat(const std::string& key, float defaultValue) const
{
    const PlayerPrefsValue* value = m_Values.Find(key);
    return value != nullptr && value->kind == kPlayerPrefsBits ? FloatFromBits(value->bits) : defaultValue;
}

std::string MemoryPlayerPrefsStore::GetString(const std::string& key, const std::string& defaultValue) const
{
    const PlayerPrefsValue* value = m_Values.Find(key);
    return value != nullptr && value->kind == kPlayerPrefsText ? value->text : defaultValue;
}

bool MemoryPlayerPrefsStore::HasKey(const std::string& key) const
{
    // Any kind counts, so this can be true for a key whose GetInt still answers the default.
    return m_Values.Find(key) != nullptr;
}

void MemoryPlayerPrefsStore::DeleteKey(const std::string& key)
{
    m_Values.Erase(key);
}

void MemoryPlayerPrefsStore::DeleteAll()
{
    m_Values.Clear();
}

bool PlayerPrefs::SetInt(const std::string& key, int value)
{
    return CurrentStore().SetInt(key, value);
}

bool PlayerPrefs::SetFloat(const std::string& key, float value)
{
    return CurrentStore().SetFloat(key, value);
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    return CurrentStore().SetString(key, value);
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue)
{
    return CurrentStore().GetInt(key, defaultValue);
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue)
{
    return CurrentStore().GetFloat(key, defaultValue);
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue)
{
    return CurrentStore().GetString(key, defaultValue);
}

bool PlayerPrefs::HasKey(const std::string& key)
{
    return CurrentStore().HasKey(key);
}

void PlayerPrefs::DeleteKey(const std::string& key)
{
    CurrentStore().DeleteKey(key);
}

void PlayerPrefs::DeleteAll()
{
    CurrentStore().DeleteAll();
}

bool PlayerPrefs::Save()
{
    // The in-memory store inherits the base WriteChanges, so with it Save answers true and writes
    // nothing.
    return CurrentStore().WriteChanges(kPlayerPrefsWriteDurably);
}

void PlayerPrefs::WriteFrameChanges()
{
    CurrentStore().WriteChanges(kPlayerPrefsWriteQuickly);
}

void PlayerPrefs::SetStore(PlayerPrefsStore* store)
{
    // Only the pointer changes. The outgoing store is not asked to write, so pending changes need
    // a Save before the switch.
    s_InstalledStore = store;
}
