/*
 * Keeps one list of instance-ID map entries from the walk that collected them until the next walk
 * takes it or it is dropped. The hand-over notes the map's insert and erase counts beside the
 * entries, and the take compares them with the counts at that moment. Either outcome of a take
 * ends in the drop, so a hand-over serves one take at most.
 */
#include "Runtime/Misc/WalkedGameObjectList.h"

#include <cstdint>
#include <utility>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
struct WalkedGameObjectList
{
    std::vector<InstanceIDMap::Entry> entries;
    uint64_t insertCount = 0;
    uint64_t eraseCount = 0;
    bool held = false;
};

WalkedGameObjectList& HeldList()
{
    static WalkedGameObjectList s_List;
    return s_List;
}
} // namespace

void HandOverWalkedGameObjects(std::vector<InstanceIDMap::Entry>&& entries)
{
    WalkedGameObjectList& list = HeldList();
    const InstanceIDMap& map = GetInstanceIDMap();
    list.entries = std::move(entries);
    list.insertCount = map.GetInsertCount();
    list.eraseCount = map.GetEraseCount();
    list.held = true;
}

bool TakeWalkedGameObjects(std::vector<Object*>& gameObjects)
{
    WalkedGameObjectList& list = HeldList();
    const InstanceIDMap& map = GetInstanceIDMap();
    const bool valid =
        list.held && list.insertCount == map.GetInsertCount() && list.eraseCount == map.GetEraseCount();
    if (valid)
    {
        // Game objects and other objects lie mixed in the list: each object is written to the next
        // free place, which advances only past a game object, so the class costs no branch.
        const size_t start = gameObjects.size();
        // Sized as if every entry were a game object, so the loop needs no growth check; the
        // second resize trims the rest.
        gameObjects.resize(start + list.entries.size() + 1);
        Object** place = gameObjects.data() + start;
        size_t count = 0;
        // With entries game object, other, game object, the writes go to places 0, 1 and 1, and
        // count ends at 2.
        for (const InstanceIDMap::Entry& entry : list.entries)
        {
            place[count] = entry.object;
            count += IsDerivedFrom(entry.classID, ClassID::GameObject) ? 1 : 0;
        }
        gameObjects.resize(start + count);
    }
    DropWalkedGameObjects();
    return valid;
}

void DropWalkedGameObjects()
{
    WalkedGameObjectList& list = HeldList();
    // Assigning a new vector gives the storage back, where clear() would keep its capacity
    // allocated.
    list.entries = std::vector<InstanceIDMap::Entry>();
    list.held = false;
}
