/*
 * Joins a render layer to its camera's list and takes it out again, looking the camera up afresh
 * each time instead of remembering which one it joined.
 */
#include "Runtime/Camera/RenderLayer.h"

#include "Runtime/Camera/Camera.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(RenderLayer)

RenderLayer::RenderLayer(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
}

void RenderLayer::RegisterWithManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        camera->AddRenderLayer(this);
}

void RenderLayer::UnregisterFromManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        camera->RemoveRenderLayer(this);
}
