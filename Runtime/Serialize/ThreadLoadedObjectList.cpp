#include "Runtime/Serialize/ThreadLoadedObjectList.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>

#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/InstanceIDLookupWindow.h"
#include "Runtime/Serialize/PostLoadAwakeQueue.h"
#include "Runtime/Utilities/FetchAhead.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const uint32_t kListPoolBubbleSize = 16384;
// FindEntry searches this many entries before it indexes the list.
const size_t kEntriesSearchedBeforeIndexing = 64;
const double kIntegrationPollSeconds = 0.1;
std::atomic<double> s_IntegrationPollSeconds(kIntegrationPollSeconds);
} // namespace

ThreadLoadedObjectList::ThreadLoadedObjectList()
    : m_NodePool("Remapper pool", kListPoolBubbleSize)
    , m_Entries(EntryList::allocator_type(m_NodePool))
    , m_IntegrationAllowed(false)
    , m_Clock(&GetRealtimeSeconds)
    , m_Emptied(0, 1)
    , m_IntegrationAllowedWake(nullptr)
    , m_LevelBlockFirst(0)
    , m_LevelBlockSlots(0)
    , m_Indexed(false)
    , m_IndexHasRepeats(false)
    , m_Repairing(false)
    , m_EmptiedWhileRepairing(false)
{
}

void ThreadLoadedObjectList::SetLongestWaitForTests(double seconds)
{
    s_IntegrationPollSeconds.store(seconds > 0.0 ? seconds : kIntegrationPollSeconds);
}

ThreadLoadedObjectList::~ThreadLoadedObjectList()
{
    LockInstanceIDMap();
    for (ThreadLoadedObject& entry : m_Entries)
        DeleteObjectWhileLocked(entry.object);
    UnlockInstanceIDMap();
    m_Index.clear();
    m_Entries.clear();
}

ThreadLoadedObject* ThreadLoadedObjectList::AddEntry(int32_t instanceID)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_Entries.emplace_back(instanceID);
    if (m_Indexed && !m_Index.emplace(instanceID, std::prev(m_Entries.end())).second)
        m_IndexHasRepeats = true;
    // Also for the batch readers, not only for single reads: an ID listed twice must not be read
    // twice, or the second object would never get into the map.
    m_BatchIDs.Insert(instanceID);
    return &m_Entries.back();
}

ThreadLoadedObjectList::EntryList::iterator ThreadLoadedObjectList::FindEntry(int32_t instanceID)
{
    if (!m_Indexed)
    {
        EntryList::iterator found = m_Entries.begin();
        for (size_t searched = 0; found != m_Entries.end() && searched < kEntriesSearchedBeforeIndexing;
             ++found, ++searched)
        {
            if (found->instanceID == instanceID)
                return found;
        }
        if (found == m_Entries.end())
            return found;
        m_Index.reserve(m_Entries.size());
        for (EntryList::iterator entry = m_Entries.begin(); entry != m_Entries.end(); ++entry)
        {
            if (!m_Index.emplace(entry->instanceID, entry).second)
                m_IndexHasRepeats = true;
        }
        m_Indexed = true;
    }
    const auto indexed = m_Index.find(instanceID);
    return indexed != m_Index.end() ? indexed->second : m_Entries.end();
}

void ThreadLoadedObjectList::EraseEntry(EntryList::iterator entry)
{
    if (m_Indexed)
    {
        const auto indexed = m_Index.find(entry->instanceID);
        if (indexed != m_Index.end() && indexed->second == entry)
        {
            m_Index.erase(indexed);
            // Rare: an ID read twice keeps its later entries findable.
            if (m_IndexHasRepeats)
            {
                for (EntryList::iterator later = std::next(entry); later != m_Entries.end(); ++later)
                {
                    if (later->instanceID == entry->instanceID)
                    {
                        m_Index.emplace(later->instanceID, later);
                        break;
                    }
                }
            }
        }
    }
    m_Entries.erase(entry);
    if (m_Entries.empty() && m_Indexed)
    {
        m_Index.clear();
        m_Indexed = false;
        m_IndexHasRepeats = false;
    }
}

void ThreadLoadedObjectList::SetObject(ThreadLoadedObject& entry, Object* object)
{
    entry.object.store(object, std::memory_order_relaxed);
}

void ThreadLoadedObjectList::MarkDone(ThreadLoadedObject& entry)
{
    entry.done.store(true, std::memory_order_release);
}

Object* ThreadLoadedObjectList::FindObject(int32_t instanceID)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    const EntryList::iterator found = FindEntry(instanceID);
    return found != m_Entries.end() ? found->object.load() : nullptr;
}

bool ThreadLoadedObjectList::IsInBatch(int32_t instanceID)
{
    return m_BatchIDs.Contains(instanceID);
}

void ThreadLoadedObjectList::ReserveBatch(uint32_t count)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_BatchIDs.Reserve(count);
}

void ThreadLoadedObjectList::ReserveBatchWithWindow(int32_t first, uint32_t slots, uint32_t count)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_BatchIDs.ReserveWithWindow(first, slots, count);
}

void ThreadLoadedObjectList::SetLevelBlock(int32_t first, uint32_t slots)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_LevelBlockFirst = first;
    m_LevelBlockSlots = slots;
}

void ThreadLoadedObjectList::ForgetLevelBlockHolding(int32_t instanceID)
{
    const int64_t offset = static_cast<int64_t>(instanceID) - m_LevelBlockFirst;
    if (offset >= 0 && offset < 2 * static_cast<int64_t>(m_LevelBlockSlots))
        m_LevelBlockSlots = 0;
}

void ThreadLoadedObjectList::EndBatch()
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_BatchIDs.Clear();
}

void ThreadLoadedObjectList::FilterAlreadyLoaded(int32_t* instanceIDs, int count)
{
    {
        Mutex::AutoLock lock(m_IntegrationLock);
        if (!m_Entries.empty())
        {
            std::set<int32_t> waiting;
            for (const ThreadLoadedObject& entry : m_Entries)
                waiting.insert(entry.instanceID);
            for (int i = 0; i < count; ++i)
            {
                if (waiting.count(instanceIDs[i]) != 0)
                    instanceIDs[i] = 0;
            }
        }
    }
    LockInstanceIDMap();
    ClearLoadedInstanceIDs(instanceIDs, count);
    UnlockInstanceIDMap();
}

void ThreadLoadedObjectList::AllowIntegrationAndWait()
{
    m_IntegrationLock.Lock();
    m_IntegrationAllowed.store(true, std::memory_order_release);
    if (!m_Entries.empty())
    {
        if (Semaphore* wake = m_IntegrationAllowedWake.load())
            wake->Release();
    }
    while (!m_Entries.empty())
    {
        m_IntegrationLock.Unlock();
        // A release left over from an earlier emptying only costs one more look.
        m_Emptied.WaitFor(s_IntegrationPollSeconds.load());
        m_IntegrationLock.Lock();
    }
    m_IntegrationAllowed.store(false, std::memory_order_release);
    m_IntegrationLock.Unlock();
}

bool ThreadLoadedObjectList::EnterIntoMap(Object& object, bool mapLockHeld)
{
    if (mapLockHeld ? Object::InsertIntoInstanceIDMapNoLock(&object) : Object::InsertIntoInstanceIDMap(&object))
        return true;
    if (!mapLockHeld)
        LockInstanceIDMap();
    // The destructor leaves the map entry alone: it names the other object.
    DeleteObjectWhileLocked(&object);
    if (!mapLockHeld)
        UnlockInstanceIDMap();
    return false;
}

void ThreadLoadedObjectList::Integrate(float seconds)
{
    if (!IsIntegrationAllowed() || !m_IntegrationLock.TryLock())
        return;
    if (m_Entries.empty() || !IsIntegrationAllowed())
    {
        m_IntegrationLock.Unlock();
        return;
    }
    const double start = m_Clock();
    for (;;)
    {
        ThreadLoadedObject& front = m_Entries.front();
        if (!front.done)
        {
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            m_IntegrationLock.Unlock();
            return;
        }
        Object* object = front.object;
        EraseEntry(m_Entries.begin());
        const bool emptied = m_Entries.empty();
        if (object != nullptr)
            ForgetLevelBlockHolding(object->GetInstanceID());
        const bool entered = object != nullptr && EnterIntoMap(*object, false);
        // Woken without the lock, so the loading thread can append meanwhile. Repairs resolve
        // references, which only the main thread may do: here, not while reading.
        m_IntegrationLock.Unlock();
        RepairAndWake(entered ? object : nullptr, emptied);

        if (!m_IntegrationLock.TryLock())
            return;
        // The loading thread stops waiting as soon as the list is empty and goes on reading, into
        // the same list; what it reads then waits for its own integration (a level's objects for
        // the level's main-thread step), so the loop ends with the permission, not only with the
        // list.
        if (m_Entries.empty() || !IsIntegrationAllowed() || m_Clock() - start > seconds)
        {
            m_IntegrationLock.Unlock();
            return;
        }
    }
}

void ThreadLoadedObjectList::IntegrateAll()
{
    PostLoadAwakeQueue queue;
    // Declared before the repairs and wake-ups it serves, so it goes whichever way this returns.
    std::unique_ptr<InstanceIDLookupWindow> window;
    {
        Mutex::AutoLock lock(m_IntegrationLock);
        // The block is taken now: once its objects are in the map, a later integration's window
        // would have no record of them.
        if (InstanceIDLookupWindow::IsDenseEnough(m_LevelBlockSlots, m_Entries.size()))
            window.reset(new InstanceIDLookupWindow(m_LevelBlockFirst, m_LevelBlockSlots));
        m_LevelBlockSlots = 0;
        LockInstanceIDMap();
        InstanceIDMap& map = GetInstanceIDMap();
        queue.Reserve(m_Entries.size());
        map.Reserve(static_cast<uint32_t>(std::min<size_t>(m_Entries.size(), UINT32_MAX)));
        // Buckets are fetched a few entries ahead of their insert: a level's IDs land all over a
        // table too large for the cache.
        EntryList::const_iterator ahead = m_Entries.begin();
        for (size_t i = 0; i < kFetchAheadDistance && ahead != m_Entries.end(); ++i, ++ahead)
            map.PrefetchBucket(ahead->instanceID);
        while (!m_Entries.empty())
        {
            if (ahead != m_Entries.end())
            {
                map.PrefetchBucket(ahead->instanceID);
                ++ahead;
            }
            Object* object = m_Entries.front().object;
            EraseEntry(m_Entries.begin());
            if (object == nullptr)
                continue;
            const int32_t instanceID = object->GetInstanceID();
            if (EnterIntoMap(*object, true))
            {
                queue.AddEntered(*object);
                if (window)
                    window->Record(instanceID, object);
            }
            else if (window)
            {
                // Destroyed: the map names another object under the ID.
                window->Record(instanceID, map.Find(instanceID));
            }
        }
        if (window)
            window->Install(map);
        UnlockInstanceIDMap();
    }
    // Repaired and woken without the lock: repairs read referenced objects on demand and waking
    // runs scripts (a level's Awake), which may load assets, and both take the persistent
    // manager's main lock, which ranks before this one. Holding this one meanwhile, the main thread
    // would wait for a thread that loads an asset and holds the main lock while it waits for this.
    // Every object of the batch is in the map before any is repaired, so repairs that resolve
    // references find their targets without reading them again.
    queue.CheckConsistencyOfAll();
    queue.AwakeAll(kAwakeLoadedOnLoadingThreadAndIntegrated);
    WakeWhenEmptied(true);
}

void ThreadLoadedObjectList::WakeWhenEmptied(bool emptied)
{
    if (emptied)
        m_Emptied.Release();
}

Object* ThreadLoadedObjectList::Activate(int32_t instanceID, bool& hadEntry)
{
    m_IntegrationLock.Lock();
    const EntryList::iterator found = FindEntry(instanceID);
    hadEntry = found != m_Entries.end();
    if (!hadEntry)
    {
        m_IntegrationLock.Unlock();
        return nullptr;
    }
    if (!found->done)
    {
        m_IntegrationLock.Unlock();
        ErrorString("Internal thread activation error. Activating object that has not been fully thread loaded.");
        return nullptr;
    }
    Object* object = found->object;
    EraseEntry(found);
    const bool emptied = m_Entries.empty();
    if (object != nullptr)
        ForgetLevelBlockHolding(object->GetInstanceID());
    const bool entered = object != nullptr && EnterIntoMap(*object, false);
    m_IntegrationLock.Unlock();
    if (!entered)
    {
        RepairAndWake(nullptr, emptied);
        return nullptr;
    }
    const int32_t enteredID = object->GetInstanceID();
    RepairAndWake(object, emptied);
    // Waking runs the object's code, which may destroy it.
    return FindObjectByInstanceID(enteredID);
}

void ThreadLoadedObjectList::RepairAndWake(Object* entered, bool emptied)
{
    if (entered != nullptr)
        m_ToRepair.push_back(entered->GetInstanceID());
    m_EmptiedWhileRepairing = m_EmptiedWhileRepairing || emptied;
    if (m_Repairing)
        return;
    // By index, each ID copied out first: a repair that activates an object appends to the list.
    m_Repairing = true;
    for (size_t i = 0; i < m_ToRepair.size(); ++i)
    {
        if (Object* object = FindObjectByInstanceID(m_ToRepair[i]))
            object->CheckConsistency();
    }
    std::vector<int32_t> repaired;
    repaired.swap(m_ToRepair);
    m_Repairing = false;
    for (int32_t instanceID : repaired)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            object->AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
    }
    const bool signal = m_EmptiedWhileRepairing;
    m_EmptiedWhileRepairing = false;
    WakeWhenEmptied(signal);
}

bool ThreadLoadedObjectList::IsEmpty()
{
    Mutex::AutoLock lock(m_IntegrationLock);
    return m_Entries.empty();
}

bool ThreadLoadedObjectList::Contains(int32_t instanceID)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    if (m_BatchIDs.Contains(instanceID))
        return true;
    for (const ThreadLoadedObject& entry : m_Entries)
    {
        if (entry.instanceID == instanceID)
            return true;
    }
    return false;
}

void ThreadLoadedObjectList::SetClock(Clock clock)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    m_Clock = clock != nullptr ? clock : &GetRealtimeSeconds;
}
