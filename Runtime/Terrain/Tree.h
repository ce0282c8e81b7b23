#pragma once

// A tree that is an ordinary game object: before its mesh renderer draws, the wind at the
// renderer's bounds goes into the renderer's property block as "_Wind", which the tree shaders
// bend the mesh by. It asks the camera for "OnWillRenderObject" through its message mask.
//
// Registered class 193. Main thread only.

#include "Runtime/BaseClasses/GameObject.h"

class Tree : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Tree, Component)
    QUARN_DECLARE_TRANSFER()
public:
    Tree(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    // Registers the "OnWillRenderObject" handler.
    static void InitializeClass();
    // The bit that makes the camera send "OnWillRenderObject" to a visible renderer's game object.
    int GetSupportedMessageMask() override { return 16; }

    void OnWillRenderObject();
};
