#pragma once

// The one question the built-in resource table asks of the persistent manager: which instance ID
// names the object with a local ID inside the file known under a path (assigning one when the
// pair is new). The persistent manager installs its answer when it is created; without it no
// built-in object can be named, and the table's lookups report that they could not load.

#include <cstdint>
#include <string>

// 0 when the pair cannot be named.
typedef int32_t (*PersistentInstanceIDQuery)(const std::string& path, int32_t localID);

// Null uninstalls.
void SetPersistentInstanceIDQuery(PersistentInstanceIDQuery query);
// 0 while no query is installed.
int32_t GetPersistentInstanceID(const std::string& path, int32_t localID);
