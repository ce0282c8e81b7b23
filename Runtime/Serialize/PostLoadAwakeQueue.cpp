#include "Runtime/Serialize/PostLoadAwakeQueue.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
// Assets and managers can be used by everything else, so they wake first; rigidbodies before the
// game objects whose components may ask for them; scripts last, when every native object is ready.
const PostLoadAwakeQueue::QueueIndex kWakeOrder[PostLoadAwakeQueue::kQueueCount] = {
    PostLoadAwakeQueue::kOtherObjectQueue, PostLoadAwakeQueue::kRigidbodyQueue,
    PostLoadAwakeQueue::kGameObjectAndComponentQueue, PostLoadAwakeQueue::kTerrainDataQueue,
    PostLoadAwakeQueue::kMonoBehaviourQueue,
};

bool LessByInstanceID(const PostLoadAwakeQueue::Entry& a, const PostLoadAwakeQueue::Entry& b)
{
    return a.instanceID < b.instanceID;
}
} // namespace

Object* PostLoadAwakeQueue::FindEntryObject(const Entry& entry) const
{
    // Nothing left the map since the pointers were taken: each still names its object.
    if (entry.object != nullptr && m_PointersUsable && GetInstanceIDMap().GetEraseCount() == m_EraseCountOfPointers)
        return entry.object;
    return FindObjectByInstanceID(entry.instanceID);
}

PostLoadAwakeQueue::QueueIndex PostLoadAwakeQueue::QueueForClass(int32_t classID)
{
    if (classID == ClassID::MonoBehaviour)
        return kMonoBehaviourQueue;
    if (classID == ClassID::TerrainData)
        return kTerrainDataQueue;
    if (classID == ClassID::Rigidbody)
        return kRigidbodyQueue;
    if (classID == ClassID::GameObject || IsDerivedFrom(classID, ClassID::Component))
        return kGameObjectAndComponentQueue;
    return kOtherObjectQueue;
}

void PostLoadAwakeQueue::Reserve(size_t count)
{
    for (std::vector<Entry>& queue : m_Queues)
        queue.reserve(count);
}

void PostLoadAwakeQueue::Add(Object& object)
{
    const int32_t classID = object.GetClassIDOfInstance();
    m_Queues[QueueForClass(classID)].push_back(Entry{object.GetInstanceID(), classID});
}

void PostLoadAwakeQueue::AddEntered(Object& object)
{
    const uint64_t eraseCount = GetInstanceIDMap().GetEraseCount();
    if (!m_HasPointers)
    {
        m_HasPointers = true;
        m_EraseCountOfPointers = eraseCount;
    }
    else if (eraseCount != m_EraseCountOfPointers)
    {
        // An earlier pointer may name an object that is gone.
        m_PointersUsable = false;
    }
    const int32_t classID = object.GetClassIDOfInstance();
    m_Queues[QueueForClass(classID)].push_back(Entry{object.GetInstanceID(), classID, &object});
}

void PostLoadAwakeQueue::AwakeQueues(int mode, bool sorted)
{
    for (QueueIndex index : kWakeOrder)
    {
        std::vector<Entry>& queue = m_Queues[index];
        // A file's objects are mostly added in increasing instance-ID order already: one look
        // along the queue spares the sort then.
        if (sorted && !std::is_sorted(queue.begin(), queue.end(), LessByInstanceID))
        {
            std::sort(queue.begin(), queue.end(), LessByInstanceID);
        }
        // By index, so an object that adds to the queue while it wakes cannot invalidate the walk.
        for (size_t i = 0; i < queue.size(); ++i)
        {
            const Entry entry = queue[i];
            if (entry.instanceID == 0)
                continue;
            Object* object = FindEntryObject(entry);
            if (object == nullptr)
                object = LoadObjectForInstanceID(entry.instanceID);
            if (object != nullptr)
                object->AwakeAfterLoad(mode);
        }
    }
}

void PostLoadAwakeQueue::CheckConsistencyOfAll()
{
    for (const std::vector<Entry>& queue : m_Queues)
    {
        // By index and by instance ID: a repair may load further objects.
        for (size_t i = 0; i < queue.size(); ++i)
        {
            if (Object* object = FindEntryObject(queue[i]))
                object->CheckConsistency();
        }
    }
}

void PostLoadAwakeQueue::AwakeAll(int mode)
{
    AwakeQueues(mode, true);
}

void PostLoadAwakeQueue::AwakeAllUnsorted(int mode)
{
    AwakeQueues(mode, false);
}

void PostLoadAwakeQueue::AwakeObject(Object& object, int mode)
{
    object.AwakeAfterLoad(mode);
}
