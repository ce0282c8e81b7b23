/*
 * Turns instance IDs into objects read from serialized files, and object references into IDs and
 * back. The remapper gives an ID's file index and local ID, GetStream opens that file on first
 * use, and the read runs with the file on top of m_ActiveFiles, against which its references are
 * translated. Main-thread reads are repaired and woken before the outermost call returns;
 * loading-thread reads wait in m_ThreadLoaded until the main thread integrates them. The
 * re-entrant m_MainLock guards the tables and the stack, while m_MemoryStreamLock covers only the
 * names of memory and external streams.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Serialize/FileObjectPool.h"
#include "Runtime/Serialize/PostLoadAwakeQueue.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/ThreadLoadedObjectList.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

#include <algorithm>

const char* const kDefaultResourcesPath = "library/quarn default resources";

namespace
{
const size_t kFileCacheBlockSize = 16384;

// The manager constructed last, not owned here. While it is null the hooks below answer null or
// false, or do nothing.
PersistentManager* s_Manager = nullptr;

// The object model's loader, forwarded to the manager.
Object* ReadObjectHook(int32_t instanceID)
{
    return s_Manager != nullptr ? s_Manager->ReadObject(instanceID) : nullptr;
}

Object* ReadObjectThreadedHook(int32_t instanceID)
{
    return s_Manager != nullptr ? s_Manager->ReadObjectThreaded(instanceID) : nullptr;
}

bool IsObjectAvailableHook(int32_t instanceID)
{
    return s_Manager != nullptr && s_Manager->IsObjectAvailable(instanceID);
}

void ForgetObjectHook(int32_t instanceID, ForgetObjectMode mode)
{
    if (s_Manager != nullptr)
        s_Manager->ForgetObject(instanceID, mode);
}

const PersistentManagerHooks kManagerHooks = {&ReadObjectHook, &ReadObjectThreadedHook, &IsObjectAvailableHook,
                                              &ForgetObjectHook};

// The transfer functions' view of the manager. The active-file stack is shared by the main thread
// and the loading thread, so a conversion takes the (re-entrant) main lock: inside a read it
// already holds it, and a transfer outside any read waits for a running batch instead of reading
// the loading thread's file.
class ManagerReferenceMapper : public PersistentReferenceMapper
{
public:
    explicit ManagerReferenceMapper(PersistentManager& manager) : m_Manager(manager) {}

    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) override
    {
        m_Manager.Lock();
        const int32_t instanceID = m_Manager.LocalFileIDToInstanceID(fileID, localID);
        m_Manager.Unlock();
        return instanceID;
    }

    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) override
    {
        m_Manager.Lock();
        m_Manager.InstanceIDToLocalFileID(instanceID, fileID, localID);
        m_Manager.Unlock();
    }

    // No lock is taken here because the manager's method takes it itself.
    bool IsInstanceIDInFile(int32_t instanceID) override { return m_Manager.IsInstanceIDInFile(instanceID); }

private:
    PersistentManager& m_Manager;
};

// A class that is unknown, abstract or without a factory cannot be made into an object, so
// IsObjectAvailable answers false for it even when the file lists the object.
bool IsCreatableClass(int32_t classID)
{
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    return rtti != nullptr && !rtti->isAbstract && rtti->factory != nullptr;
}

// Both the search and the insertion of path remaps depend on this order; searching with another
// comparison would miss entries.
bool PathLess(const std::pair<std::string, std::string>& entry, const std::string& path)
{
    return CompareCaseInsensitive(entry.first.c_str(), path.c_str()) < 0;
}
} // namespace

// What one file index owns. CloseStream empties the file and its images but leaves the entry in
// place, so the indices of other files do not shift.
struct PersistentManager::StreamEntry
{
    // Borrowed by the file, so declared before it: the file goes first.
    std::unique_ptr<ResourceImage> resourceImages[kResourceImageSlotCount];
    // Null until GetStream or AdoptStream sets it, and again after CloseStream.
    std::unique_ptr<SerializedFile> file;
    // Why the last attempt to open the file failed; empty once it opened.
    std::string readFailure;
};

// Names that differ only in case are equivalent under this order, so a container using it holds
// them as one key.
bool PersistentManager::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return CompareCaseInsensitive(a.c_str(), b.c_str()) < 0;
}

// ---- Construction ----

PersistentManager::PersistentManager(int cacheBlockCount)
    : m_Remapper(new Remapper())
    , m_CacheBlockCount(cacheBlockCount)
    , m_LoadingDepth(0)
    , m_RepairingReads(false)
    , m_ThreadLoaded(new ThreadLoadedObjectList())
    , m_ReferenceMapper(new ManagerReferenceMapper(*this))
{
    // Set before the hooks are installed, since they reach the manager through this pointer. A
    // second manager takes over from the first in the same way.
    s_Manager = this;
    RegisterStandardTransferConversions();
    SetPersistentManagerHooks(&kManagerHooks);
    SetPersistentReferenceMapper(m_ReferenceMapper.get());
}

PersistentManager::~PersistentManager()
{
    // A manager that a newer one has replaced leaves the hooks and the mapper alone, as they now
    // serve the newer one.
    if (s_Manager == this)
    {
        SetPersistentManagerHooks(nullptr);
        SetPersistentReferenceMapper(nullptr);
    }
    {
        Mutex::AutoLock lock(m_MainLock);
        // Holding the main lock here means that a read running on the loading thread has finished
        // before its file is destroyed.
        m_Streams.clear();
        m_Remapper.reset();
        if (s_Manager == this)
            s_Manager = nullptr;
    }
    // Objects read on the loading thread and never integrated belong to nobody else.
    m_ThreadLoaded.reset();
}

PersistentManager* GetPersistentManager()
{
    return s_Manager;
}

int32_t GetPersistentInstanceIDForLocalID(const std::string& path, int32_t localID)
{
    return s_Manager != nullptr ? s_Manager->GetInstanceIDForLocalID(path, localID) : 0;
}

// The three vectors grow together, so one file index addresses a file and both of its translation
// tables. Growth may move the tables, so a reference to one must not be kept across a call that
// can add a path.
void PersistentManager::AddStreamEntry()
{
    Mutex::AutoLock lock(m_MainLock);
    m_Streams.emplace_back();
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

// ---- Instance IDs ----

int32_t PersistentManager::ObjectKeyToInstanceID(const SerializedObjectKey& key)
{
    return m_Remapper->ObjectKeyToInstanceID(key);
}

bool PersistentManager::InstanceIDToObjectKey(int32_t instanceID, SerializedObjectKey& key)
{
    return m_Remapper->InstanceIDToObjectKey(instanceID, key);
}

// Does not open the file: the path gets an index if it had none, and the remapper supplies the ID
// for that file and local ID. A nonzero answer therefore does not show that the object exists.
int32_t PersistentManager::GetInstanceIDForLocalID(const std::string& path, int32_t localID)
{
    // Local ID 0 never names an object.
    if (localID == 0)
        return 0;
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    return fileIndex != -1 ? ObjectKeyToInstanceID({fileIndex, localID}) : 0;
}

// Translates a reference as the file on top of the active stack stores it: file ID 0 is that file
// itself, n its n-th external. If the active file's second external has index 12, the reference
// (2, 40) becomes the ID of object 40 in file 12. A file ID without an entry, such as an external
// that PostLoadStream refused, gives 0, the null reference. No lock is taken here, so the caller
// must hold the main lock.
int32_t PersistentManager::LocalFileIDToInstanceID(int32_t fileID, int32_t localID)
{
    if (localID == 0 || m_ActiveFiles.empty())
        return 0;
    const int activeFile = m_ActiveFiles.back();
    int32_t fileIndex = activeFile;
    if (fileID != 0 && !m_LocalToGlobal[activeFile].Find(fileID, fileIndex))
        return 0;
    return ObjectKeyToInstanceID({fileIndex, localID});
}

// The reverse translation, relative to the active file. Both outputs stay 0, the null reference,
// when no file is active, the ID has no place in a file, or a new external is needed but the
// active file is not open. Like its counterpart it relies on the caller's lock.
void PersistentManager::InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID)
{
    fileID = 0;
    localID = 0;
    SerializedObjectKey key;
    if (instanceID == 0 || m_ActiveFiles.empty() || !InstanceIDToObjectKey(instanceID, key))
        return;
    const int activeFile = m_ActiveFiles.back();
    int32_t knownFileID;
    if (m_GlobalToLocal[activeFile].Find(key.serializedFileIndex, knownFileID))
    {
        fileID = knownFileID;
        localID = key.localID;
        return;
    }
    SerializedFile* file = m_Streams[activeFile].file.get();
    if (file == nullptr)
        return;
    file->AddExternalRef(GetIdentifierForFileIndex(key.serializedFileIndex));
    // File IDs of externals count from 1, so the size after the append is the new entry's ID: with
    // two externals before, the new one is 3.
    const int32_t newFileID = static_cast<int32_t>(file->GetExternalRefs().size());
    // Recording both directions lets the next reference into the same file reuse this entry
    // instead of appending another.
    m_GlobalToLocal[activeFile].FindOrInsert(key.serializedFileIndex) = newFileID;
    m_LocalToGlobal[activeFile].FindOrInsert(newFileID) = key.serializedFileIndex;
    fileID = newFileID;
    localID = key.localID;
}

std::string PersistentManager::GetPathNameOfInstanceID(int32_t instanceID)
{
    Mutex::AutoLock lock(m_MainLock);
    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
        return std::string();
    return GetPathForFileIndex(key.serializedFileIndex);
}

// Asks only whether the remapper knows the ID; the file is not opened. IsObjectAvailable is the
// test for whether the object can be read.
bool PersistentManager::IsInstanceIDInFile(int32_t instanceID)
{
    Mutex::AutoLock lock(m_MainLock);
    SerializedObjectKey key;
    return instanceID != 0 && InstanceIDToObjectKey(instanceID, key);
}

void PersistentManager::ReserveInstanceIDs()
{
    {
        Mutex::AutoLock lock(m_MainLock);
        m_Remapper->RaiseLastPersistentID(Remapper::kReservedInstanceIDs);
    }
    // Called after the inner block has released the main lock, so that lock is not held while the
    // object model's counter changes.
    LowerRunTimeInstanceIDCounter();
}

// ---- Files ----

bool PersistentManager::IsStreamLoaded(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    // With create false, merely asking about a path does not give it an index.
    const int fileIndex = GetFileIndexForPath(path, false);
    return fileIndex != -1 && m_Streams[fileIndex].file != nullptr;
}

// Takes only the memory-stream lock, so the answer does not have to wait for a read that holds the
// main lock.
bool PersistentManager::IsMemoryOrExternalStream(const std::string& path)
{
    Mutex::AutoLock lock(m_MemoryStreamLock);
    return m_MemoryStreams.count(path) == 1;
}

// Opens the file if it is not open yet. The manager keeps ownership: the pointer dangles once
// UnloadStream or UnloadUnusedStreams closes the file.
SerializedFile* PersistentManager::GetSerializedFile(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    return GetStream(GetFileIndexForPath(path, true));
}

// GetStream records a reason only when InitializeRead fails, so a file that was not found adds
// none. A path that has no index gives an empty string.
std::string PersistentManager::GetFileReadFailure(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, false);
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return std::string();
    return m_Streams[fileIndex].readFailure;
}

// Answers -1 both when the file cannot be opened and when it does not list the object.
int PersistentManager::GetClassIDOfLocalID(const std::string& path, int32_t localID)
{
    Mutex::AutoLock lock(m_MainLock);
    SerializedFile* file = GetStream(GetFileIndexForPath(path, true));
    if (file == nullptr || !file->IsAvailable(localID))
        return -1;
    return file->GetClassID(localID);
}

// An object held by m_ThreadLoaded counts at once, without a look at its file. For any other ID
// the file may be opened, but the object is not read.
bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    Mutex::AutoLock lock(m_MainLock);
    if (m_ThreadLoaded->Contains(instanceID))
        return true;
    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
        return false;
    SerializedFile* file = GetStream(key.serializedFileIndex);
    return file != nullptr && file->IsAvailable(key.localID) && IsCreatableClass(file->GetClassID(key.localID));
}

void PersistentManager::CollectLoadedInstanceIDsOfFile(const std::string& path, std::set<int32_t>& instanceIDs)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    std::vector<int32_t> mapped;
    m_Remapper->CollectInstanceIDsOfFile(fileIndex, mapped);
    for (int32_t instanceID : mapped)
    {
        // The remapper may know IDs that were only referred to, so those without a live object are
        // left out. The results are added to whatever the set already holds.
        if (InstanceIDToObjectLocked(instanceID) != nullptr)
            instanceIDs.insert(instanceID);
    }
}

// Opens a file on first use and keeps it open. Null means a bad index, an empty path, a missing
// file or one that failed to initialise; none of these is final, so the next call tries again.
// Callers hold the main lock.
SerializedFile* PersistentManager::GetStream(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return nullptr;
    if (m_Streams[fileIndex].file != nullptr)
        return m_Streams[fileIndex].file.get();

    const std::string path = GetPathForFileIndex(fileIndex);
    if (path.empty())
        return nullptr;
    const std::string resolved = GetRemappedPath(path);
    if (!FileExists(resolved))
        return nullptr;
    // The comparison uses the path as registered, not the redirected one, so the default resources
    // keep their special option even when a remap points them at another file.
    const uint32_t options =
        CompareCaseInsensitive(path.c_str(), kDefaultResourcesPath) == 0 ? kBuiltinResourcesFile : kNoTransferOptions;

    // Declared before the file because the file borrows the images: if initialisation fails,
    // locals are destroyed in reverse order and the file goes first.
    std::unique_ptr<ResourceImage> images[kResourceImageSlotCount];
    ResourceImageGroup group;
    for (int slot = 0; slot < kResourceImageSlotCount; ++slot)
    {
        // An image lies beside its file, under the same path with the slot's name as extension.
        // Images are optional, and a missing one does not stop the file from opening.
        const std::string imagePath =
            AddPathExtension(resolved, GetResourceImageSlotName(static_cast<ResourceImageSlot>(slot)));
        if (!FileExists(imagePath))
            continue;
        images[slot].reset(new ResourceImage(imagePath, slot == kStreamingResourceImage));
        group.images[slot] = images[slot].get();
    }

    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->InitializeRead(resolved, group, kFileCacheBlockSize, static_cast<size_t>(m_CacheBlockCount), options))
    {
        m_Streams[fileIndex].readFailure = file->GetReadFailure();
        return nullptr;
    }
    StreamEntry& entry = m_Streams[fileIndex];
    entry.readFailure.clear();
    // Moving a unique_ptr does not move the image it points to, so the addresses handed to the
    // file through group stay valid.
    for (int slot = 0; slot < kResourceImageSlotCount; ++slot)
        entry.resourceImages[slot] = std::move(images[slot]);
    entry.file = std::move(file);
    // PostLoadStream may add paths and so grow m_Streams, so the pointer is taken first and entry
    // is not used afterwards.
    SerializedFile* opened = entry.file.get();
    PostLoadStream(fileIndex);
    return opened;
}

// Fills both translation tables of a file that has just been opened. Accepted externals get a file
// index here but are not opened until something needs them. For a file at index 5 whose externals
// get indices 8 and 9, local IDs 0, 1 and 2 lead to 5, 8 and 9, and the other table leads back.
void PersistentManager::PostLoadStream(int fileIndex)
{
    // The file and its external list stay put while the path table grows; the table vectors do
    // not, so they are indexed afresh after every new path.
    const SerializedFile& file = *m_Streams[fileIndex].file;
    const std::vector<FileIdentifier>& externals = file.GetExternalRefs();
    for (size_t i = 0; i < externals.size(); ++i)
    {
        const std::string& pathName = externals[i].pathName;
        // An empty path names no file; it would never open.
        if (pathName.empty())
            continue;
        // The file's own list is outside input: a downloaded file must not reach files outside the
        // data folder (or its own stream) through it. Its references into such a path read as null.
        if (!IsSafeExternalPathName(pathName))
        {
            ErrorString(FormatString("The serialized file \"%s\" refers to \"%s\", which is not a path inside the "
                                     "data folder; references into it are ignored.",
                                     GetPathForFileIndex(fileIndex).c_str(), pathName.c_str()));
            continue;
        }
        const int32_t globalIndex = GetFileIndexForIdentifier(externals[i], true);
        // The ID comes from the position in the list, not from a count of accepted entries. If the
        // first of three externals is skipped, the others are still 2 and 3, as the file's stored
        // references expect.
        const int32_t fileID = static_cast<int32_t>(i + 1);
        // If two externals resolve to the same index, the later file ID replaces the earlier one
        // in this direction, while both still lead to that index in the other.
        m_GlobalToLocal[fileIndex].FindOrInsert(globalIndex) = fileID;
        m_LocalToGlobal[fileIndex].FindOrInsert(fileID) = globalIndex;
    }
    // Written after the externals, so the file's own index maps to 0 even if its list names the
    // file itself.
    m_GlobalToLocal[fileIndex].FindOrInsert(fileIndex) = 0;
    m_LocalToGlobal[fileIndex].FindOrInsert(0) = fileIndex;
}

// Closes the file before the images it borrows. The tables are cleared because PostLoadStream
// fills them again on the next opening; the path's index and the remapper's IDs stay, so existing
// instance IDs keep their meaning.
void PersistentManager::CloseStream(int fileIndex)
{
    StreamEntry& entry = m_Streams[fileIndex];
    entry.file.reset();
    for (std::unique_ptr<ResourceImage>& image : entry.resourceImages)
        image.reset();
    m_GlobalToLocal[fileIndex].Clear();
    m_LocalToGlobal[fileIndex].Clear();
}

bool PersistentManager::CanLoadStreamUnder(const std::string& path, int fileIndex)
{
    // Replacing an open file would either leak it or pull it from under whoever reads it; the
    // callers check IsStreamLoaded first, so this is refused rather than repaired.
    if (m_Streams[fileIndex].file != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        return false;
    }
    // Downloaded files are registered under the names their stream gives them; such a name must
    // not let the download stand in for one of the game's own files (a level, the managers).
    // The path table ignores case, so "LEVEL1" is the level whatever the data folder's file system says.
    if (FileExistsIgnoringCase(GetRemappedPath(path)))
    {
        ErrorString(FormatString("The stream \"%s\" was not loaded: a file of the data folder has that name.",
                                 path.c_str()));
        return false;
    }
    return true;
}

// The common end of both stream loaders: takes ownership of an initialised file, builds its tables
// and records its name for IsMemoryOrExternalStream. The caller holds the main lock; the
// memory-stream lock is taken inside it, the same order as in UnloadStream, and reversing it in
// one place could deadlock.
bool PersistentManager::AdoptStream(int fileIndex, const std::string& path, std::unique_ptr<SerializedFile> file)
{
    m_Streams[fileIndex].file = std::move(file);
    PostLoadStream(fileIndex);
    Mutex::AutoLock lock(m_MemoryStreamLock);
    m_MemoryStreams.insert(path);
    return true;
}

bool PersistentManager::LoadStreamFromMemory(const std::string& path, const std::vector<const uint8_t*>& memoryBlocks,
                                             size_t startOffset, size_t endOffset)
{
    // Tested before GetFileIndexForPath, so a refused name does not get an entry in the path
    // table.
    if (!IsSafeExternalPathName(path))
    {
        ErrorString(FormatString("The stream \"%s\" was not loaded: its name is not a relative path.", path.c_str()));
        return false;
    }
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    if (!CanLoadStreamUnder(path, fileIndex))
        return false;
    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->InitializeMemory(memoryBlocks, endOffset, startOffset, kReadFromSerializedFile))
        return false;
    return AdoptStream(fileIndex, path, std::move(file));
}

// Here path is the name by which other files refer to the stream, while filePath is where its
// bytes lie. Path remaps do not apply to filePath, and no resource images are looked for beside
// it.
bool PersistentManager::LoadExternalStream(const std::string& path, const std::string& filePath)
{
    if (!IsSafeExternalPathName(path))
    {
        ErrorString(FormatString("The stream \"%s\" was not loaded: its name is not a relative path.", path.c_str()));
        return false;
    }
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    if (!CanLoadStreamUnder(path, fileIndex))
        return false;
    if (!FileExists(filePath))
        return false;
    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->InitializeRead(MakeAbsolutePath(filePath), ResourceImageGroup(), kFileCacheBlockSize,
                              static_cast<size_t>(m_CacheBlockCount), kReadFromSerializedFile))
        return false;
    // Makes UnloadUnusedStreams keep the file. Once closed, it could not be found again by
    // GetStream, which knows only the registered name and not filePath.
    file->SetIsMemoryOrExternalStream(true);
    return AdoptStream(fileIndex, path, std::move(file));
}

// A path that is unknown or not open is ignored. Only the file is closed: objects already read
// from it and their IDs in the remapper are not touched.
void PersistentManager::UnloadStream(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, false);
    if (fileIndex == -1 || m_Streams[fileIndex].file == nullptr)
        return;
    CloseStream(fileIndex);
    Mutex::AutoLock memoryLock(m_MemoryStreamLock);
    m_MemoryStreams.erase(path);
}

// Closes every open file except memory and external streams, without asking whether objects from
// it are still alive. GetStream opens such a file again when it is next needed. The lock makes
// this wait for a loading batch to finish.
void PersistentManager::UnloadUnusedStreams()
{
    Mutex::AutoLock lock(m_MainLock);
    int unloaded = 0;
    int kept = 0;
    for (size_t fileIndex = 0; fileIndex < m_Streams.size(); ++fileIndex)
    {
        const SerializedFile* file = m_Streams[fileIndex].file.get();
        if (file == nullptr)
            continue;
        if (file->IsMemoryOrExternalStream())
        {
            ++kept;
            continue;
        }
        CloseStream(static_cast<int>(fileIndex));
        ++unloaded;
    }
    PrintToConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n",
                   unloaded, kept, 0);
}

// Lets references be translated against a file outside a read. The lock is released on return, but
// the file stays on the stack, so each successful call needs its PopActiveFile; after false
// nothing was pushed and nothing must be popped.
bool PersistentManager::PushActiveFile(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    if (GetStream(fileIndex) == nullptr)
        return false;
    m_ActiveFiles.push_back(fileIndex);
    return true;
}

void PersistentManager::PopActiveFile()
{
    Mutex::AutoLock lock(m_MainLock);
    if (!m_ActiveFiles.empty())
        m_ActiveFiles.pop_back();
}

// ---- Reading on the main thread ----

Object* PersistentManager::ReadObject(int32_t instanceID)
{
    Mutex::AutoLock lock(m_MainLock);
    bool waited = false;
    // Objects from the loading thread come first. When Activate sets waited, its answer is final
    // even if it is null, and the file is not read again.
    Object* activated = m_ThreadLoaded->Activate(instanceID, waited);
    if (waited)
        return activated;
    // Whoever asked looked in the map before taking the lock; reading again would make a twin.
    if (Object* loaded = InstanceIDToObjectLocked(instanceID))
        return loaded;

    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
        return nullptr;
    SerializedFile* file = GetStream(key.serializedFileIndex);
    if (file == nullptr)
        return nullptr;
    Object* object = nullptr;
    // References met during the read are translated against the top of the stack. A nested read
    // pushes its own file, so push and pop must stay paired for the outer read to go on with the
    // right one.
    m_ActiveFiles.push_back(key.serializedFileIndex);
    file->ReadObject(key.localID, instanceID, kCreateObjectDefault, true, nullptr, nullptr, object);
    m_ActiveFiles.pop_back();
    // False from RepairAndWakeRead means an outer call is in its repair pass: the object is
    // returned unwoken, and that outer call wakes it later.
    if (object == nullptr || !RepairAndWakeRead(instanceID))
        return object;
    // Waking runs the object's code, which may destroy it.
    return InstanceIDToObjectLocked(instanceID);
}

// Works in two passes so that no object wakes before those read along with it have been checked. A
// call arriving during the repair pass only adds its ID and returns false. If checking object 10
// loads object 12, then 12 joins the list, the loop reaches it next, and both wake together in the
// outermost call.
bool PersistentManager::RepairAndWakeRead(int32_t instanceID)
{
    m_ReadsToRepair.push_back(instanceID);
    if (m_RepairingReads)
        return false;
    // By index, each ID copied out first: a repair that loads an object appends to the list.
    m_RepairingReads = true;
    for (size_t i = 0; i < m_ReadsToRepair.size(); ++i)
    {
        const int32_t repaired = m_ReadsToRepair[i];
        // Looked up by ID rather than kept as a pointer, because an earlier object's check may
        // have destroyed this one.
        if (Object* object = InstanceIDToObjectLocked(repaired))
            object->CheckConsistency();
    }
    std::vector<int32_t> read;
    // The list is taken and the flag cleared before anything wakes; with the flag still set, a
    // read made by a waking object would only be queued.
    read.swap(m_ReadsToRepair);
    m_RepairingReads = false;

    // Reads made while these wake are repaired and woken on their own.
    PostLoadAwakeQueue queue;
    queue.Reserve(read.size());
    for (int32_t woken : read)
    {
        if (Object* object = InstanceIDToObjectLocked(woken))
            queue.Add(*object);
    }
    queue.AwakeAll(kAwakeLoadedOnMainThread);
    return true;
}

// Reads the stored state into an object that exists already, where ReadObject starts from null.
// The object is then repaired and woken like a fresh read.
bool PersistentManager::ReloadFromDisk(Object* object)
{
    if (object == nullptr)
        return false;
    Mutex::AutoLock lock(m_MainLock);
    const int32_t instanceID = object->GetInstanceID();
    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
    {
        ErrorString("Trying to reload asset from disk that is not stored on disk");
        return false;
    }
    SerializedFile* file = GetStream(key.serializedFileIndex);
    // A file that no longer lists the object would leave it untouched and still report success.
    if (file == nullptr || !file->IsAvailable(key.localID))
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    m_ActiveFiles.push_back(key.serializedFileIndex);
    file->ReadObject(key.localID, instanceID, kCreateObjectDefault, true, nullptr, nullptr, object);
    m_ActiveFiles.pop_back();
    // The result does not matter here: during another call's repair pass, the object is left for
    // that call to wake.
    RepairAndWakeRead(instanceID);
    return true;
}

// ---- Forgetting ----

void PersistentManager::MarkObjectDestroyedInFile(int32_t instanceID)
{
    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
        return;
    SerializedFile* file = GetStream(key.serializedFileIndex);
    if (file != nullptr)
        file->MarkObjectDestroyed(key.localID);
}

// Cuts the tie between an ID and its place in a file. A live object that is not persistent is left
// alone, but an ID without a live object still loses its mapping.
void PersistentManager::ForgetObject(int32_t instanceID, ForgetObjectMode mode)
{
    Object* object = InstanceIDToObjectLocked(instanceID);
    if (object != nullptr && !object->IsPersistent())
        return;
    Mutex::AutoLock lock(m_MainLock);
    // Must come before Remove, since marking the object in its file needs the mapping that Remove
    // deletes.
    if (mode == kForgetObjectDestroyed)
        MarkObjectDestroyedInFile(instanceID);
    m_Remapper->Remove(instanceID);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

// Drops the remapper's IDs for one file; the path keeps its index and an open file stays open. The
// callback reports a removed key that names another file. False means the path has no index.
bool PersistentManager::ForgetFile(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, false);
    if (fileIndex == -1)
        return false;
    m_Remapper->RemoveFile(fileIndex, [fileIndex](const SerializedObjectKey& key) {
        if (key.serializedFileIndex != fileIndex)
            ErrorString("i->first.serializedFileIndex != serializedFileIndex");
    });
    return true;
}

// ---- Path redirection ----

void PersistentManager::SetPathRemap(const std::string& from, const std::string& to)
{
    Mutex::AutoLock lock(m_MainLock);
    // The search yields either the entry for this path or the place where it belongs, so the same
    // position serves erasing and inserting and the vector stays sorted.
    const auto found = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), from, PathLess);
    const bool exists = found != m_PathRemaps.end() && CompareCaseInsensitive(found->first.c_str(), from.c_str()) == 0;
    if (to.empty())
    {
        if (exists)
            m_PathRemaps.erase(found);
        return;
    }
    // The first redirection of a path stands: another target takes effect only after a call with
    // an empty one has removed it.
    if (!exists)
        m_PathRemaps.insert(found, std::make_pair(from, to));
}

std::string PersistentManager::GetRemappedPath(const std::string& path)
{
    Mutex::AutoLock lock(m_MainLock);
    const auto found = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path, PathLess);
    if (found != m_PathRemaps.end() && CompareCaseInsensitive(found->first.c_str(), path.c_str()) == 0)
        return found->second;
    // Only a path without a redirection is made absolute; a redirection's target is returned
    // exactly as it was given.
    return MakeAbsolutePath(path);
}

// ---- Loading thread ----

Object* PersistentManager::ReadIntoThreadLoadedEntry(SerializedFile& file, int32_t localID, int32_t instanceID,
                                                     bool persistent)
{
    // The entry is added before the read begins, so the list knows of the ID while its object is
    // still being made.
    ThreadLoadedObject* entry = m_ThreadLoaded->AddEntry(instanceID);
    Object* object = nullptr;
    file.ReadObject(localID, instanceID, kCreateObjectFromNonMainThread, persistent, nullptr, nullptr, object);
    m_ThreadLoaded->SetObject(*entry, object);
    if (object != nullptr)
        object->AwakeOnLoadingThread();
    // Marked last, so the object has been through AwakeOnLoadingThread by the time its entry
    // counts as done. A failed read is marked too, with a null object, or its entry would stay
    // unfinished.
    m_ThreadLoaded->MarkDone(*entry);
    return object;
}

// Batches nest when a threaded read asks for another object. Only the outermost end closes the
// batch: at depth 2 the inner call leaves 1 and does nothing more.
void PersistentManager::EndLoadingBatch()
{
    if (--m_LoadingDepth == 0)
        m_ThreadLoaded->EndBatch();
}

Object* PersistentManager::ReadObjectThreaded(int32_t instanceID)
{
    Mutex::AutoLock lock(m_MainLock);
    if (Object* waiting = m_ThreadLoaded->FindObject(instanceID))
        return waiting;
    // The main thread may have read it between the caller's look into the map and this lock.
    if (Object* loaded = InstanceIDToObjectLocked(instanceID))
        return loaded;
    SerializedObjectKey key;
    if (!InstanceIDToObjectKey(instanceID, key))
        return nullptr;
    SerializedFile* file = GetStream(key.serializedFileIndex);
    if (file == nullptr)
        return nullptr;
    // An object of the level being loaded can be reached early through a reference. It must then
    // be read as not persistent, just as LoadFileCompletelyThreaded reads the level's other
    // objects.
    const bool persistent = !m_Remapper->IsInPreallocatedRange(instanceID);
    BeginLoadingBatch();
    m_ActiveFiles.push_back(key.serializedFileIndex);
    Object* object = ReadIntoThreadLoadedEntry(*file, key.localID, instanceID, persistent);
    m_ActiveFiles.pop_back();
    EndLoadingBatch();
    return object;
}

void PersistentManager::LoadObjectsThreaded(const int32_t* instanceIDs, int count)
{
    if (count <= 0 || instanceIDs == nullptr)
        return;
    Mutex::AutoLock lock(m_MainLock);
    BeginLoadingBatch();
    // The filter may change the list it is given, so it works on a copy and the caller's array
    // stays as it was.
    std::vector<int32_t> toLoad(instanceIDs, instanceIDs + count);
    m_ThreadLoaded->FilterAlreadyLoaded(toLoad.data(), count);
    for (int32_t instanceID : toLoad)
    {
        // An ID of 0 is nothing to load. The batch test skips repeats and objects that an earlier
        // read already pulled in, so the list 10, 12, 10 reads object 10 once.
        if (instanceID == 0 || m_ThreadLoaded->IsInBatch(instanceID))
            continue;
        SerializedObjectKey key;
        if (!InstanceIDToObjectKey(instanceID, key))
            continue;
        SerializedFile* file = GetStream(key.serializedFileIndex);
        if (file == nullptr)
            continue;
        m_ActiveFiles.push_back(key.serializedFileIndex);
        ReadIntoThreadLoadedEntry(*file, key.localID, instanceID, true);
        m_ActiveFiles.pop_back();
    }
    EndLoadingBatch();
}

int PersistentManager::LoadFileCompletelyThreaded(const std::string& path, const int32_t* localIDs,
                                                  int32_t* instanceIDs, int count, bool levelRange)
{
    Mutex::AutoLock lock(m_MainLock);
    const int fileIndex = GetFileIndexForPath(path, true);
    SerializedFile* file = GetStream(fileIndex);
    if (file == nullptr)
        return 1;

    std::vector<int32_t> allLocalIDs;
    std::vector<int32_t> allInstanceIDs;
    // A count of -1 asks for every object in the file. The caller's arrays are then ignored, and
    // the instance IDs are kept only in the local vector.
    if (count == -1)
    {
        file->GetAllObjectIDs(allLocalIDs);
        count = static_cast<int>(allLocalIDs.size());
        allInstanceIDs.resize(allLocalIDs.size());
        localIDs = allLocalIDs.data();
        instanceIDs = allInstanceIDs.data();
    }
    // Any other negative count, or a missing array, becomes a load of nothing rather than an
    // error.
    if (count < 0 || (count > 0 && (localIDs == nullptr || instanceIDs == nullptr)))
        count = 0;

    int32_t largestLocalID = 0;
    if (levelRange)
    {
        // The block holds 2 x the largest local ID after every ID handed out so far. A negative
        // local ID would land on an ID handed out before, a huge one past the positive range.
        bool negative = false;
        for (int i = 0; i < count; ++i)
        {
            largestLocalID = std::max(largestLocalID, localIDs[i]);
            negative = negative || localIDs[i] < 0;
        }
        // The negative test comes first, so such a list does not open a range. Failing here needs
        // no clean-up because the batch has not begun.
        if (negative || !m_Remapper->OpenPreallocatedRange(fileIndex, largestLocalID))
        {
            ErrorString(FormatString("The level file \"%s\" was not loaded: its local IDs do not fit into the "
                                     "instance IDs left for objects of serialized files.",
                                     path.c_str()));
            return 1;
        }
        const int32_t rangeStart = m_Remapper->GetPreallocatedRangeStart();
        // An object's ID follows from its local ID alone: with a range start of 1000, local IDs 1,
        // 2 and 5 become 1002, 1004 and 1010.
        for (int i = 0; i < count; ++i)
            instanceIDs[i] = rangeStart + 2 * localIDs[i];
    }
    else
    {
        for (int i = 0; i < count; ++i)
            instanceIDs[i] = ObjectKeyToInstanceID({fileIndex, localIDs[i]});
        // IDs from the remapper may belong to objects loaded earlier, unlike those of a level's
        // new block, so only this branch filters.
        m_ThreadLoaded->FilterAlreadyLoaded(instanceIDs, count);
    }

    BeginLoadingBatch();
    if (levelRange)
    {
        // The level's IDs lie in the block, every other one: looked up in file order, they are
        // neighbours in a window of bits rather than scattered over the batch set's table.
        m_ThreadLoaded->ReserveBatchWithWindow(m_Remapper->GetPreallocatedRangeStart(),
                                               static_cast<uint32_t>(largestLocalID) + 1u, static_cast<uint32_t>(count));
        // Slots count from local ID 0, hence the + 1: a largest local ID of 5 needs 6 slots,
        // reaching from the range start to start + 10.
        m_ThreadLoaded->SetLevelBlock(m_Remapper->GetPreallocatedRangeStart(),
                                      static_cast<uint32_t>(largestLocalID) + 1u);
    }
    else
    {
        m_ThreadLoaded->ReserveBatch(static_cast<uint32_t>(count));
    }
    m_ActiveFiles.push_back(fileIndex);
    {
        // The file's objects are cut from chunks of their own rather than taken from the heap
        // one by one.
        FileObjectPoolScope pool;
        for (int i = 0; i < count; ++i)
        {
            // Reading an earlier object may already have brought this one in through a reference.
            if (instanceIDs[i] == 0 || m_ThreadLoaded->IsInBatch(instanceIDs[i]))
                continue;
            ReadIntoThreadLoadedEntry(*file, localIDs[i], instanceIDs[i], !levelRange);
        }
    }
    m_ActiveFiles.pop_back();
    EndLoadingBatch();
    // The range stays open until the whole batch is read, because ReadObjectThreaded consults it
    // for objects reached through references; closed earlier, those would be read as persistent.
    if (levelRange)
        m_Remapper->ClosePreallocatedRange();
    return 0;
}

void PersistentManager::AllowIntegrationAndWait()
{
    // The main lock is not taken here: held during the wait, it would block main-thread reads that
    // need it.
    m_ThreadLoaded->AllowIntegrationAndWait();
}

// ---- Main thread integration ----

void PersistentManager::IntegrateThreadedObjects(float seconds)
{
    // Like the methods below, this goes straight to m_ThreadLoaded without the main lock, so the
    // main thread does not wait here for a batch that holds it.
    m_ThreadLoaded->Integrate(seconds);
}

void PersistentManager::IntegrateAllThreadedObjects()
{
    m_ThreadLoaded->IntegrateAll();
}

// Unlike ReadObject, this does not turn to the file when m_ThreadLoaded has no such object.
Object* PersistentManager::ActivateThreadLoadedObject(int32_t instanceID)
{
    bool waited = false;
    return m_ThreadLoaded->Activate(instanceID, waited);
}

bool PersistentManager::HasThreadLoadedObjects()
{
    return !m_ThreadLoaded->IsEmpty();
}

// Objects may be waiting before their integration is allowed, so both conditions are needed. They
// are asked one after the other, and the answer may be out of date once it is returned.
bool PersistentManager::HasIntegrableThreadLoadedObjects()
{
    return m_ThreadLoaded->IsIntegrationAllowed() && !m_ThreadLoaded->IsEmpty();
}

void PersistentManager::SetIntegrationAllowedWake(Semaphore* wake)
{
    m_ThreadLoaded->SetIntegrationAllowedWake(wake);
}

bool PersistentManager::IsBeingThreadLoaded(int32_t instanceID)
{
    return m_ThreadLoaded->Contains(instanceID);
}

bool PersistentManager::IsIntegrationLockedByOtherThread()
{
    return m_ThreadLoaded->IsLockedByOtherThread();
}

void PersistentManager::SetIntegrationClock(double (*clock)())
{
    m_ThreadLoaded->SetClock(clock);
}
