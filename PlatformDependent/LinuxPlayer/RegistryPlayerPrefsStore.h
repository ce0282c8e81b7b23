#pragma once

// The game's player preferences in the registry store: the values of the key
// "Software\<company>\<product>", the names being the PlayerSettings' company and product names.
// Ints and floats are stored as DWORD values (a float as its bits), strings as string values with
// their terminating zero; an int or a float is also read from a binary value of exactly 4 bytes.
//
// The key is read once, when the store is first used with the settings' names (and again when
// they change), and every call is answered from memory: setting a value costs no disk access,
// however many keys the game keeps. WriteChanges writes what changed since the last write in one
// atomic replacement of the key's file, applied to what the file holds then, so values another
// process stored meanwhile under other names are kept; the player calls it at the end of every
// frame (quickly) and on Save, focus loss and quit (durably). Changes still in memory are written
// to their key before the names change, when the settings go, and when the store is destroyed.
// Values other processes store after the key was read are not seen until the names change.
//
// A write that fails is logged and its changes are kept; from then on the setters answer false
// and store nothing, and only a durable write (Save, focus loss, quit) tries again, so a store that
// cannot be written does not fill the log at every frame. Without PlayerSettings every call fails:
// setters answer false, getters the default, deletions do nothing.
//
// The names come from the game data and become folder names, so they are sanitised first
// (SanitizeKeyName). Main thread only.

#include <string>

#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/Misc/PlayerPrefs.h"

class RegistryPlayerPrefsStore : public PlayerPrefsStore
{
public:
    // The store's root: RegistryStore::GetUserRootFolder() in the player.
    explicit RegistryPlayerPrefsStore(const std::string& registryRoot);
    // Writes what is still in memory, durably.
    ~RegistryPlayerPrefsStore() override;
    RegistryPlayerPrefsStore(const RegistryPlayerPrefsStore&) = delete;
    RegistryPlayerPrefsStore& operator=(const RegistryPlayerPrefsStore&) = delete;

    bool SetInt(const std::string& key, int value) override;
    bool SetFloat(const std::string& key, float value) override;
    bool SetString(const std::string& key, const std::string& value) override;
    int GetInt(const std::string& key, int defaultValue) const override;
    float GetFloat(const std::string& key, float defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    // Deletes the product's key with everything in it; the company's other products stay.
    void DeleteAll() override;
    bool WriteChanges(PlayerPrefsWrite write) override;

    // A company or product name made fit to be one key name (one folder name):
    // - "/", "\" and control characters (bytes below 0x20, and 0x7F) become "_";
    // - a leading "." becomes "_", so the name is never "." or ".." nor hidden;
    // - the empty name becomes "_", so a key never stands for its parent;
    // - a name longer than 255 bytes, the longest folder name the system takes, is cut to 255
    //   bytes at a character boundary.
    // Other names, those a game normally has, are unchanged.
    static std::string SanitizeKeyName(const std::string& name);

    // "Software\" + company + "\" + product, sanitised; false without PlayerSettings.
    static bool GetPreferencesKeyPath(std::string& keyPath);

private:
    // Binds the store to the key of the settings' current names, reading it when they differ from
    // the bound ones (after writing the old key's changes); false, unbound, without settings.
    bool Bind() const;
    void Unbind() const;
    bool WriteBoundChanges(PlayerPrefsWrite write) const;
    bool CanStore() const;
    // The 32 bits of a DWORD or a 4-byte binary value.
    bool ReadBits(const std::string& key, uint32_t& bits) const;

    RegistryStore m_Store;
    // The bound key: the raw names it was made from, and its path. Kept in memory with the values,
    // as reads bind too.
    mutable bool m_Bound = false;
    mutable std::string m_CompanyName;
    mutable std::string m_ProductName;
    mutable std::string m_KeyPath;
    mutable PlayerPrefsTable m_Values{true};
    // The last write failed and its changes wait for a durable write.
    mutable bool m_WriteFailed = false;
    // A quick write replaced the file since the last durable one.
    mutable bool m_NeedsSync = false;
};
