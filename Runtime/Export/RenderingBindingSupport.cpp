/*
 * Moves arrays between scripts and the engine for the rendering bindings and gives their errors a
 * common source path. Incoming arrays are exposed in place with a checked count, and outgoing ones
 * are copied from a native buffer into a new managed array. The class getters supply the element
 * class for the outgoing direction.
 */
#include "Runtime/Export/RenderingBindingSupport.h"

#include <limits>
#include <string>

#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kGraphicsModuleSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/Graphics";
} // namespace

const void* GetRecordArray(MonoArray* array, size_t elementSize, int& outCount)
{
    // Cleared first so that each refusal leaves a count of 0 beside the null pointer.
    outCount = 0;
    if (array == nullptr)
        return nullptr;
    const uintptr_t length = GetManagedArrayLength(array);
    // Compared at full width, before the cast to int could change the value: 2147483647 elements
    // pass and 2147483648 are refused.
    if (length > static_cast<uintptr_t>(std::numeric_limits<int32_t>::max()))
    {
        LogRenderingBindingError("The array is too long for the engine to take", 0);
        return nullptr;
    }
    outCount = static_cast<int>(length);
    // This points into the managed array itself, so it is usable only while that array is alive.
    return GetManagedArrayElementAddress(array, elementSize, 0);
}

MonoArray* CreateRecordArray(const void* data, size_t count, MonoClass* elementClass)
{
    // Catches a null from the class getters below, so callers can pass their result straight in.
    if (elementClass == nullptr)
    {
        LogRenderingBindingError("The engine assembly lacks the element class of the array", 0);
        return nullptr;
    }
    return CreateManagedArrayFromBuffer(count != 0 ? data : nullptr, count, elementClass);
}

// Each generated getter asks for the class table on every call and caches nothing, so one that
// answered null early can answer with the class later.
#define QUARN_RECORD_CLASS(function, field)                                                                            \
    MonoClass* function()                                                                                              \
    {                                                                                                                  \
        const CommonManagedClasses* classes = GetCommonClassesOrNull();                                                \
        return classes != nullptr ? classes->field : nullptr;                                                          \
    }
QUARN_RECORD_CLASS(GetVector2Class, vector2)
QUARN_RECORD_CLASS(GetVector3Class, vector3)
QUARN_RECORD_CLASS(GetVector4Class, vector4)
QUARN_RECORD_CLASS(GetColorClass, color)
QUARN_RECORD_CLASS(GetMatrix4x4Class, matrix4x4)
QUARN_RECORD_CLASS(GetRectClass, rect)
QUARN_RECORD_CLASS(GetBoneWeightClass, boneWeight)
QUARN_RECORD_CLASS(GetInt32Class, int32)
QUARN_RECORD_CLASS(GetByteClass, byte)
#undef QUARN_RECORD_CLASS

void LogRenderingBindingError(const char* message, int32_t instanceID)
{
    LogMessageFromString(message, 0, kGraphicsModuleSourcePath, 0, kLogModeError, instanceID);
}
