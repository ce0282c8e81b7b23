#pragma once

// RenderLayer (class 67, abstract): the base of components that draw into the camera of their
// game object before and after the scene (flares, halos, the GUI). A layer takes part only while
// it and its game object are active and a camera sits on the same game object; the camera calls
// RenderBeforeScene from the last registered layer to the first and RenderAfterScene from the
// first to the last.
//
// Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"

class RenderLayer : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(RenderLayer, Behaviour)
public:
    RenderLayer(ObjectAllocator& allocator, ObjectCreationMode mode);

    virtual void RenderBeforeScene() = 0;
    virtual void RenderAfterScene() = 0;

    // Joins / leaves the layer list of the camera on the same game object; nothing without one.
    void RegisterWithManager() override;
    void UnregisterFromManager() override;
};
