/*
 * Turns a path into an open folder and a last name. Resolve picks a starting folder, the base
 * folder for paths below it and the named parent otherwise, then steps down with openat, keeping
 * one descriptor open at a time. On success the object owns the last descriptor until Reset, the
 * next Resolve or destruction.
 */
#include "PlatformDependent/Posix/ResolvedPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"

namespace
{
// The non-empty components of path other than ".".
std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> components;
    size_t start = 0;
    // The last piece ends at size(), which sets start to size() + 1 and ends the loop.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(component);
        start = end + 1;
    }
    return components;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // Stops at one character, so the root "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The text after folder when path lies strictly below it (whole components); empty otherwise.
std::string PartBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return std::string();
    // Stops "/database/x" from counting as below "/data". A folder that ends in "/", such as the
    // root, already marks the boundary itself.
    if (folder.back() != '/' && path[folder.size()] != '/')
        return std::string();
    return path.substr(folder.size());
}
} // namespace

bool ResolvedPath::Resolve(const std::string& path)
{
    // Drops any earlier result first, so a failed call leaves no folder and no name.
    Reset();
    if (path.empty())
        return false;
    const std::string absolute = WithoutTrailingSlashes(MakeAbsolutePath(path));
    const std::string base = WithoutTrailingSlashes(GetBaseFolder());
    if (!base.empty() && absolute == base)
        return false;

    std::string start;
    std::vector<std::string> components;
    const std::string below = PartBelow(absolute, base);
    if (!below.empty())
    {
        start = base;
        components = SplitComponents(below);
        for (const std::string& component : components)
        {
            if (component == "..")
                return false;
        }
    }
    else
    {
        // "/a/b/c.txt" starts at "/a/b" with the component "c.txt", and "/c.txt" starts at "/".
        const size_t slash = absolute.rfind('/');
        if (slash == std::string::npos)
            start = ".";
        else
            start = slash == 0 ? "/" : absolute.substr(0, slash);
        components = SplitComponents(slash == std::string::npos ? absolute : absolute.substr(slash + 1));
        if (components.size() == 1 && components[0] == "..")
            return false;
    }
    if (components.empty())
        return false;

    int folder = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; folder >= 0 && i + 1 < components.size(); ++i)
    {
        // The parent is closed whether or not this open succeeds; a failure puts -1 in folder,
        // which ends the loop.
        const int next = ::openat(folder, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return false;
    m_Folder = folder;
    m_Name = components.back();
    return true;
}

void ResolvedPath::Reset()
{
    if (m_Folder >= 0)
        ::close(m_Folder);
    m_Folder = -1;
    m_Name.clear();
}
