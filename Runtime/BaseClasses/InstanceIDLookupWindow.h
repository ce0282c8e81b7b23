#pragma once

// A dense view of the instance-ID map over one block of IDs that only one loader hands out: a
// level's objects are numbered first, first + 2, first + 4 ... from a block exclusive to the level.
// While the level's objects are repaired and woken, they look each other up by ID thousands of
// times, and the map's hash scatters those neighbouring IDs over a large table: a cache miss each.
// The window answers them from an array in ID order instead.
//
// It answers exactly what the map would: the loader records every object it entered into the map
// under a block ID, and nothing else in the process has IDs of the block. The answers are only
// trusted while the map is unchanged since the window was installed (same insert and erase
// counts); after any change the window stops answering for good and look-ups go to the map.
//
// Threads: installed for the calling thread only (the main thread, which reads the map without
// its lock); other threads never see it. Windows nest; destroying one uninstalls it.

#include <cstdint>
#include <vector>

class InstanceIDMap;
class Object;

class InstanceIDLookupWindow
{
public:
    // Blocks with more than this many slots per recorded object get no window: a hostile file's
    // huge local IDs must not cost an array much larger than its objects.
    static constexpr uint32_t kMostSlotsPerObject = 4;

    // The block first, first + 2 ... first + 2 * (slots - 1). No slot holds an object yet.
    InstanceIDLookupWindow(int32_t first, uint32_t slots);
    // Uninstalls it when it is still the calling thread's window.
    ~InstanceIDLookupWindow();
    InstanceIDLookupWindow(const InstanceIDLookupWindow&) = delete;
    InstanceIDLookupWindow& operator=(const InstanceIDLookupWindow&) = delete;

    // Whether a block of `slots` slots is worth a window for `objects` objects of it.
    static bool IsDenseEnough(uint32_t slots, uint64_t objects);

    // Records that the map gives `object` for `instanceID`; IDs outside the block are ignored.
    void Record(int32_t instanceID, Object* object);
    // With the map's lock held (so no other thread changes it meanwhile), after every object of
    // the block in the map has been recorded: from now on FindObjectByInstanceID on this thread
    // answers block IDs from the window, while the map stays unchanged. False, and not installed,
    // when too few objects were recorded for the block's size.
    bool Install(const InstanceIDMap& map);

    // Whether the map may have changed since Install.
    bool IsCurrent(const InstanceIDMap& map) const;
    // True with the answer when the ID lies in the block: even distance from its start, in range.
    bool Lookup(int32_t instanceID, Object*& object) const
    {
        const int64_t offset = static_cast<int64_t>(instanceID) - m_First;
        if (offset < 0 || (offset & 1) != 0 || (offset >> 1) >= static_cast<int64_t>(m_Objects.size()))
            return false;
        object = m_Objects[static_cast<size_t>(offset >> 1)];
        return true;
    }

private:
    int32_t m_First;
    std::vector<Object*> m_Objects;
    uint64_t m_Recorded;
    uint64_t m_InsertCount;
    uint64_t m_EraseCount;
    bool m_Installed;
    // The window that was the thread's before this one, restored when this one goes.
    const InstanceIDLookupWindow* m_Previous;
};
