/*
 * Numbers paths in order of arrival: a map leads from the lower-cased path to its index, a vector
 * from the index back to the path as first spelled.
 */
#include "Runtime/Serialize/PathTablePersistentManager.h"

#include "Runtime/Utilities/TextUtility.h"

PathTablePersistentManager::PathTablePersistentManager(int cacheBlockCount) : PersistentManager(cacheBlockCount)
{
}

int PathTablePersistentManager::GetFileIndexForIdentifier(const FileIdentifier& identifier, bool create)
{
    return GetFileIndexForPath(identifier.pathName, create);
}

int PathTablePersistentManager::GetFileIndexForPath(const std::string& path, bool create)
{
    Mutex::AutoLock lock(GetMainLock());
    const std::string key = ToLowerCopy(path);
    const std::map<std::string, int>::const_iterator found = m_PathToIndex.find(key);
    if (found != m_PathToIndex.end())
        return found->second;
    if (!create)
        return -1;
    // The next index is the table's size, so AddStreamEntry must follow under the same lock to
    // keep the base class's per-file vectors aligned with it.
    const int fileIndex = static_cast<int>(m_IndexToPath.size());
    m_PathToIndex.insert(std::make_pair(key, fileIndex));
    m_IndexToPath.push_back(path);
    AddStreamEntry();
    return fileIndex;
}

std::string PathTablePersistentManager::GetPathForFileIndex(int fileIndex)
{
    Mutex::AutoLock lock(GetMainLock());
    // Out-of-range indices, the -1 of a failed lookup included, give an empty path.
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_IndexToPath.size()))
        return std::string();
    return m_IndexToPath[fileIndex];
}

FileIdentifier PathTablePersistentManager::GetIdentifierForFileIndex(int fileIndex)
{
    FileIdentifier identifier;
    identifier.pathName = GetPathForFileIndex(fileIndex);
    return identifier;
}
