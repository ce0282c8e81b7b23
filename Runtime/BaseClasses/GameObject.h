#pragma once

// Component and GameObject as far as the class registry needs them: their classes, factories and
// sizes. Game objects with their component lists, activation and messages build on these.

#include "Runtime/BaseClasses/EditorExtension.h"

class Component : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS(Component, EditorExtension)
public:
    Component(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
};

class GameObject : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS(GameObject, EditorExtension)
public:
    GameObject(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
};
