/*
 * Keeps a product's preferences in memory and mirrors them in one registry key whose path comes
 * from the company and product names in the player settings. Reads, sets and deletions all go
 * through Bind, which loads that key on first use and switches keys when either name has changed.
 * Edits touch only m_Values; WriteChanges, a switch of keys or the destructor carries them to the
 * registry through WriteBoundChanges. Once a write has failed, sets are refused until a durable
 * write succeeds or another key is bound.
 */
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kSoftwareKey[] = "Software";

// Returns false and leaves `keyPath` untouched while there are no player settings.
bool GetCompanyKeyPath(std::string& keyPath)
{
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
        return false;
    keyPath = std::string(kSoftwareKey) + "\\" + RegistryPlayerPrefsStore::SanitizeKeyName(settings->GetCompanyName());
    return true;
}
} // namespace

RegistryPlayerPrefsStore::RegistryPlayerPrefsStore(const std::string& registryRoot) : m_Store(registryRoot)
{
}

std::string RegistryPlayerPrefsStore::SanitizeKeyName(const std::string& name)
{
    // The same rule as every folder named after the company or product.
    return MakeSafeFolderName(name);
}

bool RegistryPlayerPrefsStore::GetPreferencesKeyPath(std::string& keyPath)
{
    if (!GetCompanyKeyPath(keyPath))
        return false;
    // The settings need no second null check: GetCompanyKeyPath has just failed if there were
    // none.
    keyPath += "\\" + SanitizeKeyName(GetPlayerSettings()->GetProductName());
    return true;
}

RegistryPlayerPrefsStore::~RegistryPlayerPrefsStore()
{
    // The last chance to write, so it is a durable one, tried even after an earlier failure. A
    // store that never bound has nothing pending.
    if (m_Bound)
        WriteBoundChanges(kPlayerPrefsWriteDurably);
}

// Const because the getters load lazily through it. With no player settings it flushes and drops
// what was bound and returns false, so getters give their defaults and setters refuse.
bool RegistryPlayerPrefsStore::Bind() const
{
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
    {
        Unbind();
        return false;
    }
    if (m_Bound && settings->GetCompanyName() == m_CompanyName && settings->GetProductName() == m_ProductName)
        return true;
    // Has to precede the assignments below: the pending changes are written to m_KeyPath, which
    // must still name the old key.
    Unbind();
    m_CompanyName = settings->GetCompanyName();
    m_ProductName = settings->GetProductName();
    GetPreferencesKeyPath(m_KeyPath);
    m_Values.Forget();
    // A failure on the previous key must not block sets on this one.
    m_WriteFailed = false;
    m_NeedsSync = false;
    RegistryKey key;
    std::vector<RegistryValue> stored;
    // A key that cannot be opened or read still binds, with no values, which is how a product with
    // nothing stored yet starts.
    if (m_Store.OpenKey(m_KeyPath, key) && key.ReadAllValues(stored))
    {
        for (const RegistryValue& value : stored)
        {
            PlayerPrefsValue loaded;
            if ((value.type == kRegistryDword || value.type == kRegistryBinary) && value.data.size() == 4)
            {
                loaded.kind = kPlayerPrefsBits;
                // Lowest byte first, whatever the host's byte order: 2C 01 00 00 gives 0x12C,
                // which is 300.
                loaded.bits = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                              static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
            }
            else if (value.type == kRegistryString && !value.data.empty())
            {
                // Up to the first zero byte, and never past the value's end when it has none. A
                // zero-size string value is not text (the empty string is stored as one zero byte).
                loaded.kind = kPlayerPrefsText;
                const size_t length =
                    static_cast<size_t>(std::find(value.data.begin(), value.data.end(), 0) - value.data.begin());
                loaded.text.assign(reinterpret_cast<const char*>(value.data.data()), length);
            }
            // Anything else is kept as a key that no getter reads; it is only ever replaced.
            m_Values.AddLoaded(value.name, loaded);
        }
    }
    m_Bound = true;
    return true;
}

void RegistryPlayerPrefsStore::Unbind() const
{
    if (!m_Bound)
        return;
    // What the old names' key still owes goes to that key before anything else is read.
    WriteBoundChanges(kPlayerPrefsWriteDurably);
    m_Values.Forget();
    m_Bound = false;
}

bool RegistryPlayerPrefsStore::CanStore() const
{
    // Bind goes first because binding another key clears m_WriteFailed.
    return Bind() && !m_WriteFailed;
}

// Does not call Bind, so changes go to the key they were made under even if the names have changed
// since. Unbound means nothing is pending, which counts as success.
bool RegistryPlayerPrefsStore::WriteChanges(PlayerPrefsWrite write)
{
    if (!m_Bound)
        return true;
    // A failed write waits for a durable one: retrying it every frame would only repeat the error.
    if (m_WriteFailed && write == kPlayerPrefsWriteQuickly)
        return false;
    return WriteBoundChanges(write);
}

// Deletes the whole key first if the values were cleared, then applies erasures and sets. A failed
// step skips the later ones and leaves MarkWritten uncalled.
bool RegistryPlayerPrefsStore::WriteBoundChanges(PlayerPrefsWrite write) const
{
    const RegistryWriteDurability durability =
        write == kPlayerPrefsWriteDurably ? kRegistryWriteSynced : kRegistryWriteUnsynced;
    PlayerPrefsChanges changes;
    m_Values.CollectChanges(changes);
    bool written = true;
    if (changes.cleared)
    {
        // Everything of the product goes, its key included, as the product's key is deleted on
        // the system the store stands for; what was stored after that comes back below.
        const size_t productSeparator = m_KeyPath.rfind('\\');
        // The path splits at its last backslash into the company's key and the product's own name,
        // since a key is deleted through its parent. If either key does not open, there is nothing
        // to delete and the write goes on.
        RegistryKey company;
        RegistryKey product;
        if (m_Store.OpenKey(m_KeyPath.substr(0, productSeparator), company) && m_Store.OpenKey(m_KeyPath, product))
            written = company.DeleteSubKeyTree(m_KeyPath.substr(productSeparator + 1));
    }
    if (written && (!changes.erased.empty() || !changes.set.empty()))
    {
        RegistryKey key;
        RegistryValueChanges values;
        values.deleted.swap(changes.erased);
        values.set.reserve(changes.set.size());
        for (const std::string& name : changes.set)
        {
            // Used without a null check: every name in changes.set must still have its value in
            // m_Values.
            const PlayerPrefsValue* value = m_Values.Find(name);
            RegistryValue stored;
            stored.name = name;
            if (value->kind == kPlayerPrefsBits)
            {
                stored.type = kRegistryDword;
                // The byte order Bind reads back: 300 becomes 2C 01 00 00.
                for (int i = 0; i < 4; ++i)
                    stored.data.push_back(static_cast<uint8_t>(value->bits >> (8 * i)));
            }
            else
            {
                // The text and one terminating zero byte.
                stored.type = kRegistryString;
                stored.data.assign(value->text.c_str(), value->text.c_str() + value->text.size() + 1);
            }
            values.set.push_back(std::move(stored));
        }
        // Creates rather than opens, because the key may never have existed or may have just been
        // deleted above.
        written = m_Store.CreateKey(m_KeyPath, key) && key.ApplyChanges(values, durability);
    }
    else if (written && durability == kRegistryWriteSynced && m_NeedsSync)
    {
        RegistryKey key;
        // A key deleted since needs nothing synced.
        written = !m_Store.OpenKey(m_KeyPath, key) || key.SyncToDisk();
    }
    if (!written)
    {
        // Logs only the first of a run of failures; the flag then makes CanStore refuse sets and
        // WriteChanges skip quick writes.
        if (!m_WriteFailed)
            ErrorString("Player preferences could not be written to the registry key " + m_KeyPath);
        m_WriteFailed = true;
        return false;
    }
    m_Values.MarkWritten();
    m_WriteFailed = false;
    m_NeedsSync = durability == kRegistryWriteUnsynced && !changes.IsEmpty();
    return true;
}

bool RegistryPlayerPrefsStore::SetInt(const std::string& key, int value)
{
    if (!CanStore())
        return false;
    m_Values.SetBits(key, static_cast<uint32_t>(value));
    return true;
}

// Stores the float's bit pattern with no mark of its type, so 1.0f is kept as 0x3F800000 and
// GetInt on that key returns 1065353216.
bool RegistryPlayerPrefsStore::SetFloat(const std::string& key, float value)
{
    if (!CanStore())
        return false;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    m_Values.SetBits(key, bits);
    return true;
}

bool RegistryPlayerPrefsStore::SetString(const std::string& key, const std::string& value)
{
    if (!CanStore())
        return false;
    m_Values.SetText(key, value);
    return true;
}

// Leaves `bits` unset on false, so callers must check the result first. Text is not converted to a
// number.
bool RegistryPlayerPrefsStore::ReadBits(const std::string& key, uint32_t& bits) const
{
    const PlayerPrefsValue* value = Bind() ? m_Values.Find(key) : nullptr;
    if (value == nullptr || value->kind != kPlayerPrefsBits)
        return false;
    bits = value->bits;
    return true;
}

int RegistryPlayerPrefsStore::GetInt(const std::string& key, int defaultValue) const
{
    uint32_t bits;
    return ReadBits(key, bits) ? static_cast<int>(bits) : defaultValue;
}

float RegistryPlayerPrefsStore::GetFloat(const std::string& key, float defaultValue) const
{
    uint32_t bits;
    if (!ReadBits(key, bits))
        return defaultValue;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string RegistryPlayerPrefsStore::GetString(const std::string& key, const std::string& defaultValue) const
{
    // A key holding a number gives the default, not the number as text.
    const PlayerPrefsValue* value = Bind() ? m_Values.Find(key) : nullptr;
    return value != nullptr && value->kind == kPlayerPrefsText ? value->text : defaultValue;
}

bool RegistryPlayerPrefsStore::HasKey(const std::string& key) const
{
    // True even for a stored value of a kind no getter reads, where each getter still returns its
    // default.
    return Bind() && m_Values.Find(key) != nullptr;
}

void RegistryPlayerPrefsStore::DeleteKey(const std::string& key)
{
    // Asks Bind, not CanStore, so deletions are still accepted after a failed write.
    if (Bind())
        m_Values.Erase(key);
}

// The registry key stays until the next write. Values set in between survive, because that write
// deletes the key first and then creates it again for them.
void RegistryPlayerPrefsStore::DeleteAll()
{
    if (Bind())
        m_Values.Clear();
}
