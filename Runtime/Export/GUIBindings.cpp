// The GUI members: the process-wide drawing state the managed GUI sets before it draws (colours,
// enabled), the running script's depth among the scripts' GUIs, and the GUI materials.

#include "Runtime/ExportGenerated/StandalonePlayer/GUIBindings.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Shaders/Material.h"

void GUI_INTERNAL_CALL_Internal_UpdateColors(ColorRGBAf* color, ColorRGBAf* backgroundColor, ColorRGBAf* contentColor)
{
    SetGUIColors(*color, *backgroundColor, *contentColor);
}

void GUI_Internal_SetEnabled(ScriptingBool enab)
{
    SetGUIEnabled(enab != 0);
}

int32_t GUI_get_depth()
{
    const GUIEventDelivery* delivery = GetGUIEventDelivery();
    return delivery != nullptr ? delivery->GetDepth() : 0;
}

void GUI_set_depth(int32_t value)
{
    if (GUIEventDelivery* delivery = GetGUIEventDelivery())
        delivery->SetDepth(value);
}

void GUI_InitializeGUIClipTexture()
{
    InitializeGUIClipTexture();
}

MonoObject* GUI_get_blendMaterial()
{
    return GetManagedWrapper(GetGUIBlendMaterial());
}

MonoObject* GUI_get_blitMaterial()
{
    return GetManagedWrapper(GetGUIBlitMaterial());
}

ScriptingBool GUI_get_usePageScrollbars()
{
    return ToScriptingBool(true);
}
