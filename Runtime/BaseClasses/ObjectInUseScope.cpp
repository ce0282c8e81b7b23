#include "Runtime/BaseClasses/ObjectInUseScope.h"

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
// Keyed by instance ID, never by pointer: an entry outlives nothing it names. Usually only a
// handful are tracked at once (the objects on the current call path), but a walk down a deep
// hierarchy holds every object on its path, so look-ups must not grow with the count.

struct TrackedObject
{
    // Live ObjectInUseScopes.
    int useCount;
    // Its destruction has begun: a second one is refused.
    bool destroying;
    // Taken apart while held; the last scope frees it.
    bool deletionPending;
};

typedef std::unordered_map<int32_t, TrackedObject> TrackedObjectMap;

TrackedObjectMap& GetTrackedObjects()
{
    static TrackedObjectMap s_Tracked;
    return s_Tracked;
}

// The map's nodes of entries no longer tracked, reused for the next ones: objects are held on
// per-frame paths (each receiver of a message, each behaviour's first update), and a node
// allocated and freed per hold would cost more than the rest of the hold. Those paths hold a
// handful at once; past this many spare nodes (after a deep walk) the rest are freed.
const size_t kMaxSpareNodes = 64;

std::vector<TrackedObjectMap::node_type>& GetSpareNodes()
{
    static std::vector<TrackedObjectMap::node_type> s_Spare;
    return s_Spare;
}

TrackedObject* FindTracked(int32_t instanceID)
{
    TrackedObjectMap& tracked = GetTrackedObjects();
    const TrackedObjectMap::iterator found = tracked.find(instanceID);
    return found != tracked.end() ? &found->second : nullptr;
}

// The returned reference is valid until the entry is untracked.
TrackedObject& Track(int32_t instanceID)
{
    TrackedObjectMap& tracked = GetTrackedObjects();
    const TrackedObjectMap::iterator found = tracked.find(instanceID);
    if (found != tracked.end())
        return found->second;
    std::vector<TrackedObjectMap::node_type>& spare = GetSpareNodes();
    if (spare.empty())
        return tracked.emplace(instanceID, TrackedObject{0, false, false}).first->second;
    TrackedObjectMap::node_type node = std::move(spare.back());
    spare.pop_back();
    node.key() = instanceID;
    node.mapped() = TrackedObject{0, false, false};
    return tracked.insert(std::move(node)).position->second;
}

void Untrack(int32_t instanceID)
{
    TrackedObjectMap::node_type node = GetTrackedObjects().extract(instanceID);
    std::vector<TrackedObjectMap::node_type>& spare = GetSpareNodes();
    if (!node.empty() && spare.size() < kMaxSpareNodes)
        spare.push_back(std::move(node));
}
} // namespace

bool IsObjectInUse(int32_t instanceID)
{
    const TrackedObject* tracked = FindTracked(instanceID);
    return tracked != nullptr && tracked->useCount > 0;
}

bool IsObjectBeingDestroyed(int32_t instanceID)
{
    const TrackedObject* tracked = FindTracked(instanceID);
    return tracked != nullptr && (tracked->destroying || tracked->deletionPending);
}

void MarkObjectBeingDestroyed(int32_t instanceID)
{
    Track(instanceID).destroying = true;
}

void AcquireObjectUse(int32_t instanceID)
{
    ++Track(instanceID).useCount;
}

void ReleaseObjectUse(int32_t instanceID)
{
    TrackedObject* tracked = FindTracked(instanceID);
    if (tracked == nullptr || --tracked->useCount > 0)
        return;
    // The last user of an object whose deletion was requested meanwhile frees it; a destruction
    // still running (it holds no use of its own) keeps its record.
    const bool deletionPending = tracked->deletionPending;
    if (deletionPending || !tracked->destroying)
        Untrack(instanceID);
    if (deletionPending)
        DeleteObject(FindObjectByInstanceID(instanceID));
}

bool DeferDeletionWhileInUse(Object& object)
{
    const int32_t instanceID = object.GetInstanceID();
    TrackedObject* tracked = FindTracked(instanceID);
    if (tracked == nullptr)
        return false;
    if (tracked->useCount > 0)
    {
        tracked->destroying = true;
        tracked->deletionPending = true;
        return true;
    }
    Untrack(instanceID);
    return false;
}

void DeleteObjectWhenUnused(Object& object)
{
    if (!DeferDeletionWhileInUse(object))
        DeleteObject(&object);
}

void FinishObjectDestruction(int32_t instanceID)
{
    if (Object* object = FindObjectByInstanceID(instanceID))
    {
        DeleteObjectWhenUnused(*object);
        return;
    }
    // Gone already (deleted by a callback): only the record remains, until its last user lets go.
    TrackedObject* tracked = FindTracked(instanceID);
    if (tracked == nullptr)
        return;
    if (tracked->useCount == 0)
        Untrack(instanceID);
    else
        tracked->destroying = false;
}

ObjectInUseScope::ObjectInUseScope(Object& object) : m_InstanceID(object.GetInstanceID())
{
    AcquireObjectUse(m_InstanceID);
}

ObjectInUseScope::~ObjectInUseScope()
{
    ReleaseObjectUse(m_InstanceID);
}

bool ObjectInUseScope::IsDestroyed() const
{
    const TrackedObject* tracked = FindTracked(m_InstanceID);
    return tracked != nullptr && tracked->deletionPending;
}
