/*
 * Hands out control IDs by matching hints against a list of earlier pairs. ResetIDListIndex
 * rewinds the cursor, then each CalculateNextFromHintList call searches forward from it, so the
 * same hints in the same order get the same IDs back.
 */
#include "Runtime/GUI/GUIIDState.h"

#include "Runtime/Mono/ManagedBridge.h"

// The list stores its pairs flat, hint then ID, and its cursor (a pair index) in `state`.
namespace
{
size_t GUIIDPairCount(const MonoBehaviourGUIState& list)
{
    // Integer division leaves an unpaired last element out of the count, so pair * 2 + 1 stays
    // inside the list.
    return list.controlIDs.size() / 2;
}

// A negative cursor counts as the first pair; one past the pairs finds nothing.
size_t GUIIDCursor(const MonoBehaviourGUIState& list)
{
    return list.state < 0 ? 0 : static_cast<size_t>(list.state);
}
} // namespace

void GUIIDState::SetWindowsIDListHandle(uint32_t handle)
{
    // Setting the same handle again must not free it, since it stays in use.
    if (m_WindowsIDList.idListHandle != 0 && m_WindowsIDList.idListHandle != handle)
        ReleaseManagedIDList(m_WindowsIDList.idListHandle);
    m_WindowsIDList.idListHandle = handle;
}

GUIIDState& GetGUIIDState()
{
    static GUIIDState state;
    return state;
}

void ResetIDListIndex(MonoBehaviourGUIState& list)
{
    list.state = 0;
}

void SkipToControlID(MonoBehaviourGUIState& list, int32_t controlID)
{
    for (size_t pair = GUIIDCursor(list); pair < GUIIDPairCount(list); ++pair)
    {
        if (list.controlIDs[pair * 2 + 1] == controlID)
        {
            // The cursor stops on the pair, not past it, so the next hint search can still match
            // it.
            list.state = static_cast<int32_t>(pair);
            return;
        }
    }
}

int32_t CalculateNextFromHintList(MonoBehaviourGUIState& list, int32_t hint, GUIIDState& ids)
{
    for (size_t pair = GUIIDCursor(list); pair < GUIIDPairCount(list); ++pair)
    {
        if (list.controlIDs[pair * 2] != hint)
            continue;
        // Pairs passed over stay behind the cursor. With (7, 1), (9, 2) and cursor 0, hint 9
        // returns 2 and leaves the cursor at 2; hint 7 then finds nothing and gets a new pair.
        list.state = static_cast<int32_t>(pair + 1);
        if (list.controlIDs[pair * 2 + 1] != 0)
            return list.controlIDs[pair * 2 + 1];
        break;
    }
    const int32_t id = ids.TakeNextControlID();
    list.controlIDs.push_back(hint);
    list.controlIDs.push_back(id);
    list.state = static_cast<int32_t>(GUIIDPairCount(list));
    return id;
}
