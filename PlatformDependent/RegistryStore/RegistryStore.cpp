/*
 * Turns backslash-separated key paths into folders below a root, and opens, creates or deletes
 * those folders. Every key operation gets its folder from FolderOfKey, which checks each component
 * and answers an empty string for a path it refuses, so callers test for empty before they touch
 * the disk. A successful open or create hands the folder to a RegistryKey.
 */
#include "PlatformDependent/RegistryStore/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"

namespace
{
const char kUserRootBelowConfig[] = "/quarn/registry";

// Key paths are "\"-separated; an empty path has no components.
std::vector<std::string> SplitKeyPath(const std::string& keyPath)
{
    std::vector<std::string> components;
    if (keyPath.empty())
        return components;
    size_t start = 0;
    for (;;)
    {
        // Empty components are kept rather than skipped: a doubled or trailing separator yields an
        // "" that FolderOfKey then refuses.
        const size_t end = keyPath.find('\\', start);
        components.push_back(keyPath.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return components;
        start = end + 1;
    }
}

bool IsFolder(const std::string& path)
{
    // lstat does not follow a link in the last component, so a symbolic link to a folder does not
    // count as one.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates the folder and its missing parents, private to the user.
bool CreateFolders(const std::string& path)
{
    if (IsFolder(path))
        return true;
    // Parents are made first, since mkdir creates one level only. The recursion ends at a folder
    // that exists, at "/" or at the first component of a relative path.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolders(path.substr(0, slash)))
        return false;
    // EEXIST is success when another process made the folder in between, but not when a plain file
    // holds the name.
    return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path));
}
} // namespace

RegistryStore::RegistryStore(const std::string& rootFolder) : m_Root(rootFolder)
{
    // A lone "/" stays, because an empty root makes every key path invalid.
    while (m_Root.size() > 1 && m_Root.back() == '/')
        m_Root.pop_back();
}

std::string RegistryStore::GetUserRootFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules: a relative value is invalid and ignored.
    if (configHome != nullptr && configHome[0] == '/')
        return std::string(configHome) + kUserRootBelowConfig;
    std::string home;
    const char* homeVariable = std::getenv("HOME");
    if (homeVariable != nullptr && homeVariable[0] == '/')
        home = homeVariable;
    else
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return std::string();
    return home + "/.config" + kUserRootBelowConfig;
}

bool RegistryStore::IsValidKeyName(const std::string& name)
{
    // Refusing a leading dot also refuses "..", so a key path cannot climb out of the root.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string RegistryStore::FolderOfKey(const std::string& keyPath) const
{
    if (m_Root.empty())
        return std::string();
    std::string folder = m_Root;
    for (const std::string& component : SplitKeyPath(keyPath))
    {
        if (!IsValidKeyName(component))
            return std::string();
        folder += "/" + component;
    }
    return folder;
}

bool RegistryStore::OpenKey(const std::string& keyPath, RegistryKey& key) const
{
    // Reset first, so a failed call leaves a closed key and not the caller's previous one.
    key = RegistryKey();
    const std::string folder = FolderOfKey(keyPath);
    if (folder.empty() || !IsFolder(folder))
        return false;
    key = RegistryKey(folder);
    return true;
}

bool RegistryStore::CreateKey(const std::string& keyPath, RegistryKey& key) const
{
    key = RegistryKey();
    const std::string folder = FolderOfKey(keyPath);
    if (folder.empty() || !CreateFolders(folder))
        return false;
    key = RegistryKey(folder);
    return true;
}

bool RegistryStore::DeleteKeyTree(const std::string& keyPath) const
{
    const std::vector<std::string> components = SplitKeyPath(keyPath);
    const std::string folder = FolderOfKey(keyPath);
    // An empty path maps to the root folder, so only the component check protects the root here.
    if (components.empty() || folder.empty())
        return false;
    // Drops "/" and the last component: "/r/A/B" has 6 characters, less 1 and 1 leaves "/r/A".
    const std::string parent = folder.substr(0, folder.size() - components.back().size() - 1);
    const int parentDescriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentDescriptor < 0)
        return false;
    const bool deleted = DeleteTreeAt(parentDescriptor, components.back());
    ::close(parentDescriptor);
    return deleted;
}
