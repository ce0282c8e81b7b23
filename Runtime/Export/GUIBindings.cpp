// The GUI members: the process-wide drawing state the managed GUI sets before it draws (colours,
// enabled), the running script's depth among the scripts' GUIs, and the GUI materials.

#include "Runtime/ExportGenerated/StandalonePlayer/GUIBindings.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Shaders/Material.h"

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
