#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Misc/PlayerSettings.h"

namespace
{
const char kSoftwareKey[] = "Software";
const size_t kMaximumKeyNameBytes = 255;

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
    std::string sanitised = name;
    for (char& c : sanitised)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    if (sanitised.size() > kMaximumKeyNameBytes)
    {
        size_t cut = kMaximumKeyNameBytes;
        // Back off continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(sanitised[cut]) & 0xC0) == 0x80)
            --cut;
        sanitised.resize(cut);
    }
    if (sanitised.empty())
        return "_";
    if (sanitised[0] == '.')
        sanitised[0] = '_';
    return sanitised;
}

bool RegistryPlayerPrefsStore::GetPreferencesKeyPath(std::string& keyPath)
{
    if (!GetCompanyKeyPath(keyPath))
        return false;
    keyPath += "\\" + SanitizeKeyName(GetPlayerSettings()->GetProductName());
    return true;
}

bool RegistryPlayerPrefsStore::OpenPreferencesKey(RegistryKey& key) const
{
    std::string keyPath;
    return GetPreferencesKeyPath(keyPath) && m_Store.OpenKey(keyPath, key);
}

bool RegistryPlayerPrefsStore::CreatePreferencesKey(RegistryKey& key) const
{
    std::string keyPath;
    return GetPreferencesKeyPath(keyPath) && m_Store.CreateKey(keyPath, key);
}

bool RegistryPlayerPrefsStore::SetInt(const std::string& key, int value)
{
    RegistryKey preferences;
    return CreatePreferencesKey(preferences) && preferences.SetDword(key, static_cast<uint32_t>(value));
}

bool RegistryPlayerPrefsStore::SetFloat(const std::string& key, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    RegistryKey preferences;
    return CreatePreferencesKey(preferences) && preferences.SetDword(key, bits);
}

bool RegistryPlayerPrefsStore::SetString(const std::string& key, const std::string& value)
{
    RegistryKey preferences;
    return CreatePreferencesKey(preferences) && preferences.SetString(key, value);
}

bool RegistryPlayerPrefsStore::ReadBits(const std::string& key, uint32_t& bits) const
{
    RegistryKey preferences;
    RegistryValueType type;
    std::vector<uint8_t> data;
    if (!OpenPreferencesKey(preferences) || !preferences.ReadValue(key, type, data))
        return false;
    if ((type != kRegistryDword && type != kRegistryBinary) || data.size() != 4)
        return false;
    bits = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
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
    RegistryKey preferences;
    RegistryValueType type;
    std::vector<uint8_t> data;
    // A zero-size string value is not text (the empty string is stored as one zero byte).
    if (!OpenPreferencesKey(preferences) || !preferences.ReadValue(key, type, data) || type != kRegistryString ||
        data.empty())
        return defaultValue;
    // Up to the first zero byte, and never past the value's end when it has none.
    const size_t length = static_cast<size_t>(std::find(data.begin(), data.end(), 0) - data.begin());
    return std::string(reinterpret_cast<const char*>(data.data()), length);
}

bool RegistryPlayerPrefsStore::HasKey(const std::string& key) const
{
    RegistryKey preferences;
    return OpenPreferencesKey(preferences) && preferences.HasValue(key);
}

void RegistryPlayerPrefsStore::DeleteKey(const std::string& key)
{
    RegistryKey preferences;
    if (CreatePreferencesKey(preferences))
        preferences.DeleteValue(key);
}

void RegistryPlayerPrefsStore::DeleteAll()
{
    std::string companyKeyPath;
    RegistryKey company;
    if (!GetCompanyKeyPath(companyKeyPath) || !m_Store.OpenKey(companyKeyPath, company))
        return;
    company.DeleteSubKeyTree(SanitizeKeyName(GetPlayerSettings()->GetProductName()));
}
