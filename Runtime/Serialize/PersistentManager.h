#pragma once

// The owner of every serialized file the process has open, and of the two-way mapping between the
// instance IDs of file objects and their place in a file (file index, local ID). It hands the IDs
// out when a place is first met, opens a file on first use, reads an object from its file when a
// reference to it is dereferenced and it is not in memory, and lets the loading thread read
// objects ahead of time for the main thread to integrate within a per-frame budget.
//
// File index: a number for one path name (compared ignoring ASCII case) for the life of the
// process, given out from 0 in order of first use; -1 means no file. File ID: how one file names
// another: 0 itself, 1..n its external references in list order.
//
// Exactly one manager exists (GetPersistentManager); it installs itself as the object model's
// loader and as the transfer functions' reference mapper while it lives. The path table is
// abstract; the player uses PathTablePersistentManager.
//
// Threads and locks, always taken in this order where they nest: the main lock (re-entrant; it
// guards the files, the file-ID tables, the remapper, the path table, the path remaps and the
// active files), then the integration lock (the thread-loaded list), then the instance-ID map's
// lock. The memory-stream lock guards only the set of memory and external stream paths and is
// taken inside the main lock or alone. A loading-thread batch holds the main lock from start to
// end; the main thread's per-frame integration needs only the integration lock and never waits
// for it. No object is woken under the integration lock: waking runs scripts, which may read
// objects on demand under the main lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/FileIDTable.h"
#include "Runtime/Serialize/FileIdentifier.h"
#include "Runtime/Threads/Mutex.h"

class PersistentReferenceMapper;
class Remapper;
class ResourceImage;
class Semaphore;
class SerializedFile;
class ThreadLoadedObjectList;
struct SerializedObjectKey;

// The path under which files reference the built-in resources; the player maps it to the data
// folder's copy. Files opened under it give their objects all four hide flags.
extern const char* const kDefaultResourcesPath;

class PersistentManager
{
public:
    // The block count of the block cache of every file opened from disk (the player passes 2).
    // Becomes the global manager and installs the hooks.
    explicit PersistentManager(int cacheBlockCount);
    // Closes every file and destroys objects read on the loading thread and never integrated.
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // ---- The path table ----

    // -1 when the path is unknown and create is false.
    virtual int GetFileIndexForIdentifier(const FileIdentifier& identifier, bool create) = 0;
    virtual int GetFileIndexForPath(const std::string& path, bool create) = 0;
    // For indices that exist.
    virtual std::string GetPathForFileIndex(int fileIndex) = 0;
    virtual FileIdentifier GetIdentifierForFileIndex(int fileIndex) = 0;

    // ---- Lookups ----

    // The main lock, for callers that make several calls as one step.
    void Lock() { m_MainLock.Lock(); }
    void Unlock() { m_MainLock.Unlock(); }

    // The instance ID of the place, handing one out when it is new. 0 when none can be.
    int32_t GetInstanceIDForLocalID(const std::string& path, int32_t localID);
    // While a file's objects are read: a reference of the innermost active file as an instance ID.
    // 0 for local ID 0, for a file ID the file does not know, and outside any read. No lock of its
    // own (the read in progress holds it).
    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID);
    // While objects are written relative to the innermost active file: the reference's (file ID,
    // local ID); a file not yet referenced is appended to the active file's external references.
    // (0, 0) for ID 0, an ID of no file, or outside any active file. No lock of its own.
    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID);
    // Empty when the ID belongs to no file.
    std::string GetPathNameOfInstanceID(int32_t instanceID);
    // The ID names a place in a file (mapped, or inside an open preallocated block).
    bool IsInstanceIDInFile(int32_t instanceID);
    // The path is known and its file is open. The caller holds Lock().
    bool IsStreamLoaded(const std::string& path);
    // The path was opened exactly once as a memory or external stream.
    bool IsMemoryOrExternalStream(const std::string& path);
    // The open file of the path (opening it when needed), or null. The caller holds Lock() and
    // uses the file only while it does.
    SerializedFile* GetSerializedFile(const std::string& path);
    // Why the file of the path could not be opened the last time it was tried: the error logged
    // then, which names the file, the byte where reading stopped and that the file is damaged or
    // cut short. Empty when it opened or was never tried.
    std::string GetFileReadFailure(const std::string& path);
    // The class ID of an available object of the file; -1 otherwise.
    int GetClassIDOfLocalID(const std::string& path, int32_t localID);
    // For IDs not in the instance-ID map: waiting in the thread-loaded list, or listed by its open
    // file with a class that can be created.
    bool IsObjectAvailable(int32_t instanceID);
    // Inserts the ID of every object of the file that is live in the instance-ID map.
    void CollectLoadedInstanceIDsOfFile(const std::string& path, std::set<int32_t>& instanceIDs);

    // ---- Loading and forgetting ----

    // Main thread: the object of the ID, read from its file, repaired and woken with
    // AwakeAfterLoad(1), or taken early from the thread-loaded list (repaired and woken with
    // AwakeAfterLoad(3) there). Null when the ID belongs to no file, the file cannot be opened or
    // does not list the object, or when waking it destroyed it.
    //
    // Repairs (CheckConsistency) are the ones the loading thread's objects get, and they run
    // before anything is woken: the objects a repair loads on demand (a transform's parent and
    // children, a game object's components) are read and repaired in the same pass, one after
    // another rather than nested, and then all of them are woken in the awake queue's order. So
    // a hierarchy loaded on demand is whole and consistent before any of it wakes, however deep it
    // is and whatever loops or duplicates its data holds.
    Object* ReadObject(int32_t instanceID);
    // Reads the object again from its file, in place, then repairs and wakes it as ReadObject
    // does. False, with an error, when it has no file or the file cannot be opened.
    bool ReloadFromDisk(Object* object);
    // Opens a file that lies in memory blocks (MemoryCacher::kBlockSize bytes each, borrowed for
    // as long as the file stays open) from startOffset to endOffset, the end of the stream.
    // Refused when the path is already open, is not a plain relative name, or names a file of
    // the data folder (downloaded content must not take the place of the game's own files).
    bool LoadStreamFromMemory(const std::string& path, const std::vector<const uint8_t*>& memoryBlocks,
                              size_t startOffset, size_t endOffset);
    // Opens the file on disk at filePath under the name path (the download cache). Refused like
    // LoadStreamFromMemory; false also when no file exists at filePath.
    bool LoadExternalStream(const std::string& path, const std::string& filePath);
    // The object is destroyed (mode 1: its file never yields it again) or unloaded (mode 0: it can
    // be read again, under a new ID). An object in memory that is not persistent is left alone.
    // It takes the map's lock and then the main lock one after the other: a caller that holds the
    // map's lock may call it only while no loading thread runs (shut-down).
    void ForgetObject(int32_t instanceID, ForgetObjectMode mode);
    // The objects of the file stay in memory but no longer belong to it. False for an unknown path.
    bool ForgetFile(const std::string& path);
    void UnloadStream(const std::string& path);
    // Closes every open file except memory and external streams, and reports the counts.
    void UnloadUnusedStreams();
    // After the global managers are loaded: file objects continue at 10002 at the earliest and
    // run-time objects at -10002.
    void ReserveInstanceIDs();

    // Writers of file-form references name the file they write relative to: it becomes the
    // innermost active file (opened when needed). False when the file cannot be opened. The
    // caller holds Lock() until the matching PopActiveFile.
    bool PushActiveFile(const std::string& path);
    void PopActiveFile();

    // ---- Path redirection ----

    // An empty `to` removes the entry of `from`; an existing entry (ASCII case ignored) is kept.
    void SetPathRemap(const std::string& from, const std::string& to);
    // The remapped path, or the path made absolute against the base folder.
    std::string GetRemappedPath(const std::string& path);

    // ---- Loading thread ----

    // Reads one object on the loading thread into the thread-loaded list (object and list entry
    // as the first request left them when it is already there). Null as ReadObject.
    Object* ReadObjectThreaded(int32_t instanceID);
    // Reads the objects that are neither in memory nor waiting already; IDs that are 0 are skipped.
    void LoadObjectsThreaded(const int32_t* instanceIDs, int count);
    // Reads the listed objects of one file (all of them when count is -1; localIDs and
    // instanceIDs may then be null). instanceIDs receives their IDs, 0 for those already loaded.
    // With levelRange the objects are numbered as one block after every ID given out before, are
    // not persistent, and their IDs belong to no file once the call returns. Returns 0 when done,
    // 1 when the file cannot be opened or (levelRange) its local IDs do not fit the block.
    int LoadFileCompletelyThreaded(const std::string& path, const int32_t* localIDs, int32_t* instanceIDs, int count,
                                   bool levelRange);
    // Lets the main thread integrate and waits until every waiting object is integrated.
    void AllowIntegrationAndWait();

    // ---- Main thread ----

    // Integrates waiting objects for at most about `seconds` (at least one when the front one is
    // ready); nothing unless the loading thread waits in AllowIntegrationAndWait.
    void IntegrateThreadedObjects(float seconds);
    // Integrates every waiting object at once and wakes them in the awake queue's order.
    void IntegrateAllThreadedObjects();
    // Takes one waiting object out early; null when it does not wait or is not ready.
    Object* ActivateThreadLoadedObject(int32_t instanceID);

    // ---- Any thread ----

    bool HasThreadLoadedObjects();
    // Waiting objects that the main thread may integrate now (the loading thread waits for them);
    // looks at the flag first, without a lock.
    bool HasIntegrableThreadLoadedObjects();
    // While set, released each time the loading thread lets the main thread integrate, so a main
    // thread that waits for a load wakes at once. Null stops it.
    void SetIntegrationAllowedWake(Semaphore* wake);
    bool IsBeingThreadLoaded(int32_t instanceID);
    // Another thread holds the integration lock right now (a snapshot).
    bool IsIntegrationLockedByOtherThread();
    // The clock of the integration budget; null restores GetRealtimeSeconds.
    void SetIntegrationClock(double (*clock)());

protected:
    // Called by the path table when it gives out a new index: a closed file and empty tables.
    void AddStreamEntry();
    // Guards the path table too.
    Mutex& GetMainLock() { return m_MainLock; }

private:
    struct StreamEntry;
    // Path names compare ignoring ASCII case, as the path table does.
    struct CaseInsensitiveLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    int32_t ObjectKeyToInstanceID(const SerializedObjectKey& key);
    bool InstanceIDToObjectKey(int32_t instanceID, SerializedObjectKey& key);
    // The open file of the index, opening it from disk when needed; null when it cannot be opened.
    SerializedFile* GetStream(int fileIndex);
    void PostLoadStream(int fileIndex);
    // Deletes the open file of the index and forgets its file-ID tables.
    void CloseStream(int fileIndex);
    // Registers an open memory or external file under the path; checks shared by both loaders.
    bool CanLoadStreamUnder(const std::string& path, int fileIndex);
    bool AdoptStream(int fileIndex, const std::string& path, std::unique_ptr<SerializedFile> file);
    void MarkObjectDestroyedInFile(int32_t instanceID);
    // Reads one object on the loading thread into a new list entry: the common tail of the
    // three loading-thread readers. The file is the innermost active file.
    Object* ReadIntoThreadLoadedEntry(SerializedFile& file, int32_t localID, int32_t instanceID, bool persistent);
    void BeginLoadingBatch() { ++m_LoadingDepth; }
    void EndLoadingBatch();
    // The main thread's objects just read: the first read repairs, then wakes, every object read
    // until its repairs are done (the caller holds the main lock). False when an outer read is
    // still repairing: it takes this object along.
    bool RepairAndWakeRead(int32_t instanceID);

    std::vector<StreamEntry> m_Streams;
    std::vector<FileIDTable> m_GlobalToLocal;
    std::vector<FileIDTable> m_LocalToGlobal;
    std::unique_ptr<Remapper> m_Remapper;
    std::vector<std::pair<std::string, std::string>> m_PathRemaps;
    int m_CacheBlockCount;
    std::deque<int> m_ActiveFiles;
    // Loading-thread reads in progress (they nest through dereferences while objects wake); the
    // batch's set of IDs read is emptied when the outermost one ends.
    int m_LoadingDepth;
    // Main thread: objects read while a read's repairs run, repaired and woken with it.
    std::vector<int32_t> m_ReadsToRepair;
    bool m_RepairingReads;
    std::multiset<std::string, CaseInsensitiveLess> m_MemoryStreams;
    Mutex m_MainLock;
    Mutex m_MemoryStreamLock;
    std::unique_ptr<ThreadLoadedObjectList> m_ThreadLoaded;
    std::unique_ptr<PersistentReferenceMapper> m_ReferenceMapper;
};

// Null before the manager is created and after it is deleted.
PersistentManager* GetPersistentManager();

// GetPersistentManager()->GetInstanceIDForLocalID, 0 without a manager; the shape of the query the
// built-in resource table asks.
int32_t GetPersistentInstanceIDForLocalID(const std::string& path, int32_t localID);
