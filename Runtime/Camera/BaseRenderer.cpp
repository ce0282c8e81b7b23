/*
 * Handles a drawable's exit from the scene and the range check on its lightmap index.
 * RemoveFromScene works with or without a living Scene and ends with the visibility callback.
 */
#include "Runtime/Camera/BaseRenderer.h"

#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Utilities/LogAssert.h"

BaseRenderer::BaseRenderer(RendererKind kind)
    : m_Node(this), m_LightmapTilingOffset(1.0f, 1.0f, 0.0f, 0.0f), m_RendererKind(kind),
      m_LightmapIndex(kNoLightmap), m_CastShadows(true), m_ReceiveShadows(true)
{
}

BaseRenderer::~BaseRenderer()
{
    m_Node.sceneHook.Unlink();
}

void BaseRenderer::RemoveFromScene()
{
    if (!m_Node.sceneHook.IsInList())
        return;
    // Read up front, because leaving the scene gives up the slot that tells whether the renderer
    // was visible.
    const bool wasVisible = m_Node.slot != nullptr;
    if (Scene* scene = GetScenePtr())
        scene->RemoveRenderer(m_Node);
    else
    {
        // The scene went first (level teardown): the node is all that is left to undo.
        if (wasVisible)
        {
            m_Node.slot->flags |= kSceneSlotRemoving;
            ReleaseSceneSlot(m_Node);
        }
        m_Node.sceneHook.Unlink();
    }
    if (wasVisible)
        BecameInvisible();
}

void BaseRenderer::SetLightmapIndexInt(int index)
{
    if (index == -1)
    {
        m_LightmapIndex = kNoLightmap;
        return;
    }
    // 254 and 255 pass this test too, but they equal the reserved values: 255 reads back as -1
    // through GetLightmapIndexInt.
    if (index < 0 || index > 255)
    {
        ErrorString("Lightmap index must be less than 256");
        m_LightmapIndex = kNoLightmap;
        return;
    }
    m_LightmapIndex = static_cast<uint8_t>(index);
}
