#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerSettings.h"

namespace
{
const char kSoftwareKey[] = "Software";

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
