/*
 * Keeps one process-wide mapper pointer, which is not owned here, and guards both reference
 * conversions against a null one.
 */
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"

namespace
{
PersistentReferenceMapper* s_Mapper;
}

void SetPersistentReferenceMapper(PersistentReferenceMapper* mapper)
{
    s_Mapper = mapper;
}

PersistentReferenceMapper* GetPersistentReferenceMapper()
{
    return s_Mapper;
}

int32_t FileReferenceToInstanceID(int32_t fileID, int32_t localID)
{
    if (localID == 0 || s_Mapper == nullptr)
        return 0;
    return s_Mapper->LocalFileIDToInstanceID(fileID, localID);
}

void InstanceIDToFileReference(int32_t instanceID, int32_t& fileID, int32_t& localID)
{
    // Cleared first, so both outputs are defined on the early return as well.
    fileID = 0;
    localID = 0;
    if (instanceID == 0 || s_Mapper == nullptr)
        return;
    s_Mapper->InstanceIDToLocalFileID(instanceID, fileID, localID);
}
