#pragma once

// The native forms of the managed types that cross the script boundary, as the binding tables
// (Runtime/Export/Bindings/Types.txt) name them. Engine records that cross as plain memory are the
// engine's own types (Vector3f, ColorRGBAf ...); managed objects stay opaque (MonoTypes.h).

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

// A managed bool. The runtime hands a bool argument over as a zero-extended integer and reads
// only the low byte of a bool result, so the binding side takes it as a 16-bit integer: an
// argument is true when nonzero, and a result must be exactly 0 or 1.
typedef int16_t ScriptingBool;

inline ScriptingBool ToScriptingBool(bool value)
{
    return value ? 1 : 0;
}

inline bool FromScriptingBool(ScriptingBool value)
{
    return value != 0;
}
