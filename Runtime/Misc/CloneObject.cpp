#include "Runtime/Misc/CloneObject.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PostLoadAwakeQueue.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"
#include "Runtime/Serialize/TransferFunctions/MemoryBlockCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
// Copies are written and read with references as instance IDs.
const uint32_t kCloneTransferOptions = kNoTransferOptions;
// Remapping clears the references flagged to be dropped when asked (bit 0x2 is carried along and
// means nothing to the remapper).
const uint32_t kCloneRemapOptions = 0x2u | kRemapClearsFlaggedReferences;
const char kCloneSuffix[] = "(Clone)";
// Most objects fit in one 256-byte block; a bubble serves a small hierarchy's widest object
// without a second heap call.
const uint32_t kStreamBubbleSize = 16 * MemoryBlockCacher::kBlockSize;

GameObject* GameObjectToClone(Object& source)
{
    if (source.InheritsFrom(ClassID::GameObject))
        return static_cast<GameObject*>(&source);
    if (source.InheritsFrom(ClassID::Component))
        return static_cast<Component&>(source).GetGameObjectPtr();
    return nullptr;
}

void AppendComponents(GameObject& gameObject, std::vector<Object*>& objects)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
            objects.push_back(component);
    }
}

Object* FindClone(const CloneMap& cloneMap, int32_t sourceID)
{
    CloneMap::const_iterator found =
        std::lower_bound(cloneMap.begin(), cloneMap.end(), sourceID,
                         [](const std::pair<int32_t, int32_t>& entry, int32_t id) { return entry.first < id; });
    if (found == cloneMap.end() || found->first != sourceID)
        return nullptr;
    return FindObjectByInstanceID(found->second);
}

void AppendCloneSuffix(Object& clone)
{
    std::string name = clone.GetName();
    name += kCloneSuffix;
    clone.SetName(name.c_str());
}

// Copies the source's serialized state into the clone through the stream, which is written from
// its start each time.
void CopyThroughStream(Object& source, Object& clone, MemoryBlockCacher& stream)
{
    BinaryWriteTransfer writer(kCloneTransferOptions);
    writer.GetCache().Init(stream);
    source.TransferBinaryWrite(writer);
    const size_t written = writer.GetCache().GetPosition();
    if (!writer.GetCache().CompleteWriting())
        ErrorString("Error while writing serialized data.");

    BinaryReadTransfer reader(kCloneTransferOptions);
    reader.GetCache().Init(stream, 0, written);
    clone.TransferBinaryRead(reader);
    if (reader.GetCache().End() > written)
        ErrorString("Error while reading serialized data.");
}

// Deletes every clone of the map without callbacks: none of them has been woken or linked
// anywhere yet, so nothing else refers to them.
void DiscardClones(CloneMap& cloneMap)
{
    LockInstanceIDMap();
    for (const std::pair<int32_t, int32_t>& pair : cloneMap)
        DeleteObjectWhileLocked(FindObjectByInstanceID(pair.second));
    UnlockInstanceIDMap();
    cloneMap.clear();
}

Transform* TransformToPlace(Object& clone)
{
    GameObject* gameObject = nullptr;
    if (clone.InheritsFrom(ClassID::GameObject))
        gameObject = static_cast<GameObject*>(&clone);
    else if (clone.InheritsFrom(ClassID::Component))
        gameObject = static_cast<Component&>(clone).GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}
} // namespace

bool CollectHierarchyToClone(Transform& transform, std::vector<Object*>& objects)
{
    // Pre-order with a stack of its own (transform, next child): a hierarchy read from a file may
    // be deeper than the thread's stack allows calls. The walk follows only children that name
    // their lister as parent, above a parent chain that ends (Transform::GetChild), so it ends on
    // any graph; an object it still reaches twice (a child listed twice, a component listed twice
    // by a game object the repair has not seen) would be copied twice, and the copy refused.
    std::unordered_set<int32_t> collected;
    auto collect = [&collected, &objects](Object& object) {
        if (!collected.insert(object.GetInstanceID()).second)
        {
            ErrorStringObject(std::string("The object could not be cloned: '") + object.GetName() +
                                  "' is reached twice in its hierarchy.",
                              object.GetInstanceID());
            return false;
        }
        objects.push_back(&object);
        return true;
    };
    std::vector<std::pair<Transform*, int>> stack;
    Transform* next = &transform;
    for (;;)
    {
        if (next != nullptr)
        {
            // A transform without a game object is left out with everything below it.
            if (GameObject* gameObject = next->GetGameObjectPtr())
            {
                if (!collect(*gameObject))
                    return false;
                for (int i = 0; i < gameObject->GetComponentCount(); ++i)
                {
                    Component* component = gameObject->GetComponentAtIndex(i);
                    if (component != nullptr && !collect(*component))
                        return false;
                }
                stack.emplace_back(next, 0);
            }
        }
        if (stack.empty())
            return true;
        std::pair<Transform*, int>& top = stack.back();
        if (top.second >= top.first->GetChildrenCount())
        {
            stack.pop_back();
            next = nullptr;
            continue;
        }
        next = top.first->GetChild(top.second++);
    }
}

bool CollectObjectsToClone(Object* source, std::vector<Object*>& objects)
{
    if (source == nullptr)
        return true;
    GameObject* gameObject = GameObjectToClone(*source);
    if (gameObject == nullptr)
    {
        objects.push_back(source);
        return true;
    }
    if (Transform* transform = gameObject->QueryComponent<Transform>())
        return CollectHierarchyToClone(*transform, objects);
    // Without a transform the game object is copied too: copying only its components would leave
    // copies attached to the source's game object while missing from its component list.
    objects.push_back(gameObject);
    AppendComponents(*gameObject, objects);
    return true;
}

bool CollectAndProduceClonedObjects(Object* source, CloneMap& cloneMap)
{
    std::vector<Object*> objects;
    return CollectObjectsToClone(source, objects) && ProduceClonedObjects(objects, cloneMap);
}

bool ProduceClonedObjects(const std::vector<Object*>& objects, CloneMap& cloneMap)
{
    std::vector<Object*> clones;
    clones.reserve(objects.size());
    bool produced = true;
    LockInstanceIDMap();
    for (Object* object : objects)
    {
        Object* clone = CreateObjectOfClass(object->GetClassIDOfInstance(), 0, nullptr, kCreateObjectDefaultNoLock);
        if (clone == nullptr)
        {
            produced = false;
            break;
        }
        clones.push_back(clone);
        cloneMap.push_back(std::make_pair(object->GetInstanceID(), clone->GetInstanceID()));
    }
    if (!produced)
    {
        // A partial copy would keep references into the sources; nothing of it is kept.
        for (Object* clone : clones)
            DeleteObjectWhileLocked(clone);
        cloneMap.clear();
    }
    UnlockInstanceIDMap();
    if (!produced)
        return false;
    std::sort(cloneMap.begin(), cloneMap.end());
    return true;
}

Object* CloneObjectImpl(Object* source, CloneMap& cloneMap)
{
    if (source == nullptr)
    {
        ErrorString("The object to clone is null.");
        return nullptr;
    }
    cloneMap.clear();
    std::vector<Object*> objects;
    if (!CollectObjectsToClone(source, objects))
        return nullptr;
    if (!ProduceClonedObjects(objects, cloneMap))
    {
        ErrorString("The object could not be cloned: a class of its objects cannot be created.");
        return nullptr;
    }

    MemoryPool streamBlocks(false, "CloneObject", MemoryBlockCacher::kBlockSize, kStreamBubbleSize);
    MemoryBlockCacher stream(streamBlocks);
    for (const std::pair<int32_t, int32_t>& pair : cloneMap)
    {
        Object* original = FindObjectByInstanceID(pair.first);
        Object* clone = FindObjectByInstanceID(pair.second);
        if (original == nullptr || clone == nullptr)
            continue;
        CopyThroughStream(*original, *clone, stream);
        // A copy is always active, whatever the source held.
        if (clone->InheritsFrom(ClassID::GameObject))
            static_cast<GameObject*>(clone)->SetActiveFlagAsLoaded(true);
    }

    for (const std::pair<int32_t, int32_t>& pair : cloneMap)
    {
        if (Object* clone = FindObjectByInstanceID(pair.second))
            RemapObjectReferences(*clone, cloneMap, kCloneRemapOptions);
    }

    Object* result = FindClone(cloneMap, source->GetInstanceID());
    if (result == nullptr)
    {
        // A component whose game object does not list it is not reached by the walk over that
        // game object: the copies made are of no use to anyone and would outlive the call unwoken.
        ErrorString("The object could not be cloned: its game object does not list it.");
        DiscardClones(cloneMap);
    }
    return result;
}

void AwakeAndActivateClonedObjects(const CloneMap& cloneMap)
{
    PostLoadAwakeQueue queue;
    queue.Reserve(cloneMap.size());
    for (const std::pair<int32_t, int32_t>& pair : cloneMap)
    {
        Object* clone = FindObjectByInstanceID(pair.second);
        if (clone == nullptr)
            continue;
        clone->SetHideFlags(0);
        queue.Add(*clone);
    }
    queue.AwakeAllUnsorted(kAwakeCreatedAtRunTime);
}

Object* CloneObject(Object* source)
{
    CloneMap cloneMap;
    Object* clone = CloneObjectImpl(source, cloneMap);
    if (clone != nullptr)
        AppendCloneSuffix(*clone);
    AwakeAndActivateClonedObjects(cloneMap);
    return clone;
}

Object* InstantiateObjectNoAwake(Object* source, const Vector3f& position, const Quaternionf& rotation,
                                 CloneMap& cloneMap)
{
    Object* clone = CloneObjectImpl(source, cloneMap);
    if (clone == nullptr)
        return nullptr;
    Transform* transform = TransformToPlace(*clone);
    AppendCloneSuffix(*clone);
    if (transform != nullptr)
    {
        // The copy's root has no parent (remapping cleared it), so world and local pose agree.
        transform->SetPosition(position);
        transform->SetRotation(rotation);
    }
    return clone;
}

Object* InstantiateObject(Object* source, const Vector3f& position, const Quaternionf& rotation)
{
    CloneMap cloneMap;
    Object* clone = InstantiateObjectNoAwake(source, position, rotation, cloneMap);
    AwakeAndActivateClonedObjects(cloneMap);
    return clone;
}
