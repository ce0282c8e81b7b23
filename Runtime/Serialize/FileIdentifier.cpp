/*
 * Judges a stored path name from its text alone, without touching the file system.
 */
#include "Runtime/Serialize/FileIdentifier.h"

bool IsSafeExternalPathName(const std::string& pathName)
{
    if (pathName.empty() || pathName[0] == '/' || pathName[0] == '\\')
        return false;
    if (pathName.find(':') != std::string::npos)
        return false;
    size_t componentStart = 0;
    // Running to size() inclusive closes the last component: "a/.." is refused, "a..b" passes.
    for (size_t i = 0; i <= pathName.size(); ++i)
    {
        if (i == pathName.size() || pathName[i] == '/' || pathName[i] == '\\')
        {
            if (pathName.compare(componentStart, i - componentStart, "..") == 0)
                return false;
            componentStart = i + 1;
        }
    }
    return true;
}
