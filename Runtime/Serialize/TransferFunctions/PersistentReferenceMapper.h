#pragma once

// How references take their file form: the persistent manager numbers the objects of serialized
// files and installs itself here, so the transfer functions turn (m_FileID, m_PathID) pairs into
// instance IDs and back without knowing the manager. Until one is installed nothing belongs to a
// file: reading a file-form reference yields 0 and writing one yields (0, 0).
//
// Calls come while the manager holds its lock (it reads and writes objects under it), from the
// main thread or the loading thread.

#include <cstdint>

class PersistentReferenceMapper
{
public:
    virtual ~PersistentReferenceMapper() {}
    // The instance ID for a reference of the file being read; 0 for local ID 0 or an unknown file.
    virtual int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) = 0;
    // The pair for a reference of the file being written; (0, 0) for 0 or an object of no file.
    virtual void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) = 0;
    // Whether the object belongs to a serialized file.
    virtual bool IsInstanceIDInFile(int32_t instanceID) = 0;
};

// Null uninstalls.
void SetPersistentReferenceMapper(PersistentReferenceMapper* mapper);
PersistentReferenceMapper* GetPersistentReferenceMapper();

// The two conversions with the uninstalled answers built in.
int32_t FileReferenceToInstanceID(int32_t fileID, int32_t localID);
void InstanceIDToFileReference(int32_t instanceID, int32_t& fileID, int32_t& localID);
