#pragma once

// GUILayer (class 92): the component that makes the camera of its game object draw the registered
// screen-space GUI elements over its finished image, and answer which element lies under a
// screen point. It stays out of the camera's render-layer list: the camera looks its own enabled
// GUILayer up at the end of every render (after the image filters).
//
// Main thread only.

#include "Runtime/Camera/RenderLayer.h"

class Camera;
class GUIElement;

class GUILayer : public RenderLayer
{
    QUARN_DECLARE_OBJECT_CLASS(GUILayer, RenderLayer)
public:
    GUILayer(ObjectAllocator& allocator, ObjectCreationMode mode) : RenderLayer(allocator, mode) {}

    // Makes every camera draw its enabled GUILayer after its image filters, and the player loop
    // draw its screen textures through GUI texture drawing.
    static void InitializeClass();
    static void CleanupClass();

    void RegisterWithManager() override {}
    void UnregisterFromManager() override {}
    void RenderBeforeScene() override {}
    // Applies the registry's queued changes, then draws the elements whose game-object layer the
    // camera's culling mask shows, smallest local z first (the largest z ends on top).
    void RenderAfterScene() override;

    // The element with the largest local z whose rectangle holds the screen point (pixels of the
    // camera's screen), among those registered as of the last layer draw, on a layer the camera
    // shows other than 2; none outside the camera's viewport.
    GUIElement* HitTest(float x, float y);
};

// Hands GUILayer, GUIElement, GUITexture and GUIText to the engine class list; false when the list
// refuses.
bool ProvideGUILayerClasses();
