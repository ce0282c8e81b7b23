// The ScriptableObject members: instances are engine MonoBehaviour objects without a game object,
// made by the scripting runtime's export utilities.

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ScriptingExportUtility.h"

void ScriptableObject_Ctor(MonoObject* self)
{
    CreateScriptableObjectFromConstructor(self);
}

void ScriptableObject_INTERNAL_CALL_SetDirty(MonoObject* self)
{
    // The player keeps no dirty state; only a dead receiver is reported.
    UnwrapSelf(self);
}
