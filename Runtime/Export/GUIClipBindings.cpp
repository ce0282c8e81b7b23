// The GUIClip and GUISettings members. The stack members take the current event and hand its
// inline record, with the record's own type, to the clip stack, which writes the local mouse
// position of the new top entry into it. End takes no event: Begin keeps a handle on the event it
// was given (one per Begin, for nested GUI calls), and End reads that event's type as it is then,
// after the script may have used it.

#include <cstdint>
#include <vector>

#include "PlatformDependent/Linux/CaretBlinkTime.h"
#include "Runtime/Export/GUIEventRecord.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/Mono/MonoEntryPoints.h"

namespace
{
// Handles on the events of the Begin calls not yet ended, innermost last.
std::vector<uint32_t> s_BeginEvents;

void ReleaseBeginEvents()
{
    for (uint32_t handle : s_BeginEvents)
        mono_gchandle_free(handle);
    s_BeginEvents.clear();
}
} // namespace

// ---- GUISettings ----

float GUISettings_Internal_GetCursorFlashSpeed()
{
    const int blink = GetCaretBlinkTime();
    // A system without blinking (0 or less) keeps the cursor steady.
    return blink > 0 ? 1000.0f / static_cast<float>(blink) : 0.0f;
}

// ---- GUIClip ----

void GUIClip_INTERNAL_CALL_Push(MonoObject* current, Rectf* screenRect, Vector2f* scrollOffset, Vector2f* renderOffset,
                                ScriptingBool resetOffset)
{
    GUIInputEvent& event = UnwrapGUIEventRecord(current);
    GetGUIClip().Push(event, event.type, *screenRect, *scrollOffset, *renderOffset, resetOffset != 0);
}

void GUIClip_Pop(MonoObject* current)
{
    GUIInputEvent& event = UnwrapGUIEventRecord(current);
    GetGUIClip().Pop(event, event.type);
}

ScriptingBool GUIClip_get_enabled()
{
    return GetGUIClip().GetEnabled() ? 1 : 0;
}

void GUIClip_INTERNAL_CALL_Unclip_Vector2(Vector2f* pos)
{
    *pos = GetGUIClip().Unclip(*pos);
}

void GUIClip_INTERNAL_CALL_Unclip_Rect(Rectf* rect)
{
    *rect = GetGUIClip().Unclip(*rect);
}

void GUIClip_INTERNAL_CALL_Clip_Vector2(Vector2f* absolutePos)
{
    *absolutePos = GetGUIClip().Clip(*absolutePos);
}

void GUIClip_Reapply(MonoObject* current)
{
    GUIInputEvent& event = UnwrapGUIEventRecord(current);
    GetGUIClip().Reapply(event, event.type);
}

void GUIClip_INTERNAL_CALL_SetMatrix(MonoObject* current, Matrix4x4f* m)
{
    GUIInputEvent& event = UnwrapGUIEventRecord(current);
    GetGUIClip().SetMatrix(event, event.type, *m);
}

void GUIClip_Begin(MonoObject* current)
{
    GUIInputEvent& event = UnwrapGUIEventRecord(current);
    GetGUIClip().Begin(event, event.type);
    s_BeginEvents.push_back(mono_gchandle_new(current, 0));
}

void GUIClip_INTERNAL_GetAbsoluteMousePosition(Vector2f* output)
{
    *output = GetGUIClip().GetAbsoluteMousePosition();
}

void GUIClip_End()
{
    // Without a Begin the type is unknown; 0 lets the stack report the imbalance.
    int type = 0;
    if (!s_BeginEvents.empty())
    {
        const uint32_t handle = s_BeginEvents.back();
        s_BeginEvents.pop_back();
        if (MonoObject* event = mono_gchandle_get_target(handle))
            type = UnwrapGUIEventRecord(event).type;
        mono_gchandle_free(handle);
    }
    GetGUIClip().End(type);
}

void GUIClip_EndThroughException()
{
    ReleaseBeginEvents();
    GetGUIClip().EndThroughException();
}
