/*
 * Collects table rows and turns them into one serialized file: a fixed header, the objects' data,
 * then the metadata. WriteToVector sorts the rows, has SerializeObjects produce each row's bytes
 * and the type trees, lays the data out, and calls WriteMetadata last. That order matters, because
 * resolving references during serialization can add external files, and the table needs the final
 * offsets and type IDs. References reach ResolveReference through a mapper that is installed only
 * while SerializeObjects runs. The row data and start offsets are parallel to m_Entries by index,
 * so the rows must keep their order from the sort to the end of the write.
 */
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/SerializedFileWriter/ObjectDataTranscoder.h"

namespace
{
// Objects start at multiples of 8 from the file's start, so alignment inside an object's data
// (counted from the start of the stream) is the alignment the writer produced from 0.
const size_t kObjectAlignment = 8;
const int32_t kDefaultTargetPlatform = 5;

// Appends values to a byte vector it does not own. Other code may append to the same vector
// between calls, as WriteTypeTree does, because each write goes to the current end.
class MetadataWriter
{
public:
    MetadataWriter(std::vector<uint8_t>& out, bool swap) : m_Out(out), m_Swap(swap) {}

    // The type of the argument decides how many bytes are stored, which is why callers cast to the
    // exact width. The value is taken by copy, so swapping it leaves the caller's variable alone.
    template<class T>
    void Write(T value)
    {
        if (m_Swap)
            SwapEndianBytes(value);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        m_Out.insert(m_Out.end(), bytes, bytes + sizeof(T));
    }
    void WriteString(const std::string& text)
    {
        m_Out.insert(m_Out.end(), text.begin(), text.end());
        // Strings have no length prefix; the zero byte marks the end, and an empty string is
        // stored as that single byte.
        m_Out.push_back(0);
    }

private:
    std::vector<uint8_t>& m_Out;
    bool m_Swap;
};

// Shifts make the result independent of the machine's byte order: 0x00000102 is written as 00 00
// 01 02.
void PutBigEndian(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}
} // namespace

// Stands in for the persistent manager while the writer serializes its objects.
class SerializedFileWriter::ReferenceMapper : public PersistentReferenceMapper
{
public:
    // The previous mapper is read in the initializer list, before the body replaces it. The
    // destructor puts it back, so the early returns of SerializeObjects restore it too.
    explicit ReferenceMapper(SerializedFileWriter& writer)
        : m_Writer(writer), m_Previous(GetPersistentReferenceMapper())
    {
        SetPersistentReferenceMapper(this);
    }
    ~ReferenceMapper() override { SetPersistentReferenceMapper(m_Previous); }
    ReferenceMapper(const ReferenceMapper&) = delete;
    ReferenceMapper& operator=(const ReferenceMapper&) = delete;

    // Only the writing direction is served; every stored ID maps to the null instance ID.
    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) override { return 0; }
    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) override
    {
        // An object the writer cannot place is stored as the null reference (0, 0) and does not
        // fail the write.
        if (!m_Writer.ResolveReference(instanceID, fileID, localID))
        {
            fileID = 0;
            localID = 0;
        }
    }
    bool IsInstanceIDInFile(int32_t instanceID) override
    {
        int32_t fileID = 0;
        int32_t localID = 0;
        // True also for objects of other files that are mapped or known to the resolver. Asking
        // can therefore add an external reference, just as writing the reference would.
        return m_Writer.ResolveReference(instanceID, fileID, localID);
    }

private:
    SerializedFileWriter& m_Writer;
    PersistentReferenceMapper* m_Previous;
};

SerializedFileWriter::SerializedFileWriter()
    : m_FormatVersion(kCurrentSerializedFileVersion),
      m_BigEndian(false),
      m_WriteTypeTrees(true),
      m_EngineVersion(kSerializedFileEngineVersion),
      m_TargetPlatform(kDefaultTargetPlatform),
      m_LongLocalIDs(false)
{
}

SerializedFileWriter::~SerializedFileWriter() = default;

bool SerializedFileWriter::SetFormatVersion(uint32_t version)
{
    // A refused version leaves the earlier setting in place.
    if (version < kMinimumSerializedFileVersion || version > kCurrentSerializedFileVersion)
        return false;
    m_FormatVersion = version;
    return true;
}

// Makes all its checks before it changes anything, so a refused row leaves the writer as it was.
// Besides a zero or repeated local ID it refuses an object that was already added under another
// local ID, since a reference to it must resolve to one ID.
bool SerializedFileWriter::AddEntry(const Entry& entry)
{
    if (entry.localID == 0)
        return false;
    if (m_LocalIDs.count(entry.localID) != 0)
        return false;
    if (entry.object != nullptr)
    {
        if (m_LocalIDsByInstanceID.count(entry.object->GetInstanceID()) != 0)
            return false;
        m_LocalIDsByInstanceID[entry.object->GetInstanceID()] = entry.localID;
    }
    m_LocalIDs.insert(entry.localID);
    m_Entries.push_back(entry);
    return true;
}

bool SerializedFileWriter::AddObject(Object& object, int32_t localID)
{
    Entry entry;
    entry.object = &object;
    entry.localID = localID;
    entry.classID = object.GetClassIDOfInstance();
    // Provisional for classes with per-instance layouts: SerializeObjects replaces it with a
    // negative ID.
    entry.typeID = entry.classID;
    return AddEntry(entry);
}

bool SerializedFileWriter::AddObjectAs(Object& object, int32_t localID, int32_t classID, int32_t typeID)
{
    Entry entry;
    entry.object = &object;
    entry.localID = localID;
    entry.classID = classID;
    entry.typeID = typeID;
    // Keeps SerializeObjects from replacing the caller's type ID, even if the object's layout is
    // per instance.
    entry.typeFromObject = false;
    return AddEntry(entry);
}

bool SerializedFileWriter::AddRawObject(int32_t localID, int32_t classID, int32_t typeID,
                                        const std::vector<uint8_t>& data)
{
    Entry entry;
    entry.localID = localID;
    entry.classID = classID;
    entry.typeID = typeID;
    entry.typeFromObject = false;
    // With no object there is no instance ID to register, so FindLocalID cannot lead to this row.
    // The bytes are later copied without any swapping or check against a type tree.
    entry.raw = true;
    entry.rawData = data;
    return AddEntry(entry);
}

bool SerializedFileWriter::AddDestroyedObject(int32_t localID, int32_t classID)
{
    Entry entry;
    entry.localID = localID;
    entry.classID = classID;
    entry.typeID = classID;
    entry.typeFromObject = false;
    entry.destroyed = true;
    return AddEntry(entry);
}

void SerializedFileWriter::SetTypeTree(int32_t typeID, const TypeTree& tree)
{
    m_TypeTreeOverrides[typeID] = tree;
}

// File IDs are the position plus one, because 0 means this file. Only the path name is compared: a
// second entry with the same path but another GUID or type gets the first one's ID, and its own
// GUID and type are dropped.
int32_t SerializedFileWriter::AddExternalRef(const FileIdentifier& file)
{
    for (size_t i = 0; i < m_Externals.size(); ++i)
    {
        if (m_Externals[i].pathName == file.pathName)
            return static_cast<int32_t>(i + 1);
    }
    m_Externals.push_back(file);
    return static_cast<int32_t>(m_Externals.size());
}

void SerializedFileWriter::MapExternalObject(int32_t instanceID, int32_t fileID, int32_t localID)
{
    // A later call for the same instance ID replaces the earlier pair. The file ID is stored as
    // given, without a check against m_Externals.
    m_ExternalObjects[instanceID] = std::make_pair(fileID, localID);
}

int32_t SerializedFileWriter::FindLocalID(int32_t instanceID) const
{
    std::map<int32_t, int32_t>::const_iterator found = m_LocalIDsByInstanceID.find(instanceID);
    return instanceID != 0 && found != m_LocalIDsByInstanceID.end() ? found->second : 0;
}

// Tries this file's own objects first, then the explicit mappings, then the resolver, so an object
// added here is never written as external. On false the output arguments are left untouched.
bool SerializedFileWriter::ResolveReference(int32_t instanceID, int32_t& fileID, int32_t& localID)
{
    if (instanceID == 0)
        return false;
    const int32_t ownLocalID = FindLocalID(instanceID);
    if (ownLocalID != 0)
    {
        fileID = 0;
        localID = ownLocalID;
        return true;
    }
    std::map<int32_t, std::pair<int32_t, int32_t>>::const_iterator mapped = m_ExternalObjects.find(instanceID);
    if (mapped != m_ExternalObjects.end())
    {
        fileID = mapped->second.first;
        localID = mapped->second.second;
        return true;
    }
    FileIdentifier file;
    int32_t externalLocalID = 0;
    // A resolver answer with local ID 0 counts as unknown, and the file is added to the externals
    // only after a usable answer, so failed lookups leave no unused entry.
    if (m_Resolver && m_Resolver(instanceID, file, externalLocalID) && externalLocalID != 0)
    {
        fileID = AddExternalRef(file);
        localID = externalLocalID;
        return true;
    }
    return false;
}

// Fills data with one byte vector per row and types with one tree per type ID. Stops at the first
// row that cannot be written, after logging why.
bool SerializedFileWriter::SerializeObjects(std::vector<std::vector<uint8_t>>& data, std::map<int32_t, TypeTree>& types)
{
    // A version-3 tree cannot say where the data aligns, so that data is stored without padding.
    const bool keepAlignment = m_FormatVersion != 3 || !m_WriteTypeTrees;
    std::vector<std::pair<int32_t, TypeTree>> perInstanceTypes;
    ReferenceMapper mapper(*this);
    data.assign(m_Entries.size(), std::vector<uint8_t>());
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        Entry& entry = m_Entries[i];
        // The row keeps its empty vector, so it is stored with size 0.
        if (entry.destroyed)
            continue;
        if (entry.raw)
        {
            data[i] = entry.rawData;
            continue;
        }
        Object& object = *entry.object;
        std::vector<uint8_t> bytes;
        // The swap flag lets a class write bytes whose units the type tree cannot see (a mesh's
        // indices) already reversed; everything else is swapped below by the tree.
        WriteObjectToVector(object, bytes, kReferencesInFileForm | (m_BigEndian ? kSwapEndianess : 0u));
        TypeTree tree;
        // Uses the same reference form as the data above, because TranscodeObjectData walks those
        // bytes by this tree.
        GenerateTypeTree(object, tree, kReferencesInFileForm);

        if (entry.typeFromObject && object.HasPerInstanceTypeTree())
        {
            // Cleared so that 0 can mean "no match yet"; it also discards the ID given by an
            // earlier write. Objects with equal trees share an ID: layouts A, B, A get -1, -2, -1.
            entry.typeID = 0;
            for (const std::pair<int32_t, TypeTree>& known : perInstanceTypes)
            {
                if (TypeTreesEqual(known.second, tree))
                    entry.typeID = known.first;
            }
            if (entry.typeID == 0)
            {
                entry.typeID = -static_cast<int32_t>(perInstanceTypes.size() + 1);
                perInstanceTypes.emplace_back(entry.typeID, tree);
            }
        }
        // The first object of a type ID supplies its tree, and later ones must match it, since the
        // file stores a single tree per type ID.
        std::map<int32_t, TypeTree>::iterator known = types.find(entry.typeID);
        if (known == types.end())
            known = types.emplace(entry.typeID, tree).first;
        else if (!TypeTreesEqual(known->second, tree))
        {
            ErrorString("Objects of type " + std::to_string(entry.typeID) + " have different layouts; local ID " +
                        std::to_string(entry.localID) + " cannot be written.");
            return false;
        }

        // Little-endian data with its padding is already in the form to store, so only the other
        // cases are rewritten.
        if (m_BigEndian || !keepAlignment)
        {
            if (!TranscodeObjectData(tree, bytes, m_BigEndian, keepAlignment, data[i]))
            {
                ErrorString("The data of local ID " + std::to_string(entry.localID) +
                            " does not follow its type tree.");
                return false;
            }
        }
        else
        {
            data[i].swap(bytes);
        }
    }
    // Applied last, so the overrides change only the stored trees: the layout comparison and the
    // rewriting above still use the objects' real ones. An override can also add a tree for a type
    // ID that only raw rows use, or none.
    for (const std::pair<const int32_t, TypeTree>& override : m_TypeTreeOverrides)
        types[override.first] = override.second;
    return true;
}

void SerializedFileWriter::WriteMetadata(const std::map<int32_t, TypeTree>& types, const std::vector<int32_t>& starts,
                                         const std::vector<std::vector<uint8_t>>& data,
                                         std::vector<uint8_t>& metadata) const
{
    const uint32_t version = m_FormatVersion;
    metadata.clear();
    // A single byte, so it reads the same in either byte order; it tells the order of the metadata
    // after it.
    metadata.push_back(m_BigEndian ? 1 : 0);
    MetadataWriter writer(metadata, m_BigEndian);
    if (version >= 7)
        writer.WriteString(m_EngineVersion);
    if (version >= 8)
        writer.Write(m_TargetPlatform);

    if (m_WriteTypeTrees)
    {
        writer.Write(static_cast<int32_t>(types.size()));
        // The map yields the type IDs in ascending signed order, so per-instance layouts come
        // first, for example -2, -1, 4.
        for (const std::pair<const int32_t, TypeTree>& type : types)
        {
            writer.Write(type.first);
            WriteTypeTree(type.second, metadata, static_cast<int>(version), m_BigEndian);
        }
    }
    else
    {
        // The count is written even when no trees follow it.
        writer.Write(static_cast<int32_t>(0));
    }

    if (version >= 7)
        writer.Write(static_cast<int32_t>(m_LongLocalIDs ? 1 : 0));
    writer.Write(static_cast<int32_t>(m_Entries.size()));
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const Entry& entry = m_Entries[i];
        if (version >= 7 && m_LongLocalIDs)
            writer.Write(static_cast<uint64_t>(static_cast<uint32_t>(entry.localID)));
        else
            writer.Write(entry.localID);
        writer.Write(starts[i]);
        writer.Write(static_cast<int32_t>(data[i].size()));
        writer.Write(entry.typeID);
        // The class ID gets 16 bits while the type ID gets 32, so class IDs must fit in an
        // int16_t.
        writer.Write(static_cast<int16_t>(entry.classID));
        writer.Write(static_cast<int16_t>(entry.destroyed ? 1 : 0));
    }

    writer.Write(static_cast<int32_t>(m_Externals.size()));
    for (const FileIdentifier& external : m_Externals)
    {
        if (version >= 6)
            writer.WriteString(external.assetPath);
        if (version >= 5)
        {
            for (uint32_t word : external.guid.data)
                writer.Write(word);
            writer.Write(external.type);
        }
        writer.WriteString(external.pathName);
    }
    if (version >= 5)
        writer.WriteString(m_TrailingText);
}

bool SerializedFileWriter::WriteToVector(std::vector<uint8_t>& bytes)
{
    // Orders the rows by signed local ID, whatever order they were added in. It runs before
    // serialization, so per-instance type IDs are also numbered in this order.
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
                     [](const Entry& a, const Entry& b) { return a.localID < b.localID; });
    std::vector<std::vector<uint8_t>> data;
    std::map<int32_t, TypeTree> types;
    if (!SerializeObjects(data, types))
        return false;

    // Reserves the header, whose sizes are known only at the end. When serialization fails, bytes
    // has not been touched yet.
    bytes.assign(kSerializedFileHeaderSize, 0);
    std::vector<int32_t> starts(m_Entries.size(), 0);
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        // Rounds up to the next multiple of 8: 21 becomes 28 / 8 * 8 = 24, and 24 stays 24. A row
        // without data adds no bytes, so the row after it gets the same start.
        bytes.resize((bytes.size() + kObjectAlignment - 1) / kObjectAlignment * kObjectAlignment, 0);
        starts[i] = static_cast<int32_t>(bytes.size());
        bytes.insert(bytes.end(), data[i].begin(), data[i].end());
    }
    std::vector<uint8_t> metadata;
    WriteMetadata(types, starts, data, metadata);
    bytes.insert(bytes.end(), metadata.begin(), metadata.end());
    // Offsets and sizes are stored as int32_t. Each is at most the total size, so this one check
    // covers them all.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        ErrorString("A serialized file cannot hold more than 2 GB.");
        return false;
    }
    // The header is big-endian even when the rest of the file is little-endian.
    PutBigEndian(&bytes[0], static_cast<uint32_t>(metadata.size()));
    PutBigEndian(&bytes[4], static_cast<uint32_t>(bytes.size()));
    PutBigEndian(&bytes[8], m_FormatVersion);
    return true;
}

bool SerializedFileWriter::WriteToFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // The whole file is built in memory first, so a serialization error leaves an existing file at
    // this path unchanged.
    if (!WriteToVector(bytes))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        ErrorString("Could not open file " + path + " for write");
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, to release the handle. The result counts
    // because buffered bytes may reach the disk only here, and that can fail.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        ErrorString("Could not write file " + path);
        return false;
    }
    return true;
}
