#pragma once

// Wakes a group of objects that were read or cloned together, once the whole group exists, in a
// fixed order of kinds: other objects (assets, managers) first, then rigidbodies, then game
// objects and their other components, then terrain data, then script behaviours.
//
// Lives on its caller's stack for one integration or one instantiation; no lock of its own (the
// persistent manager fills and wakes it under its integration lock). Waking runs on the main thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class Object;

class PostLoadAwakeQueue
{
public:
    struct Entry
    {
        int32_t instanceID;
        int32_t classID;
        // The object as it was entered into the map (AddEntered); null: looked up by ID.
        Object* object = nullptr;
    };

    enum QueueIndex
    {
        kOtherObjectQueue = 0,
        kGameObjectAndComponentQueue = 1,
        kTerrainDataQueue = 2,
        kMonoBehaviourQueue = 3,
        kRigidbodyQueue = 4,
        kQueueCount = 5,
    };

    // Reserves room for count entries in each queue.
    void Reserve(size_t count);
    // Records the object's instance ID and class in the queue of its kind.
    void Add(Object& object);
    // The same for an object the caller has just entered into the instance-ID map under its ID:
    // the queue keeps the pointer too, and as long as nothing leaves the map it reaches the object
    // through it instead of looking it up for the repair and again for the wake.
    void AddEntered(Object& object);
    // CheckConsistency on every object of the queues that is still alive: a loaded group is
    // repaired as a whole before any of it wakes.
    void CheckConsistencyOfAll();
    // Each queue in wake order, sorted by instance ID.
    void AwakeAll(int mode);
    // Each queue in wake order, in the order the objects were added.
    void AwakeAllUnsorted(int mode);
    // One object at once.
    static void AwakeObject(Object& object, int mode);

    const std::vector<Entry>& GetQueue(QueueIndex queue) const { return m_Queues[queue]; }
    // The queue an object of the class goes to.
    static QueueIndex QueueForClass(int32_t classID);

private:
    void AwakeQueues(int mode, bool sorted);
    // The entry's object when it is still in the map, else null; no loading.
    Object* FindEntryObject(const Entry& entry) const;

    std::vector<Entry> m_Queues[kQueueCount];
    // The map's erase count when the kept pointers were taken; they serve while it is unchanged.
    uint64_t m_EraseCountOfPointers = 0;
    bool m_HasPointers = false;
    bool m_PointersUsable = true;
};
