// The GUIUtility members: the GUI dispatcher's state as the managed GUI reads and sets it while a
// script's OnGUI runs, the clipboard, and the input manager's text-input state. Without a
// dispatcher (a player that has not started its GUI) the getters answer the defaults and the
// setters change nothing.

#include <cstdint>
#include <string>

#include "PlatformDependent/Linux/Clipboard.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIIDState.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"

MonoString* GUIUtility_get_systemCopyBuffer()
{
    return CreateManagedStringFromStdString(GetClipboardText());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
    SetClipboardText(value != nullptr ? ManagedStringToStdString(value) : std::string());
}

MonoObject* GUIUtility_GetInGameWindowsIDList()
{
    const uint32_t handle = GetGUIIDState().GetWindowsIDList().idListHandle;
    return handle != 0 ? mono_gchandle_get_target(handle) : nullptr;
}

ScriptingBool GUIUtility_CurrentScriptHasKeyboardFocus()
{
    const GUIEventDelivery* delivery = GetGUIEventDelivery();
    return delivery != nullptr && delivery->CurrentScriptHasKeyboardFocus() ? 1 : 0;
}

ScriptingBool GUIUtility_GetMouseUsed()
{
    const GUIEventDelivery* delivery = GetGUIEventDelivery();
    return delivery != nullptr && delivery->GetMouseUsed() ? 1 : 0;
}

ScriptingBool GUIUtility_get_textFieldInput()
{
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetTextFieldInput() ? 1 : 0;
}

MonoString* GUIUtility_get_compositionString()
{
    const InputManager* input = GetInputManager();
    return CreateManagedStringFromStdString(input != nullptr ? input->GetCompositionString() : std::string());
}

void GUIUtility_SetHasKeyboardControl(ScriptingBool)
{
    // Whatever the script passes, the running script now has keyboard control.
    if (GUIEventDelivery* delivery = GetGUIEventDelivery())
        delivery->SetHasKeyboardControl();
}

MonoObject* GUIUtility_Internal_LoadSkin(int32_t skinIndex)
{
    // Only the first position holds a skin: the built-in one, fetched again when it was destroyed.
    static int32_t s_Skins[3] = {0, 0, 0};
    if (skinIndex < 0 || skinIndex > 2)
        return nullptr;
    if (skinIndex == 0 && (s_Skins[0] == 0 || PPtr<Object>(s_Skins[0]).Resolve() == nullptr))
    {
        Object* skin = GetBuiltinResourceTable().GetResource(ClassID::MonoBehaviour, "GameSkin/GameSkin.guiskin");
        s_Skins[0] = skin != nullptr ? skin->GetInstanceID() : 0;
    }
    if (s_Skins[skinIndex] == 0)
        return nullptr;
    MonoBehaviour* behaviour = PPtr<MonoBehaviour>(s_Skins[skinIndex]).ResolveChecked();
    return behaviour != nullptr ? behaviour->GetInstance() : nullptr;
}
