/*
 * Fills an array of object pointers and ties its validity to the map's two change counters. Record
 * has to run before Install, which judges the block by the number of filled slots; the destructor
 * then puts back the window that was current before.
 */
#include "Runtime/BaseClasses/InstanceIDLookupWindow.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"

InstanceIDLookupWindow::InstanceIDLookupWindow(int32_t first, uint32_t slots)
    : m_First(first), m_Objects(slots, nullptr), m_Recorded(0), m_InsertCount(0), m_EraseCount(0),
      m_Installed(false), m_Previous(nullptr)
{
}

InstanceIDLookupWindow::~InstanceIDLookupWindow()
{
    // A window that found the map changed has uninstalled itself already; one nested inside it is
    // gone before it (each lives for one integration, on the stack of the thread that installed it).
    if (m_Installed && GetCurrentInstanceIDLookupWindow() == this)
        SetCurrentInstanceIDLookupWindow(m_Previous);
}

bool InstanceIDLookupWindow::IsDenseEnough(uint32_t slots, uint64_t objects)
{
    // Two objects justify up to 8 slots, but not 9.
    return slots != 0 && static_cast<uint64_t>(slots) <= objects * kMostSlotsPerObject;
}

void InstanceIDLookupWindow::Record(int32_t instanceID, Object* object)
{
    // Widened to 64 bits because the difference of two 32-bit IDs can overflow. With first 100, ID
    // 106 lands in slot 3 and 105 is ignored.
    const int64_t offset = static_cast<int64_t>(instanceID) - m_First;
    if (offset < 0 || (offset & 1) != 0 || (offset >> 1) >= static_cast<int64_t>(m_Objects.size()))
        return;
    Object*& slot = m_Objects[static_cast<size_t>(offset >> 1)];
    // Only a change between null and non-null moves the count, so recording an ID twice counts
    // once.
    if (slot == nullptr && object != nullptr)
        ++m_Recorded;
    else if (slot != nullptr && object == nullptr)
        --m_Recorded;
    slot = object;
}

bool InstanceIDLookupWindow::Install(const InstanceIDMap& map)
{
    if (m_Installed || !IsDenseEnough(static_cast<uint32_t>(m_Objects.size()), m_Recorded))
        return false;
    m_InsertCount = map.GetInsertCount();
    m_EraseCount = map.GetEraseCount();
    // Read before this window becomes current, or it would name itself as its predecessor.
    m_Previous = GetCurrentInstanceIDLookupWindow();
    m_Installed = true;
    SetCurrentInstanceIDLookupWindow(this);
    return true;
}

bool InstanceIDLookupWindow::IsCurrent(const InstanceIDMap& map) const
{
    // A table rebuild also raises the insert count, so it too ends the match.
    return map.GetInsertCount() == m_InsertCount && map.GetEraseCount() == m_EraseCount;
}
