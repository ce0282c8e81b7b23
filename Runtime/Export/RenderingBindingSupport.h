#pragma once

// What the texture, mesh, material, drawing and render-texture bindings share: the managed arrays
// scripts hand over, read only after their length has been checked against what the engine will
// read, the managed element classes of the arrays they return, and the errors they log themselves.
// Main thread only, like every binding.

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

// The storage and element count of a managed array of records of `elementSize` bytes; a null
// array gives null and 0. An array longer than INT32_MAX elements (which no engine count can
// name) is refused with an error and also gives null and 0.
const void* GetRecordArray(MonoArray* array, size_t elementSize, int& outCount);

// A new managed array of `count` records of the element class, copied from `data` (empty for 0).
// Null with an error when the engine assembly lacks the class.
MonoArray* CreateRecordArray(const void* data, size_t count, MonoClass* elementClass);

// The engine assembly's record classes the rendering bindings return arrays of (null before the
// scripting runtime has loaded the assembly).
MonoClass* GetVector2Class();
MonoClass* GetVector3Class();
MonoClass* GetVector4Class();
MonoClass* GetColorClass();
MonoClass* GetMatrix4x4Class();
MonoClass* GetRectClass();
MonoClass* GetBoneWeightClass();
MonoClass* GetInt32Class();
MonoClass* GetByteClass();

// Logs an error of the rendering bindings about the object (0: none).
void LogRenderingBindingError(const char* message, int32_t instanceID);

class MaterialPropertyBlock;

// The records of a script's MaterialPropertyBlock (null for a null block, or one whose native
// side was already destroyed).
MaterialPropertyBlock* GetNativePropertyBlock(MonoObject* managedBlock);
