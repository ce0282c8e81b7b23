/*
 * Opens a serialized file from a path or from memory blocks, parses its tables and then reads
 * single objects from it on request. Both Initialize methods make a cacher and end in
 * ReadHeaderAndMetadata, which checks the header and passes the metadata block to ReadMetadata to
 * fill the type, object and external tables. ReadObject finds an object's row, creates the object
 * if needed, and picks a direct or a converting transfer by comparing the stored type tree with
 * the current one. Offsets in the tables count from m_BaseOffset, the place in the stream where
 * the file begins.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Runtime/Serialize/FileObjectPool.h"
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/FileCacherRead.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

// Besides being the default for a new file, this is the version a file without type trees must
// carry to be accepted by ReadMetadata.
const char* const kSerializedFileEngineVersion = "3.3.0f4";

namespace
{
// Target platforms whose files this player reads.
bool IsSupportedTargetPlatform(int32_t platform)
{
    return (platform >= 1 && platform <= 7) || platform == 17;
}

// Reads the metadata block in its byte order. Every read stays inside the block: a read that
// would leave it fails, and so does everything after it.
class MetadataReader
{
public:
    // Keeps pointers into bytes, so the vector must outlive the reader and must not be resized
    // while it is in use.
    MetadataReader(const std::vector<uint8_t>& bytes, bool swapped)
        : m_Cursor(bytes.data()), m_End(bytes.data() + bytes.size()), m_Swapped(swapped), m_Failed(false)
    {
    }

    template<class T>
    bool Read(T& value)
    {
        // The remaining length is compared before the cursor moves, so the cursor never passes the
        // end. On failure the value is zeroed and the cursor stays put, which lets the later
        // report name the byte where reading stopped.
        if (m_Failed || static_cast<size_t>(m_End - m_Cursor) < sizeof(T))
        {
            m_Failed = true;
            value = T();
            return false;
        }
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        if (m_Swapped)
            SwapEndianBytes(value);
        return true;
    }
    // A NUL-terminated string; a string that runs to the end of the block fails.
    bool ReadString(std::string& value)
    {
        if (m_Failed)
            return false;
        // With no bytes left the search length is 0 and nothing is found, so an empty remainder
        // fails like an unterminated string.
        const void* nul = std::memchr(m_Cursor, 0, static_cast<size_t>(m_End - m_Cursor));
        if (nul == nullptr)
        {
            m_Failed = true;
            return false;
        }
        const uint8_t* terminator = static_cast<const uint8_t*>(nul);
        value.assign(reinterpret_cast<const char*>(m_Cursor), static_cast<size_t>(terminator - m_Cursor));
        m_Cursor = terminator + 1;
        return true;
    }
    // A count that must be non-negative and leave room for count items of at least itemSize bytes.
    bool ReadCount(int32_t& count, size_t minimumItemSize)
    {
        if (!Read(count))
            return false;
        // The product is taken in 64 bits, since a large count times the item size can exceed 32.
        // For 1000 items of 20 bytes, at least 20000 bytes must remain. This also bounds the
        // memory that callers reserve from the count by the size of the metadata block.
        if (count < 0 || static_cast<uint64_t>(count) * minimumItemSize > static_cast<uint64_t>(m_End - m_Cursor))
        {
            m_Failed = true;
            return false;
        }
        return true;
    }

    // Handed out by reference so that a caller can move the reader itself, as ReadMetadata does to
    // step over the byte-order byte.
    const uint8_t*& Cursor() { return m_Cursor; }
    const uint8_t* End() const { return m_End; }
    bool Failed() const { return m_Failed; }

private:
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Swapped;
    // Once set it stays set, so a caller may make several reads in a row and check only the last
    // one, or Failed() at the end.
    bool m_Failed;
};

// The header fields are big-endian whatever byte order the metadata declares: the bytes 0, 0, 1, 2
// give 258.
uint32_t FromBigEndian(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// The class name of the object being read, looked up only when a report names it.
const char* ClassNameOfObject(const void* object)
{
    // The pointer must have started out as an Object*, because the cast from void* makes no
    // adjustment; ReadObject passes it that way.
    return static_cast<const Object*>(object)->GetClassName();
}

bool LessByLocalID(const SerializedObjectInfo& a, const SerializedObjectInfo& b)
{
    return a.localID < b.localID;
}
} // namespace

SerializedFile::SerializedFile()
    : m_FormatVersion(kCurrentSerializedFileVersion),
      m_BaseOffset(0),
      m_EngineVersion(kSerializedFileEngineVersion),
      m_Swapped(false),
      m_Options(0),
      m_TargetPlatform(kNoTargetPlatform),
      m_IsMemoryOrExternalStream(false)
{
}

SerializedFile::~SerializedFile()
{
    // The destructor body runs before the members are destroyed, so the held block is let go while
    // the cacher still exists.
    m_HeldBlock.Release();
}

bool SerializedFile::InitializeRead(const std::string& path, const ResourceImageGroup& resourceImages,
                                    size_t cacheBlockSize, size_t cacheBlockCount, uint32_t options)
{
    // The held block served reads through the previous cacher, so it is released before the next
    // line destroys that cacher.
    m_HeldBlock.Release();
    m_Cacher.reset(new FileCacherRead(path, cacheBlockSize, cacheBlockCount));
    m_ResourceImages = resourceImages;
    m_BaseOffset = 0;
    m_FormatVersion = kCurrentSerializedFileVersion;
    m_EngineVersion = kSerializedFileEngineVersion;
    m_Options = options | kReadFromSerializedFile;
    // Holds only until ReadMetadata has read the file's own byte-order byte, which replaces it.
    m_Swapped = (options & kSwapEndianess) != 0;
    return ReadHeaderAndMetadata();
}

bool SerializedFile::InitializeMemory(const std::vector<const uint8_t*>& memoryBlocks, size_t length,
                                      size_t baseOffset, uint32_t options)
{
    m_HeldBlock.Release();
    m_Cacher.reset(new MemoryCacher(memoryBlocks, length));
    m_ResourceImages = ResourceImageGroup();
    // The file may begin part-way into the memory stream; every position read later is this offset
    // plus one counted from the file's start.
    m_BaseOffset = baseOffset;
    m_FormatVersion = kCurrentSerializedFileVersion;
    m_EngineVersion = kSerializedFileEngineVersion;
    m_Options = options | kReadFromSerializedFile;
    m_Swapped = (options & kSwapEndianess) != 0;
    m_IsMemoryOrExternalStream = true;
    return ReadHeaderAndMetadata();
}

std::string SerializedFile::GetPathName() const
{
    return m_Cacher != nullptr ? m_Cacher->GetPathName() : std::string();
}

std::string SerializedFile::DescribeObjectData(const SerializedObjectInfo& info, size_t start) const
{
    char text[160];
    // The text begins by closing the quote that the return statement opens before the path. The
    // path is joined outside the fixed buffer, so a long one is not cut.
    snprintf(text, sizeof(text), "\", object %d at byte %zu (%d bytes): the file is damaged or cut short.",
             static_cast<int>(info.localID), start, static_cast<int>(info.byteSize));
    return ". File: \"" + GetPathName() + text;
}

void SerializedFile::ReportInvalidFile(const char* reason, uint64_t offset, const std::string& detail)
{
    const uint64_t length = m_Cacher != nullptr ? m_Cacher->GetFileLength() : 0;
    char place[128];
    snprintf(place, sizeof(place), " The file is damaged or cut short (at byte %llu of %llu).",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length));
    // The message is kept in m_ReadFailure as well as logged, so it is still available after the
    // Initialize call has returned false.
    m_ReadFailure = "Invalid serialized file. File: \"" + GetPathName() + "\". " + reason +
                    (detail.empty() ? std::string() : " " + detail) + place;
    ErrorString(m_ReadFailure);
}

bool SerializedFile::ReadHeaderAndMetadata()
{
    m_ReadFailure.clear();
    // The cacher may cut a length beyond its blocks, so its own length is the stream's.
    const uint64_t streamLength = m_Cacher->GetFileLength();
    // The offset is compared first because the subtraction is unsigned and would wrap to a huge
    // length if the offset lay beyond the stream.
    if (m_BaseOffset > streamLength || streamLength - m_BaseOffset < kSerializedFileHeaderSize)
    {
        ReportInvalidFile("The stream is too short for a header.", std::min<uint64_t>(m_BaseOffset, streamLength));
        return false;
    }
    uint8_t header[kSerializedFileHeaderSize];
    ReadFileCache(*m_Cacher, header, m_BaseOffset, kSerializedFileHeaderSize);
    const uint32_t metadataSize = FromBigEndian(header);
    const uint32_t fileSize = FromBigEndian(header + 4);
    const uint32_t formatVersion = FromBigEndian(header + 8);

    // A metadata block needs at least its byte-order byte and cannot overlap the header; versions
    // below the oldest one read are refused like the ones above the newest.
    if (metadataSize == 0xFFFFFFFFu || metadataSize == 0 ||
        static_cast<uint64_t>(m_BaseOffset) + fileSize != streamLength || metadataSize > fileSize || fileSize - metadataSize < kSerializedFileHeaderSize ||
        formatVersion < kMinimumSerializedFileVersion || formatVersion > kCurrentSerializedFileVersion)
    {
        // A file cut short (or with bytes added) no longer ends where its header says.
        std::string detail;
        if (static_cast<uint64_t>(m_BaseOffset) + fileSize != streamLength)
            detail = "Its header gives " + std::to_string(fileSize) + " bytes, the file holds " +
                     std::to_string(streamLength - m_BaseOffset) + ".";
        ReportInvalidFile("The header is invalid.", m_BaseOffset, detail);
        return false;
    }
    m_FormatVersion = formatVersion;

    // The metadata is the last block of the file: a file size of 1000 and a metadata size of 200
    // put it at 800. The checks above guarantee that the subtraction cannot wrap and that the
    // block holds at least the one byte ReadMetadata looks at first.
    const uint32_t metadataOffset = fileSize - metadataSize;
    std::vector<uint8_t> metadata(metadataSize);
    ReadFileCache(*m_Cacher, metadata.data(), m_BaseOffset + metadataOffset, metadataSize);
    return ReadMetadata(metadata, metadataOffset);
}

// Takes the items in their fixed order: byte order, engine version, target platform, types,
// objects, externals, trailing text. The format version decides which of them are present, so a
// wrong condition on one item would shift the reading of everything after it.
bool SerializedFile::ReadMetadata(const std::vector<uint8_t>& metadata, uint32_t metadataOffset)
{
    const uint64_t metadataStart = static_cast<uint64_t>(m_BaseOffset) + metadataOffset;
    const uint8_t byteOrder = metadata[0];
    if (byteOrder > 1)
    {
        ReportInvalidFile("The byte order is neither 0 nor 1.", metadataStart);
        return false;
    }
    m_Swapped = byteOrder == 1;
    const bool swapMetadata = m_Swapped; // the engine runs little-endian
    MetadataReader reader(metadata, swapMetadata);
    reader.Cursor() += 1;

    if (m_FormatVersion >= 7)
        reader.ReadString(m_EngineVersion);
    else
        m_EngineVersion.clear();

    if (m_FormatVersion >= 8)
    {
        reader.Read(m_TargetPlatform);
        // A failed read leaves 0 in the platform, so Failed() is asked first; a block that ends
        // here is then reported as cut short and not as built for another platform.
        if (!reader.Failed() && !IsSupportedTargetPlatform(m_TargetPlatform))
        {
            m_ReadFailure = "The file can not be loaded because it was created for another build target that is "
                            "not compatible with this platform.\nPlease make sure to build asset bundles using the "
                            "build target platform that it is used by. File: \"" +
                            GetPathName() + "\".";
            ErrorString(m_ReadFailure);
            return false;
        }
    }

    // Each type takes at least its ID and a root node's fixed fields.
    int32_t typeCount = 0;
    if (reader.ReadCount(typeCount, 4))
    {
        for (int32_t i = 0; i < typeCount && !reader.Failed(); ++i)
        {
            int32_t typeID = 0;
            if (!reader.Read(typeID))
                break;
            std::unique_ptr<TypeTree> tree(new TypeTree());
            TypeTreeSource source;
            source.path = GetPathName();
            // An absolute position in the stream, like the offsets given to ReportInvalidFile, so
            // that all reports count bytes from the same origin.
            source.offset = metadataStart + static_cast<uint64_t>(reader.Cursor() - metadata.data());
            if (!ReadTypeTree(*tree, reader.Cursor(), reader.End(), static_cast<int>(m_FormatVersion), swapMetadata,
                              &source))
            {
                // ReadTypeTree reported the invalid header.
                m_ReadFailure = source.failure;
                return false;
            }
            // A type ID that is listed twice keeps the tree read last.
            SetStoredTree(GetOrCreateType(typeID), std::move(tree));
        }
    }

    int32_t longIDs = 0;
    if (m_FormatVersion >= 7)
        reader.Read(longIDs);
    const size_t localIDSize = longIDs != 0 ? 8 : 4;
    int32_t objectCount = 0;
    // Each row takes its local ID and 16 bytes for the fields after it, so 20 or 24 bytes in all.
    if (reader.ReadCount(objectCount, localIDSize + 16))
    {
        m_Objects.clear();
        m_Objects.reserve(static_cast<size_t>(objectCount));
        for (int32_t i = 0; i < objectCount; ++i)
        {
            SerializedObjectInfo info;
            if (localIDSize == 8)
            {
                // Only the low-order word names the object.
                uint64_t wide = 0;
                reader.Read(wide);
                // The value is already in native byte order here, so the cast keeps the low half:
                // 0x0000000100000005 becomes 5.
                info.localID = static_cast<int32_t>(static_cast<uint32_t>(wide));
            }
            else
            {
                reader.Read(info.localID);
            }
            reader.Read(info.byteStart);
            reader.Read(info.byteSize);
            reader.Read(info.typeID);
            reader.Read(info.classID);
            // Checking the last field is enough, because a failure in an earlier one makes this
            // read fail too. The incomplete row is not added.
            if (!reader.Read(info.isDestroyed))
                break;
            // Added in 64 bits so that two large values cannot wrap to a small end. Object data
            // must end where the metadata begins or before it: with the metadata at 800, a start
            // of 700 and a size of 100 pass, while a size of 101 is refused.
            const int64_t end = static_cast<int64_t>(info.byteStart) + info.byteSize;
            if (info.byteStart < 0 || info.byteSize < 0 || end > std::numeric_limits<int32_t>::max() ||
                end > static_cast<int64_t>(metadataOffset))
            {
                ReportInvalidFile("An object lies outside the file's data.",
                                  metadataStart + static_cast<uint64_t>(reader.Cursor() - metadata.data()));
                return false;
            }
            m_Objects.push_back(info);
        }
    }
    // Lookups are binary searches; a table out of order is put in order rather than left to miss.
    if (!std::is_sorted(m_Objects.begin(), m_Objects.end(), LessByLocalID))
        std::stable_sort(m_Objects.begin(), m_Objects.end(), LessByLocalID);

    // Checked before the engine version is judged, so a block that ends early is reported as such
    // and not as a version mismatch.
    if (reader.Failed())
    {
        ReportInvalidFile("The metadata ends before the items it declares.",
                          metadataStart + static_cast<uint64_t>(reader.Cursor() - metadata.data()));
        return false;
    }

    // Without type trees ReadObject has no stored layout to convert from and reads with the
    // current one, so the engine version must match exactly. Below format 7 the version is empty
    // and cannot match; files opened with kBuiltinResourcesFile are exempt.
    if (!m_Objects.empty() && m_Types.empty() && (m_Options & kBuiltinResourcesFile) == 0 &&
        m_EngineVersion != kSerializedFileEngineVersion)
    {
        m_ReadFailure = std::string("Invalid serialized file version. File: \"") + GetPathName() +
                        "\". Expected version: " + kSerializedFileEngineVersion + ". Actual version: " + m_EngineVersion +
                        ".";
        ErrorString(m_ReadFailure);
        return false;
    }

    // Each external takes at least its path name's terminator (and its GUID and type from 5 on).
    int32_t externalCount = 0;
    // From format 5 on, the GUID and type take 20 bytes and the terminator 1. Format 6 adds a
    // second string, which leaves 21 a valid lower bound, and that is all the count check needs.
    if (reader.ReadCount(externalCount, m_FormatVersion >= 5 ? 21 : 1))
    {
        m_Externals.clear();
        m_Externals.resize(static_cast<size_t>(externalCount));
        for (FileIdentifier& external : m_Externals)
        {
            if (m_FormatVersion >= 6)
                reader.ReadString(external.assetPath);
            if (m_FormatVersion >= 5)
            {
                for (uint32_t& word : external.guid.data)
                    reader.Read(word);
                reader.Read(external.type);
            }
            // The entries after a failed one stay default-constructed; the Failed() check below
            // then rejects the whole file.
            if (!reader.ReadString(external.pathName))
                break;
        }
    }
    if (m_FormatVersion >= 5)
        reader.ReadString(m_TrailingText);

    if (reader.Failed())
    {
        ReportInvalidFile("The metadata ends before the items it declares.",
                          metadataStart + static_cast<uint64_t>(reader.Cursor() - metadata.data()));
        return false;
    }
    return true;
}

SerializedFile::Type& SerializedFile::GetOrCreateType(int32_t typeID)
{
    // Remembers the last type, since neighbouring requests often share one. The pointer stays
    // valid when other types are added because std::map does not move its elements. An ID that has
    // no entry yet gets one without trees.
    if (m_LastType == nullptr || m_LastTypeID != typeID)
    {
        m_LastType = &m_Types[typeID];
        m_LastTypeID = typeID;
    }
    return *m_LastType;
}

void SerializedFile::SetStoredTree(Type& type, std::unique_ptr<TypeTree> tree)
{
    type.storedTree = std::move(tree);
    // Both setters recompute the flag, so the trees may arrive in either order, and a missing tree
    // counts as unequal. Assigning a tree without them would leave ReadObject choosing its
    // transfer by an outdated flag.
    type.equal = type.storedTree != nullptr && type.currentTree != nullptr &&
                 TypeTreesEqual(*type.storedTree, *type.currentTree);
}

void SerializedFile::SetCurrentTree(Type& type, std::unique_ptr<TypeTree> tree)
{
    type.currentTree = std::move(tree);
    type.equal = type.storedTree != nullptr && type.currentTree != nullptr &&
                 TypeTreesEqual(*type.storedTree, *type.currentTree);
}

const SerializedObjectInfo* SerializedFile::FindObjectInfo(int32_t localID) const
{
    // The hinted row or the next one, when it is the first row of localID (as the search below
    // would find it: a damaged table may list a local ID twice).
    const size_t rowCount = m_Objects.size();
    // Reading objects in table order finds each one at the hint or one row further, without a
    // search. The value is only a starting guess and the row is verified below, so relaxed
    // ordering suffices and an outdated hint costs no more than the search.
    const size_t hint = m_LastFoundRow.load(std::memory_order_relaxed);
    for (size_t row = hint; row < rowCount && row <= hint + 1; ++row)
    {
        if (m_Objects[row].localID == localID && (row == 0 || m_Objects[row - 1].localID < localID))
        {
            m_LastFoundRow.store(row, std::memory_order_relaxed);
            return &m_Objects[row];
        }
    }
    SerializedObjectInfo key{};
    key.localID = localID;
    // ReadMetadata sorts stably, so among rows that share a local ID the one the file lists first
    // is found.
    std::vector<SerializedObjectInfo>::const_iterator found =
        std::lower_bound(m_Objects.begin(), m_Objects.end(), key, LessByLocalID);
    if (found == m_Objects.end() || found->localID != localID)
        return nullptr;
    m_LastFoundRow.store(static_cast<size_t>(found - m_Objects.begin()), std::memory_order_relaxed);
    return &*found;
}

bool SerializedFile::IsAvailable(int32_t localID) const
{
    const SerializedObjectInfo* info = FindObjectInfo(localID);
    return info != nullptr && info->isDestroyed == 0;
}

int SerializedFile::GetClassID(int32_t localID) const
{
    const SerializedObjectInfo* info = FindObjectInfo(localID);
    // A destroyed object still reports its class here, unlike in IsAvailable; -1 means that the
    // table has no such row.
    return info != nullptr ? info->classID : -1;
}

void SerializedFile::GetAllObjectIDs(std::vector<int32_t>& localIDs) const
{
    for (const SerializedObjectInfo& info : m_Objects)
    {
        if (info.isDestroyed != 0)
            continue;
        // Leaves out objects that could not be created anyway: classes that are unknown, have no
        // factory or are abstract. The remaining IDs are appended in ascending order, and what the
        // vector already held is kept.
        const ClassRTTI* rtti = LookupClassRTTI(info.classID);
        if (rtti == nullptr || rtti->factory == nullptr || rtti->isAbstract)
            continue;
        localIDs.push_back(info.localID);
    }
}

bool SerializedFile::MarkObjectDestroyed(int32_t localID)
{
    SerializedObjectInfo* info = const_cast<SerializedObjectInfo*>(FindObjectInfo(localID));
    if (info == nullptr)
        return false;
    // The row is only flagged, not removed, so the table stays sorted and the row hint stays
    // correct. IsAvailable and ReadObject treat the object as absent from now on.
    info->isDestroyed = 1;
    return true;
}

const TypeTree* SerializedFile::GetStoredTypeTree(int32_t typeID) const
{
    // Uses find rather than GetOrCreateType, so asking about an unknown type adds no entry; the
    // result is null for it.
    std::map<int32_t, Type>::const_iterator found = m_Types.find(typeID);
    return found != m_Types.end() ? found->second.storedTree.get() : nullptr;
}

void SerializedFile::ReadObject(int32_t localID, int32_t instanceID, ObjectCreationMode mode, bool isPersistent,
                                const TypeTree** storedTypeTree, bool* convertedRead, Object*& object)
{
    // The outputs are reset before anything can return, so a caller never sees values left from an
    // earlier read. An object passed in is read into as it is; a null one is created here and
    // stays null if creation fails.
    if (storedTypeTree != nullptr)
        *storedTypeTree = nullptr;
    if (convertedRead != nullptr)
        *convertedRead = false;
    if (m_Cacher == nullptr)
        return;
    const SerializedObjectInfo* found = FindObjectInfo(localID);
    if (found == nullptr || found->isDestroyed != 0)
        return;
    const SerializedObjectInfo info = *found;

    if (object == nullptr)
    {
        // The pool's allocator is used only when a pool is open on the calling thread; otherwise a
        // null allocator is passed.
        ObjectAllocator* allocator = FileObjectPool::IsOpenOnThisThread() ? &FileObjectPool::GetAllocator() : nullptr;
        object = CreateObjectOfClass(info.classID, instanceID, allocator, mode);
        if (object == nullptr)
        {
            ErrorString("Could not produce class with ID " + std::to_string(info.classID));
            return;
        }
    }

    const bool hasTypes = !m_Types.empty();
    const bool perInstanceTypeTree = object->HasPerInstanceTypeTree();
    Type* type = nullptr;
    if (hasTypes)
    {
        type = &GetOrCreateType(info.typeID);
        // The current tree is generated from a live object, so it is built at the first read of a
        // type and reused for later ones. Where the layout belongs to the instance no shared tree
        // is made; while the type has none, equal stays false and the converting read below is
        // chosen.
        if (type->currentTree == nullptr && !perInstanceTypeTree)
        {
            std::unique_ptr<TypeTree> current(new TypeTree());
            GenerateTypeTree(*object, *current, m_Options | kBuildTypeTreeForComparison);
            SetCurrentTree(*type, std::move(current));
        }
    }

    uint32_t readOptions = m_Options | kReferencesInFileForm;
    if (m_Swapped)
        readOptions |= kSwapEndianess;
    if (mode == kCreateObjectFromNonMainThread)
        readOptions |= kReadOnLoadingThread;

    // Set before the transfer, so code that runs during the read already sees the final state.
    object->SetIsPersistent(isPersistent);

    // With a base offset of 4096 and a byteStart of 128 the data begins at 4224 in the stream.
    const size_t start = m_BaseOffset + static_cast<size_t>(info.byteStart);
    const size_t size = static_cast<size_t>(info.byteSize);
    if (!hasTypes || type->equal)
    {
        size_t position = 0;
        if (!m_Swapped)
        {
            BinaryReadTransfer transfer(readOptions);
            transfer.GetCache().Init(*m_Cacher, start, size, m_BaseOffset, &m_HeldBlock);
            transfer.GetCache().SetResourceImages(&m_ResourceImages);
            transfer.GetCache().SetObjectBeingRead(instanceID, ClassNameOfObject, object);
            object->TransferBinaryRead(transfer);
            position = transfer.GetCache().End();
        }
        else
        {
            SwappedBinaryReadTransfer transfer(readOptions);
            transfer.GetCache().Init(*m_Cacher, start, size, m_BaseOffset, &m_HeldBlock);
            transfer.GetCache().SetObjectBeingRead(instanceID, ClassNameOfObject, object);
            object->TransferSwappedBinaryRead(transfer);
            position = transfer.GetCache().End();
        }
        // The layouts match, so the read must end exactly at the object's last byte: from 4224
        // with a size of 100, at 4324. A difference is reported, but the object is kept.
        if (position - start != size)
            ErrorStringObject("position - byteStart != info.byteSize" + DescribeObjectData(info, start),
                              object->GetInstanceID());
    }
    else if (type->storedTree != nullptr)
    {
        SafeBinaryRead transfer(*type->storedTree, start, size, readOptions);
        transfer.Init(*m_Cacher, m_BaseOffset, &m_HeldBlock);
        transfer.GetCache().SetObjectBeingRead(instanceID, ClassNameOfObject, object);
        // Members that the stored layout lacks get no value from the file, so the defaults have to
        // be in place before the transfer.
        object->ResetToDefaults();
        object->TransferSafeBinaryRead(transfer);
        const size_t position = transfer.GetCache().End();
        // Stopping short is accepted here, since the stored layout may hold data that the current
        // class no longer reads; only running past the end is reported.
        if (position > start + size)
            ErrorStringObject("position - byteStart > info.byteSize" + DescribeObjectData(info, start),
                              object->GetInstanceID());
        if (convertedRead != nullptr)
            *convertedRead = !perInstanceTypeTree;
    }

    if (storedTypeTree != nullptr && type != nullptr)
        *storedTypeTree = type->storedTree.get();

    if ((m_Options & kBuiltinResourcesFile) != 0)
        object->SetHideFlags(object->GetHideFlags() | 0xF);
}
