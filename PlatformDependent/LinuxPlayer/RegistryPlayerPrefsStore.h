#pragma once

// The game's player preferences in the registry store: the values of the key
// "Software\<company>\<product>", the names being the PlayerSettings' company and product names.
// Ints and floats are stored as DWORD values (a float as its bits), strings as string values with
// their terminating zero; an int or a float is also read from a binary value of exactly 4 bytes.
//
// Every call looks the names up and opens the key afresh, so preferences follow the settings
// loaded at the time and other processes' changes are seen. Without PlayerSettings every open
// fails: setters answer false, getters the default, deletions do nothing.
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
    bool OpenPreferencesKey(RegistryKey& key) const;
    bool CreatePreferencesKey(RegistryKey& key) const;
    // The 32 bits of a DWORD or a 4-byte binary value.
    bool ReadBits(const std::string& key, uint32_t& bits) const;

    RegistryStore m_Store;
};
