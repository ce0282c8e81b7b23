// The Object members: comparison, names and hide flags, cloning, destruction and the searches by
// managed type. Comparison, destruction, DontDestroyOnLoad and ToString accept null and destroyed
// objects without raising; the others raise on a null or destroyed receiver (BindingFrame.h).

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptingExportUtility.h"

MonoObject* Object_Internal_CloneSingle(MonoObject* data)
{
    Object* original = UnwrapRequiredArgument(data);
    return GetManagedWrapper(CloneObject(original));
}

MonoObject* Object_INTERNAL_CALL_Internal_InstantiateSingle(MonoObject* data, Vector3f* pos, Quaternionf* rot)
{
    Object* original = UnwrapRequiredArgument(data);
    return GetManagedWrapper(InstantiateObject(original, *pos, *rot));
}

void Object_Destroy(MonoObject* obj, float t)
{
    // Only the ID travels: the object may already be gone, or go before the delay runs out.
    ScheduleObjectDestruction(obj != nullptr ? GetWrapperInstanceID(obj) : 0, t);
}

void Object_DestroyImmediate(MonoObject* obj, ScriptingBool allowDestroyingAssets)
{
    // The player has no assets a script could destroy for good, so the permission is not used.
    (void)allowDestroyingAssets;
    DestroyImmediateForScript(ResolveWrapper(obj));
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindSceneObjects);
}

MonoString* Object_get_name(MonoObject* self)
{
    Object* object = UnwrapSelf(self);
    return CreateManagedStringFromCString(object->GetName());
}

void Object_set_name(MonoObject* self, MonoString* value)
{
    Object* object = UnwrapSelf(self);
    object->SetName(ManagedStringToStdString(value).c_str());
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
    if (Object* object = ResolveWrapper(target))
        DontDestroyOnLoad(object);
}

int32_t Object_get_hideFlags(MonoObject* self)
{
    return UnwrapSelf(self)->GetHideFlags();
}

void Object_set_hideFlags(MonoObject* self, int32_t value)
{
    UnwrapSelf(self)->SetHideFlags(value);
}

MonoString* Object_ToString(MonoObject* obj)
{
    return CreateManagedStringFromStdString(ObjectToString(ResolveWrapper(obj)));
}
