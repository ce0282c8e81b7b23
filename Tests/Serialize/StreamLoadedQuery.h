#pragma once

// Whether the persistent manager has a file open, asked the way the manager's own callers must:
// under its main lock, which the loading thread also takes.

#include <string>

#include "Runtime/Serialize/PersistentManager.h"

namespace persistenttest
{
inline bool IsStreamLoadedLocked(PersistentManager& manager, const std::string& path)
{
    manager.Lock();
    const bool loaded = manager.IsStreamLoaded(path);
    manager.Unlock();
    return loaded;
}
} // namespace persistenttest
