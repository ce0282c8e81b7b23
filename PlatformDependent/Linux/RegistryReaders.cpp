/*
 * Reads numbers and strings from the registry store, one root at a time or through the roots in
 * order of priority. The Read functions open the key through OpenForReading, which maps the root
 * to a folder, and then check the value's type and size; the Get functions try them root by root
 * and fall back to the caller's default. No state is kept, so each lookup computes the folder and
 * opens the key again.
 */
#include "PlatformDependent/Linux/RegistryReaders.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The registry query buffer was this large; a longer value never fitted.
const uint32_t kMaxStringBytes = 2048;

std::string GetMachineRootFolder()
{
    // The first absolute entry of the list is the most important system folder.
    const char* list = getenv("XDG_CONFIG_DIRS");
    std::string first;
    if (list != nullptr)
    {
        // For "/a:/b" this takes "/a".
        const char* end = strchr(list, ':');
        first = end != nullptr ? std::string(list, end) : std::string(list);
    }
    // An empty or relative first entry leads straight to the default; later entries are not tried,
    // so ":/b" also gives "/etc/xdg".
    if (first.empty() || first[0] != '/')
        first = "/etc/xdg";
    return JoinPaths(first, "quarn/registry");
}

bool OpenForReading(RegistryRoot root, const std::string& subKey, RegistryKey& key)
{
    const std::string folder = GetRegistryRootFolder(root);
    if (folder.empty())
        return false;
    return RegistryStore(folder).OpenKey(subKey, key);
}
} // namespace

std::string GetRegistryRootFolder(RegistryRoot root)
{
    switch (root)
    {
    case kRegistryCurrentUser:
        return RegistryStore::GetUserRootFolder();
    case kRegistryLocalMachine:
        return GetMachineRootFolder();
    default:
        return std::string();
    }
}

bool ReadRegistryDWORD(RegistryRoot root, const std::string& subKey, const std::string& valueName, uint32_t& value)
{
    RegistryKey key;
    RegistryValueType type;
    std::vector<uint8_t> data;
    // The order matters: the value is read only from a key that did open. On any failure the
    // caller's value stays untouched.
    if (!OpenForReading(root, subKey, key) || !key.ReadValue(valueName, type, data))
        return false;
    if ((type != kRegistryDword && type != kRegistryBinary) || data.size() != 4)
        return false;
    // The lowest byte comes first whatever the processor's own order: bytes 1, 2, 0, 0 give 1 + 2
    // * 256 = 513.
    value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
            static_cast<uint32_t>(data[3]) << 24;
    return true;
}

uint32_t GetRegistryDWORD(const std::string& subKey, const std::string& valueName, uint32_t defaultValue)
{
    uint32_t value;
    // The local has no initial value; it is returned only after one of the reads has set it.
    if (ReadRegistryDWORD(kRegistryCurrentUser, subKey, valueName, value) ||
        ReadRegistryDWORD(kRegistryLocalMachine, subKey, valueName, value))
        return value;
    return defaultValue;
}

bool ReadRegistryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        std::string& text)
{
    RegistryKey key;
    RegistryValueType type;
    std::vector<uint8_t> data;
    if (!OpenForReading(root, subKey, key) || !key.ReadValue(valueName, type, data))
        return false;
    // The limit applies to the stored size, terminator included: 2048 bytes pass and 2049 do not,
    // even if a zero byte comes early.
    if (type != kRegistryString || data.empty() || data.size() > kMaxStringBytes)
        return false;
    // Up to the first zero byte; a value stored without one ends with its data.
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data.data(), 0, data.size()));
    const size_t length = end != nullptr ? static_cast<size_t>(end - data.data()) : data.size();
    text.assign(reinterpret_cast<const char*>(data.data()), length);
    return true;
}

std::string GetRegistryString(const std::string& subKey, const std::string& valueName,
                              const std::string& defaultValue)
{
    static const RegistryRoot kRoots[] = {kRegistryCurrentUser, kRegistryLocalMachine, kRegistryClassesRoot};
    std::string text;
    for (RegistryRoot root : kRoots)
    {
        // A value holding just a zero byte counts as found, so an empty text from the user's store
        // hides the machine's value and the default.
        if (ReadRegistryString(root, subKey, valueName, text))
            return text;
    }
    return defaultValue;
}
