#pragma once

// A component without behaviour or fields of its own, kept so that files which list one on a game
// object still load it: it is created by the class factory and stores only its `Component` part,
// under its own type name.

#include "Runtime/BaseClasses/GameObject.h"

class Pipeline : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Pipeline, Component)
public:
    Pipeline(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
