// The Behaviour members: the enabled switch.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"

ScriptingBool Behaviour_get_enabled(MonoObject* self)
{
    // The cast is unchecked: the receiver must wrap a Behaviour. A missing one raises before the
    // call.
    return ToScriptingBool(static_cast<Behaviour*>(UnwrapSelf(self))->GetEnabled());
}

void Behaviour_set_enabled(MonoObject* self, ScriptingBool value)
{
    // The script's boolean is converted to a native one first.
    static_cast<Behaviour*>(UnwrapSelf(self))->SetEnabled(FromScriptingBool(value));
}
