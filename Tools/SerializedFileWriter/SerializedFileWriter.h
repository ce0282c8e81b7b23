#pragma once

// Writes one serialized file from engine objects, for tests and for building the demo game's data
// folder (the player itself never writes serialized files). Each object is written by its class's
// own write routine with references in file form, and its class's type tree is stored with it.
// The engine writes object data little-endian only; big-endian files and files of format version
// 3 are rewritten from that data by the type tree (ObjectDataTranscoder).
//
// References are written as (m_FileID, m_PathID): an object of this file as (0, its local ID), an
// object of another file as (that file's external number, its local ID) when the writer knows it
// (MapExternalObject, or the resolver a data-folder writer installs), anything else as null.
// While it writes, the writer installs itself as the process's persistent reference mapper and puts
// the previous one back afterwards: write files only when nothing else reads or writes objects.
//
// Objects are borrowed: they must live until the last write.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Serialize/FileIdentifier.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

class Object;

class SerializedFileWriter
{
public:
    // Finds the file and local ID of an object of another file; false for objects it does not know.
    typedef std::function<bool(int32_t instanceID, FileIdentifier& file, int32_t& localID)> ExternalObjectResolver;

    SerializedFileWriter();
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    // 2 to 8 (8 by default). Versions differ in what the metadata holds: from 7 the engine version
    // and the long-ID flag, from 8 the target platform, from 5 the GUIDs, types and trailing text,
    // from 6 the asset paths; type trees of version 2 carry an extra word, of version 3 no index
    // and no meta flags (and that file's data no alignment padding). False for other versions.
    bool SetFormatVersion(uint32_t version);
    uint32_t GetFormatVersion() const { return m_FormatVersion; }
    // Little-endian by default.
    void SetBigEndian(bool bigEndian) { m_BigEndian = bigEndian; }
    // Type trees are stored by default; without them the reader reads every object directly and
    // accepts the file only from the engine version it expects.
    void SetWriteTypeTrees(bool write) { m_WriteTypeTrees = write; }
    // "3.3.0f4" by default (stored from version 7).
    void SetEngineVersion(const std::string& version) { m_EngineVersion = version; }
    // 5 by default (stored from version 8).
    void SetTargetPlatform(int32_t platform) { m_TargetPlatform = platform; }
    // Local IDs in 8 bytes (from version 7).
    void SetLongLocalIDs(bool longIDs) { m_LongLocalIDs = longIDs; }
    // The metadata's last string (from version 5); empty by default.
    void SetTrailingText(const std::string& text) { m_TrailingText = text; }

    // Adds the object under localID (not 0), stored as its own class with the class ID as type ID.
    // Objects whose layout is per instance get a type ID of their own per distinct layout,
    // counting down from -1. False when the local ID is 0 or already used.
    bool AddObject(Object& object, int32_t localID);
    // The same, listed in the table as classID with type ID typeID: the object's data and tree
    // stand for another class's (a layout written by an older version of that class).
    bool AddObjectAs(Object& object, int32_t localID, int32_t classID, int32_t typeID);
    // A row whose data is given as it is to be stored (already in the file's byte order), for
    // rows no engine object can make: unknown classes, damaged data.
    bool AddRawObject(int32_t localID, int32_t classID, int32_t typeID, const std::vector<uint8_t>& data);
    // A row marked destroyed, without data.
    bool AddDestroyedObject(int32_t localID, int32_t classID);
    // Stores tree for typeID instead of the tree of the objects of that type.
    void SetTypeTree(int32_t typeID, const TypeTree& tree);

    // Appends an external reference; returns its file ID (1 for the first). An entry with the
    // same path name returns the existing one's file ID.
    int32_t AddExternalRef(const FileIdentifier& file);
    const std::vector<FileIdentifier>& GetExternalRefs() const { return m_Externals; }
    // References to instanceID are written as (fileID, localID).
    void MapExternalObject(int32_t instanceID, int32_t fileID, int32_t localID);
    // Asked for references to objects neither in this file nor mapped; a file it names is added to
    // the external references on first use.
    void SetExternalObjectResolver(ExternalObjectResolver resolver) { m_Resolver = std::move(resolver); }

    // The local ID of an object added to this file, or 0.
    int32_t FindLocalID(int32_t instanceID) const;

    // The whole file. False (after an error message) when an object's data does not follow its
    // type tree or two objects of one type ID have different layouts.
    bool WriteToVector(std::vector<uint8_t>& bytes);
    // Creates or replaces the file.
    bool WriteToFile(const std::string& path);

private:
    // One row of the table: an object to serialize, given data, or a destroyed slot.
    struct Entry
    {
        Object* object = nullptr;
        int32_t localID = 0;
        int32_t classID = 0;
        int32_t typeID = 0;
        // The type ID comes from the object's class (or its own layout when that is per instance).
        bool typeFromObject = true;
        bool raw = false;
        bool destroyed = false;
        std::vector<uint8_t> rawData;
    };
    class ReferenceMapper;

    bool AddEntry(const Entry& entry);
    bool SerializeObjects(std::vector<std::vector<uint8_t>>& data, std::map<int32_t, TypeTree>& types);
    bool ResolveReference(int32_t instanceID, int32_t& fileID, int32_t& localID);
    void WriteMetadata(const std::map<int32_t, TypeTree>& types, const std::vector<int32_t>& starts,
                       const std::vector<std::vector<uint8_t>>& data, std::vector<uint8_t>& metadata) const;

    uint32_t m_FormatVersion;
    bool m_BigEndian;
    bool m_WriteTypeTrees;
    std::string m_EngineVersion;
    int32_t m_TargetPlatform;
    bool m_LongLocalIDs;
    std::string m_TrailingText;
    std::vector<Entry> m_Entries;
    std::map<int32_t, TypeTree> m_TypeTreeOverrides;
    std::vector<FileIdentifier> m_Externals;
    std::set<int32_t> m_LocalIDs;
    std::map<int32_t, int32_t> m_LocalIDsByInstanceID;
    std::map<int32_t, std::pair<int32_t, int32_t>> m_ExternalObjects;
    ExternalObjectResolver m_Resolver;
};
