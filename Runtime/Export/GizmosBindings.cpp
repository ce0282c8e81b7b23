// Gizmos are drawn only in the editor; the player answers the defaults a script would see before
// setting anything: white and the identity matrix. The Event members share the module.

#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/GizmosBindings.h"
#include "Runtime/Export/GUIEventRecord.h"
#include "Runtime/Mono/ManagedBridge.h"

void Gizmos_INTERNAL_get_color(ColorRGBAf* value)
{
    *value = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

void Gizmos_INTERNAL_get_matrix(Matrix4x4f* value)
{
    Matrix4x4f identity;
    for (int index = 0; index < 4; ++index)
        identity.Get(index, index) = 1.0f;
    *value = identity;
}

// ---- Event ----
// The managed Event holds the engine's GUIInputEvent inline after the object header; its command
// name is a malloc'd string the record owns.

void Event_CopyInternal(MonoObject* first, MonoObject* second)
{
    const GUIInputEvent& source = UnwrapGUIEventRecord(first);
    UnwrapGUIEventRecord(second).CopyFrom(source);
}

MonoString* Event_ConvertCStringToString(void* cString)
{
    return CreateManagedStringFromCString(cString != nullptr ? static_cast<const char*>(cString) : "");
}

void* Event_ConvertStringToCString(void* oldCString, MonoString* value)
{
    std::free(oldCString);
    if (value == nullptr)
        return nullptr;
    const std::string text = ManagedStringToStdString(value);
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
