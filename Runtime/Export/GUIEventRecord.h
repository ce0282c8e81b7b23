#pragma once

// The engine event record a managed Event holds inline after its object header: the GUI bindings
// hand its address to the GUI code. A null Event raises NullReferenceException (empty message).

#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoTypes.h"

inline GUIInputEvent& UnwrapGUIEventRecord(MonoObject* event)
{
    if (event == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return *reinterpret_cast<GUIInputEvent*>(reinterpret_cast<char*>(event) + kManagedObjectHeaderSize);
}
