#pragma once

// One external reference of a serialized file: another file that references of this file's
// objects point into (m_FileID n names the n-th entry). Only the path name is used to find the
// file; the other fields are carried as the file stores them.

#include <cstdint>
#include <string>

#include "Runtime/Utilities/GUID.h"

struct FileIdentifier
{
    // The path by which the persistent manager opens the referenced file: relative to the data
    // folder, or the name of another file inside the same stream.
    std::string pathName;
    int32_t type = 0;
    GUID guid;
    std::string assetPath;
};

// The stored path names are outside input: a downloaded file names whatever it likes. A safe one
// is relative and stays inside the folder it is resolved against: not empty, not rooted ("/" or
// "\"), no ":" (drive letters, URLs) and no ".." component (with either separator). Whoever turns
// a stored path into a file to open refuses the others.
bool IsSafeExternalPathName(const std::string& pathName);
