/*
 * Answers version queries from constants, and only for the running executable. The constructor
 * stores the path and calls Load, which fills the versions and strings when the path proves to be
 * that executable; the string getters then all go through CopyField, which refuses while m_Valid
 * is false.
 */
#include "PlatformDependent/Linux/ModuleVersionInfo.h"

#include <sys/stat.h>

#include <cstring>

#include "PlatformDependent/Linux/BoundedText.h"

namespace
{
// The player's own version, fixed when it is built.
const ModuleVersion kPlayerVersion = {3, 3, 0, 63135};
const char kPlayerCompanyName[] = "";
const char kPlayerFileDescription[] = "Quarn Player";
const char kPlayerProductName[] = "Quarn Player";

// Compares device and inode rather than text, so a relative path or a symbolic link to the
// executable matches too. A path that cannot be examined does not match.
bool IsRunningExecutable(const std::string& path)
{
    struct stat file;
    struct stat running;
    return stat(path.c_str(), &file) == 0 && stat("/proc/self/exe", &running) == 0 &&
           file.st_dev == running.st_dev && file.st_ino == running.st_ino;
}
} // namespace

ModuleVersionInfo::ModuleVersionInfo(const char* path)
    : m_Valid(false)
    , m_FileVersion()
    , m_ProductVersion()
{
    memset(m_CompanyName, 0, sizeof(m_CompanyName));
    memset(m_FileDescription, 0, sizeof(m_FileDescription));
    memset(m_ProductName, 0, sizeof(m_ProductName));
    // A null or overlong path leaves m_Path empty, which Load rejects.
    if (path != nullptr && CountUTF16Units(path) <= kMaxPathUnits)
        m_Path = path;
    m_Valid = Load();
}

bool ModuleVersionInfo::Load()
{
    if (m_Path.empty() || !IsRunningExecutable(m_Path))
        return false;
    m_FileVersion = kPlayerVersion;
    m_ProductVersion = kPlayerVersion;
    // Bounded: a field holds what fits and is always terminated, whatever the source's length.
    CopyTextBounded(m_CompanyName, kStringFieldBytes - 1, kPlayerCompanyName);
    CopyTextBounded(m_FileDescription, kStringFieldBytes - 1, kPlayerFileDescription);
    CopyTextBounded(m_ProductName, kStringFieldBytes - 1, kPlayerProductName);
    return true;
}

bool ModuleVersionInfo::CopyField(const char* field, char* buffer, size_t size) const
{
    if (buffer == nullptr || size == 0)
        return false;
    // Cleared before the validity test, so a caller that ignores a false answer still finds an
    // empty string.
    memset(buffer, 0, size);
    if (!m_Valid)
        return false;
    // At most size - 2 bytes and the terminator, as the player has always filled these buffers.
    if (size >= 2)
        CopyTextBounded(buffer, size - 2, field);
    // With size 1 the copy is skipped, as size - 2 would wrap round to a huge limit; the answer is
    // still true, with only the zero byte.
    return true;
}

bool ModuleVersionInfo::GetCompanyName(char* buffer, size_t size) const
{
    return CopyField(m_CompanyName, buffer, size);
}

bool ModuleVersionInfo::GetFileDescription(char* buffer, size_t size) const
{
    return CopyField(m_FileDescription, buffer, size);
}

bool ModuleVersionInfo::GetProductName(char* buffer, size_t size) const
{
    return CopyField(m_ProductName, buffer, size);
}
