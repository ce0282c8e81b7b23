#pragma once

// The player's persistent manager: its path table lives in memory. Paths are looked up ignoring
// ASCII case; the name recorded for an index is the one first given.

#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/PersistentManager.h"

class PathTablePersistentManager : public PersistentManager
{
public:
    explicit PathTablePersistentManager(int cacheBlockCount);

    int GetFileIndexForIdentifier(const FileIdentifier& identifier, bool create) override;
    int GetFileIndexForPath(const std::string& path, bool create) override;
    // Empty for an index that was never given out.
    std::string GetPathForFileIndex(int fileIndex) override;
    // The path, type 0, a zero GUID and an empty asset path.
    FileIdentifier GetIdentifierForFileIndex(int fileIndex) override;

private:
    // Keyed by the lower-cased path.
    std::map<std::string, int> m_PathToIndex;
    std::vector<std::string> m_IndexToPath;
};
