#pragma once

// A camera's render-loop context: the records of what it sees this render, split by render queue
// into an opaque list (queues up to 2500) and a transparent one, and the loop of the camera's
// rendering path that draws them. The skybox is drawn between the two lists. One RenderLoop per
// camera, owned by it; the lists keep their storage between frames.
//
// A light pre-pass camera needs a render texture with a depth buffer to draw into (the image
// filters' source or its target texture); without one it draws with the forward loop.
//
// Main thread only.

#include <memory>
#include <vector>

#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class RenderTexture;
class ForwardShaderRenderLoop;
class PrePassRenderLoop;
class VertexLitRenderLoop;

#include "Runtime/Misc/PlayerSettings.h"

class RenderLoop
{
public:
    static const int kMaxTemporaryTextures = 8;

    RenderLoop();
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Copies the camera's view matrix, position and projection kind; empties both lists and
    // forgets the temporary textures.
    void PrepareForCamera(Camera& camera);
    // Turns the visible list into records (a slot without node is skipped; a missing material
    // draws with the hidden default material) and splits them by queue.
    void BuildObjects(const std::vector<SceneSlot*>& visibleSlots);
    // Refused with an error beyond kMaxTemporaryTextures.
    void AddTemporaryTexture(RenderTexture* texture);
    // Returns every held texture to the temporary pool.
    void ReleaseTemporaryTextures();

    Camera* GetCamera() const { return m_Camera; }
    const Matrix4x4f& GetWorldToCamera() const { return m_WorldToCamera; }
    const Vector3f& GetCameraPosition() const { return m_CameraPosition; }
    // The half-open queue range of the list being drawn; queue callbacks run within it.
    int GetQueueStart() const { return m_QueueStart; }
    int GetQueueEnd() const { return m_QueueEnd; }
    void SetQueueRange(int start, int end)
    {
        m_QueueStart = start;
        m_QueueEnd = end;
    }
    std::vector<RenderObjectData>& GetOpaqueObjects() { return m_OpaqueObjects; }
    std::vector<RenderObjectData>& GetTransparentObjects() { return m_TransparentObjects; }
    VertexLitRenderLoop& GetVertexLitLoop() { return *m_VertexLitLoop; }
    ForwardShaderRenderLoop& GetForwardLoop() { return *m_ForwardLoop; }
    PrePassRenderLoop& GetPrePassLoop() { return *m_PrePassLoop; }
    // The opaque objects the pre-pass could not draw, for the forward loop.
    std::vector<RenderObjectData>& GetPrePassLeftovers() { return m_PrePassLeftovers; }

private:
    Camera* m_Camera = nullptr;
    Matrix4x4f m_WorldToCamera;
    Vector3f m_CameraPosition;
    bool m_Orthographic = false;
    int m_QueueStart = 0;
    int m_QueueEnd = 0;
    std::vector<RenderObjectData> m_OpaqueObjects;
    std::vector<RenderObjectData> m_TransparentObjects;
    std::vector<RenderObjectData> m_PrePassLeftovers;
    std::unique_ptr<PrePassRenderLoop> m_PrePassLoop;
    std::unique_ptr<ForwardShaderRenderLoop> m_ForwardLoop;
    std::unique_ptr<VertexLitRenderLoop> m_VertexLitLoop;
    RenderTexture* m_TemporaryTextures[kMaxTemporaryTextures] = {};
    int m_TemporaryTextureCount = 0;
};

// Builds the records, draws the opaque list, the camera's skybox, then the transparent list.
void RunRenderLoop(Camera& camera, RenderLoop& loop, int renderingPath, const std::vector<SceneSlot*>& visibleSlots);
// The camera's setting (or the player's for -1), stepped down to what the device can do: light
// pre-pass to forward, forward to vertex lit (RenderingPath values).
int GetActualRenderingPath(const Camera& camera);
