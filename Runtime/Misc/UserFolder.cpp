#include "Runtime/Misc/UserFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const mode_t kPrivateFolderMode = 0700;

class FolderDescriptor
{
public:
    explicit FolderDescriptor(int descriptor = -1) : m_Descriptor(descriptor) {}
    ~FolderDescriptor() { Reset(-1); }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;

    int Get() const { return m_Descriptor; }
    void Reset(int descriptor)
    {
        if (m_Descriptor >= 0)
            ::close(m_Descriptor);
        m_Descriptor = descriptor;
    }
    int Release()
    {
        const int descriptor = m_Descriptor;
        m_Descriptor = -1;
        return descriptor;
    }

private:
    int m_Descriptor;
};

void Refuse(const std::string& path, const std::string& reason)
{
    ErrorString("The folder " + path + " " + reason + ": the game's folder there is not used");
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

enum Level
{
    // On the way to the base folder: named by the environment, so a link there is followed.
    kAboveBase,
    // The base folder: may be a link the user or the administrator made; leads to the user's own.
    kBase,
    // The game's own levels: never a link, always the user's own.
    kGameLevel,
};

// Opens the entry `name` of the open folder `parent` as a folder, making it first when missing,
// and makes it the new `parent`. False, after logging why, when it breaks the rules of its level.
bool EnterFolder(FolderDescriptor& parent, const std::string& name, const std::string& path, Level level)
{
    bool made = false;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (level == kGameLevel ? O_NOFOLLOW : 0);
    int descriptor = ::openat(parent.Get(), name.c_str(), flags);
    if (descriptor < 0 && errno == ENOENT)
    {
        if (::mkdirat(parent.Get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        {
            Refuse(path, std::string("cannot be made (") + std::strerror(errno) + ")");
            return false;
        }
        made = true;
        // Whatever stands there now was not there a moment ago: it is never followed.
        flags |= O_NOFOLLOW;
        descriptor = ::openat(parent.Get(), name.c_str(), flags);
    }
    FolderDescriptor folder(descriptor);
    struct stat entry;
    const bool entryKnown = ::fstatat(parent.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (folder.Get() < 0)
    {
        const int openError = errno;
        if (entryKnown && S_ISLNK(entry.st_mode))
            Refuse(path, "is a symbolic link");
        else if (openError == ENOTDIR)
            Refuse(path, "is not a folder");
        else
            Refuse(path, std::string("cannot be opened (") + std::strerror(openError) + ")");
        return false;
    }
    const uid_t user = ::geteuid();
    // A link as the base folder is the user's (or the administrator's) choice, never another's.
    if (level == kBase && entryKnown && S_ISLNK(entry.st_mode) && entry.st_uid != user && entry.st_uid != 0)
    {
        Refuse(path, "is a symbolic link made by another user");
        return false;
    }
    struct stat status;
    if (::fstat(folder.Get(), &status) != 0)
    {
        Refuse(path, std::string("cannot be examined (") + std::strerror(errno) + ")");
        return false;
    }
    if ((made || level != kAboveBase) && status.st_uid != user)
    {
        Refuse(path, "belongs to another user");
        return false;
    }
    parent.Reset(folder.Release());
    return true;
}
} // namespace

std::string CreateUserFolder(const std::string& base, const std::vector<std::string>& levels)
{
    if (base.empty() || base[0] != '/')
    {
        ErrorString("The user's folder \"" + base + "\" is not an absolute path: the game's folder there is not used");
        return std::string();
    }
    const std::vector<std::string> baseComponents = SplitString(base, '/');
    FolderDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return std::string();
    std::string path;
    for (size_t i = 0; i < baseComponents.size(); ++i)
    {
        path += "/" + baseComponents[i];
        if (!EnterFolder(folder, baseComponents[i], path, i + 1 == baseComponents.size() ? kBase : kAboveBase))
            return std::string();
    }
    for (const std::string& level : levels)
    {
        path += "/" + level;
        if (!IsPlainName(level))
        {
            Refuse(path, "is not named by a plain folder name");
            return std::string();
        }
        if (!EnterFolder(folder, level, path, kGameLevel))
            return std::string();
    }
    return path;
}
