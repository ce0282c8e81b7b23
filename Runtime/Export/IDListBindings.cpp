// The IDList members: the control-ID list of one behaviour's GUI state (or of the in-game
// windows). The managed list holds the native list in its first field; the engine clears that
// field when the behaviour is destroyed, so a script still holding the list gets an exception
// that names the call instead of a crash.

#include <cstdint>

#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.h"
#include "Runtime/GUI/GUIIDState.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"

namespace
{
MonoBehaviourGUIState& NativeIDList(MonoObject* self, const char* member)
{
    void* list = self != nullptr ? GetTrackedReferencePointer(self) : nullptr;
    if (list == nullptr)
        RaiseNullReferenceException("%s accessing GUI state from destroyed monobehaviour", member);
    return *static_cast<MonoBehaviourGUIState*>(list);
}
} // namespace

void IDList_Internal_SkipToControlID(MonoObject* self, int32_t id)
{
    SkipToControlID(NativeIDList(self, "SkipToControlID"), id);
}

int32_t IDList_CalculateNextFromHintList(MonoObject* self, int32_t hint)
{
    return CalculateNextFromHintList(NativeIDList(self, "CalculateNextFromHintList"), hint, GetGUIIDState());
}

void IDList_ResetIdx(MonoObject* self)
{
    ResetIDListIndex(NativeIDList(self, "ResetIDx"));
}
