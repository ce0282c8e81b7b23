#pragma once

// What the GameObject and Component members share: tags by name, the tag's name, and the
// component shortcuts (rigidbody, renderer ...). The Component members act on the component's
// game object through these, so both classes answer alike.
//
// The functions that raise never return on failure and leave nothing owning a resource alive in
// their frames when they do (ManagedExceptions.h); the caller must not either.

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

class GameObject;

// The tag number of the name; an unknown name raises QuarnException "Tag: %s is not defined!".
int StringToTagChecked(MonoString* tagName);
// The name of the game object's tag; a tag number without a name raises QuarnException
// "GameObject has undefined tag!".
MonoString* GetTagNameChecked(const GameObject& gameObject);
// The wrapper of the game object's first component of the class or one derived from it; null
// when there is none.
MonoObject* WrapFirstComponentOfClass(GameObject& gameObject, int32_t classID);
