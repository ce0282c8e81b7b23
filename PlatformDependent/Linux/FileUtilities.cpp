/*
 * Answers questions about files and folders by path and carries out whole operations on them.
 * Content goes through a local File, so its locking rules apply and the file is closed on each
 * return. ListDirectory gathers names with ReadEntryNames and filters them with IsIgnoredEntry;
 * IsPathLocked walks down the tree through ListDirectory. Deletion is left to ResolvedPath and
 * DeleteTreeAt.
 */
#include "PlatformDependent/Linux/FileUtilities.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "PlatformDependent/Linux/File.h"
#include "PlatformDependent/Linux/PathConversion.h"
#include "PlatformDependent/Posix/ResolvedPath.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
char LowerASCII(char c)
{
    // Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through unchanged,
    // whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    // Without this check the unsigned subtraction below would wrap for a text shorter than the
    // suffix.
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        if (LowerASCII(text[text.size() - length + i]) != LowerASCII(suffix[i]))
            return false;
    }
    return true;
}

// Version-control folders, editor backups and temporary files are never listed.
bool IsIgnoredEntry(const std::string& name)
{
    // The empty test comes first because name[0] and back() need a character. The length test
    // limits the match to the whole name: "CVS" is ignored, "mycvs" is not.
    return name.empty() || name[0] == '.' || (name.size() == 3 && EndsWithIgnoringCase(name, "cvs")) ||
           name.back() == '~' || EndsWithIgnoringCase(name, ".tmp");
}

// The folder's entries other than "." and ".."; false when it cannot be read to its end.
bool ReadEntryNames(const std::string& path, std::set<std::string>& names)
{
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr)
        return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before each call, again after the insert, which may have changed it.
    errno = 0;
    while (const dirent* entry = ::readdir(directory))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
        errno = 0;
    }
    // Taken before closedir, which can set errno itself.
    const bool complete = errno == 0;
    ::closedir(directory);
    return complete;
}
} // namespace

bool CreateDirectoryIfMissing(const std::string& path)
{
    const std::string absolute = MakeAbsolutePath(path);
    if (!FitsWidePathBuffer(absolute))
        return false;
    struct stat status;
    // stat follows links, so a link to an existing folder counts as the folder.
    if (::stat(absolute.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    return ::mkdir(absolute.c_str(), 0777) == 0;
}

bool ReadFileRange(const std::string& path, void* buffer, uint64_t offset, size_t count)
{
    File file;
    if (!file.Open(path, kFileRead))
        return false;
    const int64_t size = file.GetSize();
    // The size test leaves the offset out: 20 bytes at offset 90 of a 100-byte file pass here, and
    // then Read fails because only 10 come. The last test keeps the cast to a signed offset from
    // overflowing.
    if (size < 0 || static_cast<uint64_t>(size) < count || offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    return file.Read(static_cast<int64_t>(offset), buffer, count) == count;
}

bool ReadFileToString(std::string& result, const std::string& path)
{
    result.clear();
    File file;
    if (!file.Open(path, kFileRead))
        return false;
    const int64_t size = file.GetSize();
    if (size < 0)
        return false;
    result.resize(static_cast<size_t>(size));
    // An empty file succeeds without a read, leaving result empty.
    if (size > 0 && file.Read(0, &result[0], result.size()) != result.size())
    {
        result.clear();
        return false;
    }
    return true;
}

bool WriteBytesToFile(const void* data, size_t size, const std::string& path)
{
    File file;
    return file.Open(path, kFileCreate) && file.Write(0, data, size);
}

bool SetFileFlags(const std::string& path, uint32_t clearMask, uint32_t setMask)
{
    struct stat status;
    // The masks are not used; the answer depends on the path alone.
    return FitsWidePathBuffer(path) && ::stat(path.c_str(), &status) == 0;
}

bool DeletePathRecursively(const std::string& path)
{
    if (!FitsWidePathBuffer(path))
        return false;
    ResolvedPath resolved;
    return resolved.Resolve(path) && DeleteTreeAt(resolved.GetFolderDescriptor(), resolved.GetName());
}

bool ListDirectory(const std::string& path, std::set<std::string>& entries)
{
    if (!FitsWidePathBuffer(path))
        return false;
    // Collected separately first, so a folder that cannot be read to its end adds nothing to the
    // caller's set.
    std::set<std::string> names;
    if (!ReadEntryNames(path, names))
        return false;
    for (const std::string& name : names)
    {
        if (!IsIgnoredEntry(name))
            entries.insert(JoinPaths(path, name));
    }
    return true;
}

bool IsPathLocked(const std::string& path)
{
    // lstat: a link is neither a file nor a folder here, so a link to a folder above cannot loop.
    struct stat status;
    // A path that does not exist or is too long counts as not locked.
    if (!FitsWidePathBuffer(path) || ::lstat(path.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
    {
        std::set<std::string> entries;
        ListDirectory(path, entries);
        for (const std::string& entry : entries)
        {
            // The first locked entry settles the answer, and the rest are not opened.
            if (IsPathLocked(entry))
                return true;
        }
        return false;
    }
    if (!S_ISREG(status.st_mode))
        return false;
    // Opened to append: created never (it exists), emptied never, held alone while open.
    File file;
    // Opened without the retry option, so a held file is reported at once. Missing write
    // permission also counts as locked. On success the lock lasts until file is destroyed on
    // return.
    return !file.Open(path, kFileAppend);
}
