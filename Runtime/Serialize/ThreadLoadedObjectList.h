#pragma once

// Objects read on the loading thread that wait for the main thread: they are created, read and
// get AwakeOnLoadingThread on the loading thread, but are entered into the instance-ID map and
// woken with AwakeAfterLoad(3) only on the main thread, a few per frame within a time budget, all
// at once when a level completes, or one early when the main thread dereferences it. Objects in
// the list are not in the map, so nothing reaches them by ID before then.
//
// Also keeps the set of IDs read during the loading thread's current batch and the flag that lets
// the main thread integrate while the loading thread waits for it.
//
// Threads and locks: the integration lock guards the list, the set and the flag. The persistent
// manager calls the loading-side operations with its main lock held (main lock, then integration
// lock, then the instance-ID map lock). Integrate runs on the main thread and never waits for the
// integration lock; no object is repaired or woken under the lock (both may read objects on demand,
// which takes the main lock, and waking runs scripts). An entry's object and done flag are written by the
// loading thread that holds the main lock and read by others only once done is set, so they need
// no lock of their own; the batch set is written only under the main lock too, so the holder of
// the main lock reads it without the integration lock. That keeps a read to one integration-lock
// round per object, which matters while other threads look at the list.

#include <atomic>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "Runtime/Serialize/InstanceIDSet.h"
#include "Runtime/Serialize/PoolNodeAllocator.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

class Object;

struct ThreadLoadedObject
{
    explicit ThreadLoadedObject(int32_t id) : instanceID(id), object(nullptr), done(false) {}

    int32_t instanceID;
    // Null while the object is being read, or when the read produced none.
    std::atomic<Object*> object;
    // The loading thread has finished the read and AwakeOnLoadingThread has returned. Set with
    // release order after the object, so whoever sees it set sees the whole object.
    std::atomic<bool> done;
};

class ThreadLoadedObjectList
{
public:
    // The clock of the integration budget, in seconds; GetRealtimeSeconds unless a test injects one.
    typedef double (*Clock)();

    ThreadLoadedObjectList();
    // Objects still waiting are destroyed: nothing else owns them.
    ~ThreadLoadedObjectList();
    ThreadLoadedObjectList(const ThreadLoadedObjectList&) = delete;
    ThreadLoadedObjectList& operator=(const ThreadLoadedObjectList&) = delete;

    // ---- Loading thread ----

    // Appends an entry (no object, not done) and records the ID in the batch set. The entry stays
    // where it is until the main thread takes it, which it does only once the entry is done.
    ThreadLoadedObject* AddEntry(int32_t instanceID);
    // Stores the object read into the entry, so a dereference of the same ID while it wakes on the
    // loading thread finds it instead of reading it twice.
    void SetObject(ThreadLoadedObject& entry, Object* object);
    void MarkDone(ThreadLoadedObject& entry);
    // The object of the first entry with the ID, or null.
    Object* FindObject(int32_t instanceID);
    // With the persistent manager's main lock held (the batch set's only writers hold it).
    bool IsInBatch(int32_t instanceID);
    // Makes room in the batch set for `count` more IDs (a file's objects read as one batch).
    // With the persistent manager's main lock held, as IsInBatch.
    void ReserveBatch(uint32_t count);
    // The same for a level file's batch, whose IDs are first, first + 2 ... within `slots`: an
    // empty batch set keeps those in a window of bits (InstanceIDSet::ReserveWithWindow).
    void ReserveBatchWithWindow(int32_t first, uint32_t slots, uint32_t count);
    // Records the block a level batch numbers its objects from (first, first + 2 ... within
    // `slots`), given out to no one else: the next IntegrateAll answers look-ups of the block from
    // a dense window (InstanceIDLookupWindow) while it repairs and wakes. Replaces an earlier block.
    void SetLevelBlock(int32_t first, uint32_t slots);
    // Empties the batch set.
    void EndBatch();
    // Sets to 0 every ID that is in the list, then (under the instance-ID map lock) every ID whose
    // object is already in the map.
    void FilterAlreadyLoaded(int32_t* instanceIDs, int count);
    // Lets the main thread integrate and waits until the list is empty: woken as soon as the main
    // thread has emptied it, and looking again at least every 0.1 s.
    void AllowIntegrationAndWait();
    // While set, released each time integration becomes allowed, so a main thread that waits for
    // the loading thread wakes to integrate at once. Null stops it.
    void SetIntegrationAllowedWake(Semaphore* wake) { m_IntegrationAllowedWake.store(wake); }
    // Tests raise the longest wait of AllowIntegrationAndWait (a value of 0 or below restores
    // 0.1 s), to show that the thread is woken rather than polling.
    static void SetLongestWaitForTests(double seconds);

    // ---- Main thread ----

    // Integrates from the front while the list is not empty and no more than `seconds` have
    // passed; at least one object when the front entry is done. Returns at once when integration
    // is not allowed or another thread holds the integration lock. A front entry that is not done
    // stops the frame's integration with an error and is retried on the next call.
    void Integrate(float seconds);
    // Enters every waiting object into the map and wakes them all in the awake queue's order.
    void IntegrateAll();
    // Takes the first entry with the ID out of the list early: null when there is none or it is
    // not done (with an error); otherwise its object, entered into the map and woken.
    Object* Activate(int32_t instanceID, bool& hadEntry);

    // ---- Any thread ----

    bool IsEmpty();
    // The ID is in the list or in the batch set.
    bool Contains(int32_t instanceID);
    // Another thread holds the integration lock right now (a snapshot).
    bool IsLockedByOtherThread() { return m_IntegrationLock.IsLockedByOtherThread(); }
    bool IsIntegrationAllowed() const { return m_IntegrationAllowed.load(std::memory_order_acquire); }
    // Null restores GetRealtimeSeconds.
    void SetClock(Clock clock);

private:
    typedef std::list<ThreadLoadedObject, PoolNodeAllocator<ThreadLoadedObject>> EntryList;

    // Enters the object into the map; a second object under an ID the map already gives to
    // another is destroyed instead (it could never be reached). False then.
    static bool EnterIntoMap(Object& object, bool mapLockHeld);
    // With the integration lock held, when Integrate or Activate entered an object on its own: an
    // object of the level block in the map that IntegrateAll does not enter would be missing from
    // its window, so such a block gets none.
    void ForgetLevelBlockHolding(int32_t instanceID);

    // After an entry left the list: tells a loading thread waiting in AllowIntegrationAndWait
    // that the list is empty, once the last object has been woken.
    void WakeWhenEmptied(bool emptied);
    // With the integration lock held: the first entry with the ID, or the end. A short list, or a
    // wanted entry near the front, is searched; past that the list is indexed by ID once and the
    // index kept until the list empties, so activating objects one after another all through a
    // long list (a deep hierarchy repaired a level at a time) costs a look-up each.
    EntryList::iterator FindEntry(int32_t instanceID);
    // With the integration lock held: takes the entry out of the list and of the index.
    void EraseEntry(EntryList::iterator entry);
    // Main thread, after Integrate or Activate took an entry out (entered: its object is in the
    // map, else null): repairs and wakes it, then WakeWhenEmptied. A repair that dereferences a
    // waiting object activates it inside this call; such an object is only queued, and the
    // outermost call repairs every queued object in turn before it wakes them in order, so a
    // hierarchy entered one level at a time takes no call per level however deep it is.
    void RepairAndWake(Object* entered, bool emptied);

    // Declared first: the list draws its nodes from it, so it goes last.
    PoolNodeSource m_NodePool;
    EntryList m_Entries;
    InstanceIDSet m_BatchIDs;
    // Changed under the integration lock; atomic so the main thread can look without waiting.
    std::atomic<bool> m_IntegrationAllowed;
    Clock m_Clock;
    Mutex m_IntegrationLock;
    // "Look again": released by the main thread when it has emptied the list.
    Semaphore m_Emptied;
    std::atomic<Semaphore*> m_IntegrationAllowedWake;
    // The last level batch's block, until IntegrateAll takes it; no block while the slots are 0.
    // Under the integration lock.
    int32_t m_LevelBlockFirst;
    uint32_t m_LevelBlockSlots;
    // FindEntry's index (under the integration lock): the first entry of each ID, while indexed;
    // whether some ID has more than one entry (taking its first out then looks for the next).
    std::unordered_map<int32_t, EntryList::iterator> m_Index;
    bool m_Indexed;
    bool m_IndexHasRepeats;
    // Main thread only: what RepairAndWake has queued, whether it is repairing now, and whether
    // the list emptied meanwhile.
    std::vector<int32_t> m_ToRepair;
    bool m_Repairing;
    bool m_EmptiedWhileRepairing;
};
