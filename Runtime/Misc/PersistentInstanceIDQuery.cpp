/*
 * Forwards each lookup to one replaceable function pointer, kept for the whole process and null
 * until set.
 */
#include "Runtime/Misc/PersistentInstanceIDQuery.h"

namespace
{
PersistentInstanceIDQuery s_Query = nullptr;
}

void SetPersistentInstanceIDQuery(PersistentInstanceIDQuery query)
{
    s_Query = query;
}

int32_t GetPersistentInstanceID(const std::string& path, int32_t localID)
{
    return s_Query != nullptr ? s_Query(path, localID) : 0;
}
