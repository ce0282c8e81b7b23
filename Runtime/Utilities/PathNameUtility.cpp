/*
 * Splits and joins path strings by searching for the last slash or dot, returning new strings
 * except in the two separator converters, which edit in place. The extension functions share
 * FindExtensionDot, so they agree on where an extension starts.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include "Runtime/Utilities/TextUtility.h"

#include <algorithm>

std::string JoinPaths(const std::string& a, const std::string& b)
{
    if (b.empty())
        return a;
    if (a.empty())
        return b;
    bool aEndsWithSlash = a.back() == '/';
    bool bStartsWithSlash = b.front() == '/';
    // Only one slash is dropped: "a/" and "/b" give "a/b", but "a/" and "//b" give "a//b".
    if (aEndsWithSlash && bStartsWithSlash)
        return a + b.substr(1);
    if (aEndsWithSlash || bStartsWithSlash)
        return a + b;
    return a + '/' + b;
}

std::string AddPathExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    return path + '.' + extension;
}

namespace
{
// Position of the "." that starts the extension of the last component, or npos.
size_t FindExtensionDot(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: in "a.b/c" the dot is at 1 and the
    // slash at 3, so there is no extension.
    if (slash != std::string::npos && slash >= dot)
        return std::string::npos;
    return dot;
}
}

std::string GetPathExtension(const std::string& path)
{
    size_t dot = FindExtensionDot(path);
    if (dot == std::string::npos)
        return std::string();
    return path.substr(dot + 1);
}

std::string RemovePathExtension(const std::string& path)
{
    size_t dot = FindExtensionDot(path);
    if (dot == std::string::npos)
        return path;
    // A name that starts with its only dot becomes empty: ".x" gives "".
    return path.substr(0, dot);
}

std::string RemoveLastPathComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // "/a" gives an empty string, just as "a" does, while "a/b/" gives "a/b".
    return path.substr(0, slash);
}

std::string GetLastPathComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(slash + 1);
}

bool StartsWithPath(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return true;
    // Keeps path[i] in range below; it also means "a" is not inside "a/".
    if (folder.size() > path.size())
        return false;
    // A matching prefix is not enough: "ab/c" starts with "a", but the next character is "b", so
    // the final test rejects it.
    for (size_t i = 0; i < folder.size(); ++i)
    {
        if (ToLowerASCIIChar(folder[i]) != ToLowerASCIIChar(path[i]))
            return false;
    }
    // A folder written with its trailing "/" already ends at a separator.
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

void ConvertBackslashesToSlashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

void ConvertSlashesToBackslashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
}
