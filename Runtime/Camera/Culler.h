#pragma once

// A camera's culler: drives Scene::Cull with a callback that creates or refreshes the slots of
// the renderers found visible and fills the camera's visible list, then sends
// "OnWillRenderObject" to the renderers that asked for it. The list stays valid for the render
// loops until the camera culls again or a flush empties it.
//
// A global render depth counts the culls and camera renders in progress, so a flush in the middle
// of rendering is reported. Main thread only; the messages sent may re-enter the engine, which the
// culling flag and the render depth make safe or reported.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/Scene.h"

class Matrix4x4f;
struct SceneSlot;

typedef std::vector<SceneSlot*> VisibleSlotList;

class Culler
{
public:
    // Joins the set of live cullers.
    Culler();
    // Flushes, then leaves the set.
    ~Culler();

    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    // Appends to output the slots of the renderers that pass the mask, the frustum of worldToClip
    // with the layers' far distances (relative to the far plane; 0 keeps it) and the PVS.
    // A cull of this culler started while it runs is refused with an error.
    void Cull(const Vector3f& position, const Matrix4x4f& worldToClip, uint32_t cullingMask,
              const float relativeLayerDistances[Scene::kLayerCount], const IntermediateRendererList* intermediates,
              VisibleSlotList& output, bool usePVS, int stamp);
    // Empties the list the last cull filled; reported when that happens while rendering.
    void Flush();

    bool IsCulling() const { return m_Culling; }

private:
    static void CullCallback(void* userData, SceneNode& node, const Plane* planes, int stamp, bool isIntermediate);

    VisibleSlotList* m_Output;
    // The renderers to ask for "OnWillRenderObject" once the walk is over, by instance ID: an
    // earlier one's handler may disable or destroy a later one, and its slot may meanwhile serve
    // another renderer. Kept between culls so a steady frame does not allocate.
    std::vector<int32_t> m_WillRender;
    bool m_Culling;
};

// Flushes every live culler and releases every slot of the scene (level teardown).
void FlushAllCullers();
// Counts a cull or camera render in (true) or out (false).
void SetInsideRendering(bool inside);
int GetRenderDepth();
