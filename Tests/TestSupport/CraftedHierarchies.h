#pragma once

// Hierarchies no editor writes but hostile or damaged data may store, built from real game objects
// and transforms whose links are then set as a loader would set them (instance IDs, without the
// other side of the link), for a serialized-file writer to store: the file then holds them exactly
// so. Shared by the tests that load them on demand, the player games that load them through asset
// bundles and resources, and the seeds of the fuzz targets.
//
// Every game object is named; each shape's first game object is the one a test asks for:
// - "SelfParent": its transform is its own parent and its own child.
// - "CycleA" (with "CycleB"): two transforms, each the other's parent and child.
// - "TwiceParent" (with "Twice"): a parent that lists its child twice.
// - "SharedOwner" (with "SharedOther"): SharedOwner's transform is listed by SharedOther as well,
//   a component on two game objects.
// - "Chain" (with "Chain1" ... ): a well-formed chain of transforms, chainDepth deep; its last
//   link "ChainLeaf" sits at (chainDepth, 0, 0).
// Each first game object's transform sits at its own local position (given below), so a repaired
// hierarchy answers known positions.
//
// Shapes added one at a time, each with its own call (a file of its own):
// - AddOrphanedChildTo: "OrphanHolder", whose transform lists a child transform that belongs to no
//   game object and names OrphanHolder's transform as its parent; below that orphan "OrphanUnder",
//   and below it "OrphanLeaf". Destroying OrphanHolder detaches the orphan and keeps it, with what
//   hangs below it. The objects are stored holder, its transform, OrphanUnder, the orphan,
//   OrphanUnder's transform, then the leaf, so a loader that destroys every other object it read
//   destroys the holder, then OrphanUnder.
// - AddRepeatedChildTo: "RepeatParent" (with "Repeated"), a parent that lists its one child a
//   given number of times.
// - AddChainTo: "Chain" (with "Chain1" ... ) alone, chainDepth deep, as above.
//
// Needs the GameObject and Transform classes registered.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace craftedhierarchy
{
struct Shape
{
    const char* name;
    Vector3f localPosition;
};

// The shapes' first game objects, in the order they are added.
inline const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = {
        {"SelfParent", Vector3f(1, 2, 3)}, {"CycleA", Vector3f(4, 5, 6)},     {"TwiceParent", Vector3f(7, 8, 9)},
        {"SharedOwner", Vector3f(10, 11, 12)}, {"Chain", Vector3f(0, 0, 0)},
    };
    return shapes;
}

// Objects made for the writer; they must live until it has written, then go with Delete.
class CraftedHierarchies
{
public:
    CraftedHierarchies() = default;
    CraftedHierarchies(const CraftedHierarchies&) = delete;
    CraftedHierarchies& operator=(const CraftedHierarchies&) = delete;
    ~CraftedHierarchies() { Delete(); }

    // Builds every shape and adds its objects to the writer from firstLocalID on, one local ID
    // per object. False when the writer refused an object.
    bool AddTo(SerializedFileWriter& writer, int32_t firstLocalID, int chainDepth)
    {
        Transform* self = Make("SelfParent", Shapes()[0].localPosition);
        self->SetFatherInstanceID(self->GetInstanceID());
        self->AppendChildInstanceID(self->GetInstanceID());

        Transform* cycleA = Make("CycleA", Shapes()[1].localPosition);
        Transform* cycleB = Make("CycleB", Vector3f(1, 0, 0));
        cycleA->SetFatherInstanceID(cycleB->GetInstanceID());
        cycleB->SetFatherInstanceID(cycleA->GetInstanceID());
        cycleA->AppendChildInstanceID(cycleB->GetInstanceID());
        cycleB->AppendChildInstanceID(cycleA->GetInstanceID());

        Transform* twiceParent = Make("TwiceParent", Shapes()[2].localPosition);
        Transform* twice = Make("Twice", Vector3f(1, 0, 0));
        twice->SetFatherInstanceID(twiceParent->GetInstanceID());
        twiceParent->AppendChildInstanceID(twice->GetInstanceID());
        twiceParent->AppendChildInstanceID(twice->GetInstanceID());

        Transform* sharedOwner = Make("SharedOwner", Shapes()[3].localPosition);
        GameObject* sharedOther = Make("SharedOther", Vector3f(0, 0, 0))->GetGameObjectPtr();
        sharedOther->AppendComponentAsLoaded(ClassID::Transform, sharedOwner->GetInstanceID());

        MakeChain(chainDepth);

        return AddMadeTo(writer, firstLocalID);
    }

    bool AddOrphanedChildTo(SerializedFileWriter& writer, int32_t firstLocalID)
    {
        Transform* parent = Make("OrphanHolder", Vector3f(1, 1, 1));
        Transform* orphan = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        orphan->ResetToDefaults();
        orphan->SetLocalPosition(Vector3f(0, 2, 0));
        orphan->SetFatherInstanceID(parent->GetInstanceID());
        parent->AppendChildInstanceID(orphan->GetInstanceID());
        Transform* below = Make("OrphanUnder", Vector3f(0, 0, 3));
        m_Objects.insert(m_Objects.end() - 1, orphan);
        Transform* leaf = Make("OrphanLeaf", Vector3f(4, 0, 0));
        below->SetFatherInstanceID(orphan->GetInstanceID());
        orphan->AppendChildInstanceID(below->GetInstanceID());
        leaf->SetFatherInstanceID(below->GetInstanceID());
        below->AppendChildInstanceID(leaf->GetInstanceID());
        return AddMadeTo(writer, firstLocalID);
    }

    bool AddRepeatedChildTo(SerializedFileWriter& writer, int32_t firstLocalID, int listings)
    {
        Transform* parent = Make("RepeatParent", Vector3f(3, 0, 0));
        Transform* child = Make("Repeated", Vector3f(1, 0, 0));
        child->SetFatherInstanceID(parent->GetInstanceID());
        for (int i = 0; i < listings; ++i)
            parent->AppendChildInstanceID(child->GetInstanceID());
        return AddMadeTo(writer, firstLocalID);
    }

    bool AddChainTo(SerializedFileWriter& writer, int32_t firstLocalID, int chainDepth)
    {
        MakeChain(chainDepth);
        return AddMadeTo(writer, firstLocalID);
    }

    // The local ID the game object of the name was written under (its transform's is the next);
    // 0 for a name not written. Still known after Delete.
    int32_t GameObjectLocalID(const std::string& name) const
    {
        const std::map<std::string, int32_t>::const_iterator found = m_GameObjectLocalIDs.find(name);
        return found != m_GameObjectLocalIDs.end() ? found->second : 0;
    }

    // The objects in the order they were added: for each game object, the game object, then its
    // transform (a transform of no game object on its own).
    const std::vector<Object*>& Objects() const { return m_Objects; }

    void Delete()
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
        m_Objects.clear();
        m_Added = 0;
    }

private:
    // Linked as a loader links (both sides as IDs), so a chain of any depth costs no walk.
    void MakeChain(int chainDepth)
    {
        Transform* link = Make("Chain", Shapes()[4].localPosition);
        for (int depth = 1; depth < chainDepth; ++depth)
        {
            Transform* next = Make(depth + 1 == chainDepth ? std::string("ChainLeaf") : "Chain" + std::to_string(depth),
                                   Vector3f(1, 0, 0));
            next->SetFatherInstanceID(link->GetInstanceID());
            link->AppendChildInstanceID(next->GetInstanceID());
            link = next;
        }
    }

    // Adds the objects made since the last call, one local ID each from firstLocalID on.
    bool AddMadeTo(SerializedFileWriter& writer, int32_t firstLocalID)
    {
        int32_t localID = firstLocalID;
        for (; m_Added < m_Objects.size(); ++m_Added)
        {
            Object* object = m_Objects[m_Added];
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
                m_GameObjectLocalIDs[gameObject->GetName()] = localID;
            if (!writer.AddObject(*object, localID++))
                return false;
        }
        return true;
    }

    // A game object with a transform at the local position; the transform's own links are left
    // to the caller. The game object is listed first, then its transform.
    Transform* Make(const std::string& name, const Vector3f& localPosition)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->SetName(name.c_str());
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetLocalPosition(localPosition);
        m_Objects.push_back(gameObject);
        m_Objects.push_back(transform);
        return transform;
    }

    std::vector<Object*> m_Objects;
    size_t m_Added = 0;
    std::map<std::string, int32_t> m_GameObjectLocalIDs;
};
} // namespace craftedhierarchy
