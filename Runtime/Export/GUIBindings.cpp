// The GUI members that answer without the GUI state.

#include "Runtime/ExportGenerated/StandalonePlayer/GUIBindings.h"

ScriptingBool GUI_get_usePageScrollbars()
{
    return ToScriptingBool(true);
}
