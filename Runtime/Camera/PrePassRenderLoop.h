#pragma once

// Draws a camera's opaque list through the light pre-pass, in three steps: every object's
// normals pass into a normals buffer, filling the camera's depth and marking in the stencil what
// each light may light; one draw per light (a screen quad, or a box around a small far light)
// into a light buffer with "Hidden/Internal-PrePassLighting"; and every object's final pass,
// which reads the light buffer. Objects whose shader has no pre-pass subshader are handed back
// as leftovers for the forward loop, together with the main directional light's screen-space
// shadow texture, which the forward passes reuse.
//
// The loop draws into the camera's current render texture (the image filters' source, or the
// camera's target texture); every texture it takes from the temporary pool is registered with
// the RenderLoop, which gives it back after the camera's render.
//
// One per camera, owned by its RenderLoop; buffers keep their storage between calls.
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class Light;
class LightManager;
class Material;
class RenderLoop;
class RenderTexture;
struct DeviceStencilState;

// What the pre-pass leaves for the rest of the camera's render.
struct PrePassResults
{
    // The camera's depth for the depth-texture steps: the normals buffer drawn with the camera
    // texture's depth (separateDepth false).
    RenderTexture* depthTexture = nullptr;
    RenderTexture* depthNormalsTexture = nullptr;
    // The main directional light's collected shadows, for the leftovers' forward passes.
    RenderTexture* screenShadow = nullptr;
    bool separateDepth = false;
};

class PrePassRenderLoop
{
public:
    // The light buffer that stands in when no light is drawn.
    static const int kNoLightBufferSize = 16;
    // Stencil bits: 0 drawn by the pre-pass, 1 not lightmapped, 2 beyond the shadow distance,
    // 3..6 one per layer some light leaves out (the first four such layers).
    static const int kFirstLayerStencilBit = 3;
    static const int kLayerStencilBits = 4;

    PrePassRenderLoop();

    // Sorts and draws `objects` (the opaque list); the objects without a pre-pass subshader are
    // appended to outLeftovers. Needs the camera's current render texture.
    void Render(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects,
                std::vector<RenderObjectData>& outLeftovers, PrePassResults& out);

    // The camera's depth textures of the objects drawn outside the pre-pass: the depth texture
    // after the leftovers (afterOpaque), the depth-normals texture after the transparent list.
    static void RenderDepthTextures(RenderTexture* depthTexture, Camera& camera, RenderTexture* depthNormalsTexture,
                                    const std::vector<RenderObjectData>& objects, bool separateDepth,
                                    bool afterOpaque);

    // Per layer, the stencil bit of the layers that some light leaves out, -1 for the rest.
    static void BuildLayerStencilMap(const LightManager& lights, int outMap[32]);
    // (0, far/D, 1/(0.2·D), -4): light and shadow fade from 0.8 of the shadow distance D to D;
    // (0, +infinity, 0, 1) without a distance.
    static Vector4f ComputeLightFade(float farPlane, float shadowDistance);

private:
    struct PassSetup
    {
        int transformType = -1;
        const void* material = nullptr;
        const void* shader = nullptr;
        int subShaderIndex = -1;
        float invScale = 0.0f;
        int lightmapIndex = -1;
        Vector4f lightmapScaleOffset = Vector4f(0, 0, 0, 0);
    };

    void RenderBasePass(std::vector<RenderObjectData>& outLeftovers);
    RenderTexture* RenderLighting(RenderTexture*& outMainShadow);
    void RenderLight(const Light& light, bool isMain, RenderTexture*& lightBuffer, RenderTexture*& outMainShadow);
    RenderTexture* CollectMainLightShadows(RenderTexture* shadowMap, const Light& light);
    void DrawLightGeometry(const Light& light);
    void RenderFinalPass(RenderTexture* lightBuffer);
    RenderTexture* RenderDepthNormals(RenderTexture* depthTexture);
    int StencilValueOf(const RenderObjectData& object, bool withinShadowDistance) const;
    bool IsWithinShadowDistance(const RenderObjectData& object) const;
    // The camera texture's colour or the given texture's, with the camera texture's depth.
    void SetTargetWithCameraDepth(RenderTexture& colorTexture);
    RenderTexture* GetPooledTexture(int width, int height, bool pointFilter);

    RenderLoop* m_RenderLoop = nullptr;
    std::vector<RenderObjectData>* m_Objects = nullptr;
    RenderTexture* m_CameraTexture = nullptr;
    RenderTexture* m_NormalsBuffer = nullptr;
    std::vector<uint8_t> m_HasPrePass;
    std::vector<RenderObjectData> m_DepthCandidates;
    DrawBatcher m_Batcher;
    MinMaxBounds m_ReceiverBounds;
    ShadowCameraData m_ShadowCameraData;
    int m_LayerStencilMap[32] = {};
    Vector4f m_LightFade;
    float m_ShadowDistance = 0.0f;
    int m_QualityShadows = 0;
    int m_LightmapsMode = 0;
    const DeviceStencilState* m_NoStencil = nullptr;
    Matrix4x4f m_SavedView;
    Matrix4x4f m_SavedProjection;
};
