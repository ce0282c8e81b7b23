#pragma once

// One opened serialized file: a set of objects with the type trees of their classes, a table of
// the objects by local ID and the list of other files their references point into. The file lies
// on disk or inside a memory stream at a base offset (web streams, asset bundles). Opening reads
// and checks the header and the metadata; objects are read one at a time on request, directly when
// the stored layout of their class equals the running one, else through the converting reader.
//
// Layout, from the base offset: a 12-byte big-endian header (metadata size, file size, format
// version 2 to 8), the objects' data, and the metadata block at the end, whose first byte gives the
// byte order of everything else (0 little-endian, 1 big-endian).
//
// No lock of its own: the persistent manager owns the open files and calls them under its lock,
// from the main thread or the loading thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/FileIdentifier.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"

class CacheReaderBase;
class TypeTree;

// The format version this engine writes; versions from kMinimumSerializedFileVersion up are read.
const uint32_t kCurrentSerializedFileVersion = 8;
const uint32_t kMinimumSerializedFileVersion = 2;
const size_t kSerializedFileHeaderSize = 12;
// The engine version of files without type trees must be exactly this one.
extern const char* const kSerializedFileEngineVersion;
// Target platform of a file without one (format version below 8).
const int32_t kNoTargetPlatform = -2;

// One row of the object table.
struct SerializedObjectInfo
{
    int32_t localID;
    // Offset of the object's data from the base offset, and its length.
    int32_t byteStart;
    int32_t byteSize;
    // Key of the type entry that describes the data (normally the class ID).
    int32_t typeID;
    // The registered class to create.
    int16_t classID;
    // Nonzero: the slot is listed but holds no object.
    int16_t isDestroyed;
};

class SerializedFile
{
public:
    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens the file at path through a block cache of cacheBlockCount blocks of cacheBlockSize
    // bytes and reads its header and metadata. The resource images (any of them null) are borrowed
    // and must outlive the file. False when the file cannot be used; the caller deletes it then.
    bool InitializeRead(const std::string& path, const ResourceImageGroup& resourceImages, size_t cacheBlockSize,
                        size_t cacheBlockCount, uint32_t options);
    // The same over memory blocks of MemoryCacher::kBlockSize bytes (borrowed) holding a stream of
    // length bytes, the file starting at baseOffset inside it and ending where the stream ends.
    // Marks the file as a memory stream.
    bool InitializeMemory(const std::vector<const uint8_t*>& memoryBlocks, size_t length, size_t baseOffset,
                          uint32_t options);

    // Reads the object listed under localID. Nothing happens when the table does not list it or
    // marks it destroyed. With object null, one of the listed class is created under instanceID in
    // the given mode (kCreateObjectFromNonMainThread: read on the loading thread, not entered into
    // the instance-ID map); otherwise the given object is read in place. storedTypeTree receives
    // the stored tree of the object's type (null when the file has none) and convertedRead whether
    // the converting reader ran; either may be null.
    void ReadObject(int32_t localID, int32_t instanceID, ObjectCreationMode mode, bool isPersistent,
                    const TypeTree** storedTypeTree, bool* convertedRead, Object*& object);

    // The table lists localID and does not mark it destroyed.
    bool IsAvailable(int32_t localID) const;
    // The class ID of a listed object; -1 when the table does not list it.
    int GetClassID(int32_t localID) const;
    // Appends, in table order, the local IDs of objects that are not destroyed and whose class is
    // registered and not abstract.
    void GetAllObjectIDs(std::vector<int32_t>& localIDs) const;
    // Marks the object's row destroyed, so the file never yields it again (the object was
    // destroyed in memory). False when the table does not list it.
    bool MarkObjectDestroyed(int32_t localID);
    // The row of localID, or null.
    const SerializedObjectInfo* FindObjectInfo(int32_t localID) const;
    const std::vector<SerializedObjectInfo>& GetObjects() const { return m_Objects; }

    // The other files, as stored (see IsSafeExternalPathName before opening one); the persistent
    // manager appends entries while it writes references to further files.
    const std::vector<FileIdentifier>& GetExternalRefs() const { return m_Externals; }
    void AddExternalRef(const FileIdentifier& reference) { m_Externals.push_back(reference); }

    // The stored type tree of a type ID, or null.
    const TypeTree* GetStoredTypeTree(int32_t typeID) const;
    bool HasTypeTrees() const { return !m_Types.empty(); }

    uint32_t GetFormatVersion() const { return m_FormatVersion; }
    size_t GetBaseOffset() const { return m_BaseOffset; }
    const std::string& GetEngineVersion() const { return m_EngineVersion; }
    // Metadata's last string (format version 5 and later), kept and not interpreted.
    const std::string& GetTrailingText() const { return m_TrailingText; }
    bool IsSwapped() const { return m_Swapped; }
    uint32_t GetOptions() const { return m_Options; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    const ResourceImageGroup& GetResourceImages() const { return m_ResourceImages; }
    // The cacher's path name: the path on disk, or "none" for memory.
    std::string GetPathName() const;
    // Why the file could not be opened (the error logged, naming the file, the byte where reading
    // stopped and that the file is damaged or cut short); empty after an open that worked.
    const std::string& GetReadFailure() const { return m_ReadFailure; }

    // Files opened from memory or as downloaded external files stay open when unused files are
    // unloaded. InitializeMemory sets it; the persistent manager sets it for external files.
    bool IsMemoryOrExternalStream() const { return m_IsMemoryOrExternalStream; }
    void SetIsMemoryOrExternalStream(bool value) { m_IsMemoryOrExternalStream = value; }

private:
    // A type entry: the tree stored in the file, the running class's tree (built on the first
    // read of an object of the type) and whether both exist and compare equal.
    struct Type
    {
        std::unique_ptr<TypeTree> storedTree;
        std::unique_ptr<TypeTree> currentTree;
        bool equal = false;
    };

    // Header and metadata, after the cacher is in place.
    bool ReadHeaderAndMetadata();
    bool ReadMetadata(const std::vector<uint8_t>& metadata, uint32_t metadataOffset);
    // Logs and keeps "Invalid serialized file. File: ..." with the reason, an optional sentence of
    // detail, and the byte (of the stream) where reading stopped.
    void ReportInvalidFile(const char* reason, uint64_t offset, const std::string& detail = std::string());
    // ". File: <path>, object <local ID> at byte <start> (<size> bytes): the file is damaged or cut
    // short.", added to the message of an object whose data did not read as its class.
    std::string DescribeObjectData(const SerializedObjectInfo& info, size_t start) const;
    Type& GetOrCreateType(int32_t typeID);
    static void SetStoredTree(Type& type, std::unique_ptr<TypeTree> tree);
    static void SetCurrentTree(Type& type, std::unique_ptr<TypeTree> tree);

    uint32_t m_FormatVersion;
    size_t m_BaseOffset;
    std::string m_EngineVersion;
    std::string m_TrailingText;
    std::map<int32_t, Type> m_Types;
    // The entry GetOrCreateType returned last: the objects of a file come in runs of one type.
    // Entries are never removed, so the pointer stays valid.
    Type* m_LastType = nullptr;
    int32_t m_LastTypeID = 0;
    std::vector<SerializedObjectInfo> m_Objects;
    // The row FindObjectInfo found last: a file is mostly read in table order, so the next look-up
    // is usually that row or the one after it. Only a hint (checked before use), atomic because
    // look-ups come from the loading thread and the main thread.
    mutable std::atomic<size_t> m_LastFoundRow{0};
    bool m_Swapped;
    uint32_t m_Options;
    int32_t m_TargetPlatform;
    std::vector<FileIdentifier> m_Externals;
    std::unique_ptr<CacheReaderBase> m_Cacher;
    // The block the last object read ended in, kept locked for the next object (declared after the
    // cacher, so it is released before the cacher goes).
    CacheBlockHold m_HeldBlock;
    ResourceImageGroup m_ResourceImages;
    bool m_IsMemoryOrExternalStream;
    std::string m_ReadFailure;
};
