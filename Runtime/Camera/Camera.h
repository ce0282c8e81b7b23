#pragma once

// Camera (class 20): the component that looks at the scene. It owns the view, projection and
// clip matrices (computed from its transform and settings, or set by scripts), its viewport in
// the window or in a target render texture, its clear mode, culling mask and per-layer cull
// distances, and the per-camera objects culling fills (the visible list and the culler). While
// its game object is active and it is enabled it is registered with the RenderManager, which
// culls and renders the cameras once per frame in depth order.
//
// Matrices are cached behind dirty flags. A matrix or aspect that a script set explicitly stays
// until the matching reset call, whatever else changes.
//
// Stored form (version 2), after the Behaviour part: "m_ClearFlags", "m_BackGroundColor",
// "m_NormalizedViewPortRect", "near clip plane", "far clip plane", "field of view",
// "orthographic", alignment, "orthographic size", "m_Depth", "m_CullingMask",
// "m_RenderingPath", "m_TargetTexture". Version 1 kept the projection settings in a "Viewport"
// record "m_Viewport", which a converting read still understands.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BitField.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class BaseRenderer;
class Cubemap;
class Culler;
class Material;
class RenderLayer;
class RenderLoop;
class RenderTexture;
class Shader;
struct SceneSlot;

enum CameraClearMode
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepthOnly = 3,
    kCameraClearNothing = 4,
};

// Bits of a camera's depth texture mode.
const int kDepthTextureModeDepth = 1;
const int kDepthTextureModeDepthNormals = 2;

class Camera : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Camera, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kLayerCount = 32;
    // m_RenderingPath: this, or one of the player settings' RenderingPath values.
    static const int kRenderingPathUsePlayerSettings = -1;
    // The version this class writes.
    static const int kSerializedVersion = 2;
    typedef std::vector<SceneSlot*> VisibleList;

    Camera(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Leaves the render manager, flushes and deletes the culler.
    ~Camera() override;

    // Binds "OnTransformChanged" and tells the converting reader that the old "is ortho graphic"
    // is the current "orthographic".
    static void InitializeClass();

    // The screen-space GUI a camera draws over its finished image (after the image filters). Its
    // library stands above this one and installs the drawing here; none draws nothing.
    using GUILayerRenderFunction = void (*)(Camera& camera);
    static void SetGUILayerRenderFunction(GUILayerRenderFunction function);

    void ResetToDefaults() override;
    // Re-sorts a registered camera (depth or target may have changed), dirties the caches,
    // refreshes an implicit aspect and converts old clear flags. Bit 0 of mode skips the re-sort.
    void AwakeAfterLoad(int mode) override;
    // Rendering path into -1...2; a perspective near plane of at least 0.01; far at least
    // near + 0.01.
    void CheckConsistency() override;

    // Behaviour: joins / leaves the render manager.
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    // ---- Settings ----
    void SetFieldOfView(float degrees);
    void SetNearClipPlane(float distance);
    void SetFarClipPlane(float distance);
    void SetOrthographicSize(float halfHeight);
    void SetOrthographic(bool orthographic);
    float GetFieldOfView() const { return m_FieldOfView; }
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    bool GetOrthographic() const { return m_Orthographic; }

    // A script aspect stays until ResetAspect; ResetAspect follows the viewport's pixel size.
    void SetAspect(float aspect);
    void ResetAspect();
    float GetAspect() const { return m_Aspect; }
    bool IsImplicitAspect() const { return m_ImplicitAspect; }

    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    // Stored as given; GetClearFlags converts values of older data.
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    // The value as stored, without GetClearFlags's conversion: what scripts read back.
    uint32_t GetStoredClearFlags() const { return m_ClearFlags; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    int GetRenderingPath() const { return m_RenderingPath; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }
    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    // 32 distances; 0 uses the far clip plane for that layer.
    void SetLayerCullDistances(const float distances[kLayerCount]);
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }

    // An enabled camera on an active game object is re-sorted by the render manager.
    void SetDepth(float depth);
    float GetDepth() const { return m_Depth; }

    void SetNormalizedViewportRect(const Rectf& rect);
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    // A pixel rectangle of the current base rectangle (see GetScreenViewportRect).
    void SetPixelRect(const Rectf& rect);

    // Moves a registered camera between the render manager's window and texture lists.
    void SetTargetTexture(RenderTexture* texture);
    RenderTexture* GetTargetTexture() const;
    int32_t GetTargetTextureInstanceID() const { return m_TargetTexture.GetInstanceID(); }
    // The texture the render in progress draws into (null: the window).
    RenderTexture* GetCurrentTargetTexture() const;
    void SetCurrentTargetTexture(RenderTexture* texture);

    void SetReplacementShader(Shader* shader, const std::string& tag);
    void ResetReplacementShader();
    int32_t GetReplacementShaderInstanceID() const { return m_ReplacementShader.GetInstanceID(); }
    const std::string& GetReplacementTag() const { return m_ReplacementTag; }

    // ---- Matrices ----
    // Scale(1, 1, -1) x the inverse of the transform's rotation and position (no scale): the
    // camera looks along -z of its view space.
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    // The projection with another near plane, always computed (shadows, skyboxes).
    void GetProjectionMatrixWithNear(float nearPlane, Matrix4x4f& outMatrix) const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    bool IsImplicitProjection() const { return m_ImplicitProjection; }
    bool IsImplicitWorldToCamera() const { return m_ImplicitWorldToCamera; }

    // ---- Rectangles, in pixels ----
    // The viewport in the target texture, else in the window at the origin, clipped to it.
    Rectf GetScreenViewportRect() const;
    // As above, but window cameras measure in the render manager's camera rectangle, origin
    // included.
    Rectf GetCameraRect() const;
    // The whole current target when it is not the camera's own target, else GetCameraRect.
    Rectf GetRenderTargetRect() const;

    // ---- Coordinate conversions ----
    // Screen: pixels of GetScreenViewportRect; viewport: 0...1 over it; z: distance in front of
    // the camera along its view direction.
    Vector3f WorldToScreenPoint(const Vector3f& point, bool* ok = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& point) const;
    Vector3f WorldToViewportPoint(const Vector3f& point) const;
    Vector3f ViewportToWorldPoint(const Vector3f& point) const;
    Vector3f ScreenToViewportPoint(const Vector3f& point) const;
    Vector3f ViewportToScreenPoint(const Vector3f& point) const;
    Ray ScreenPointToRay(const Vector2f& point) const;
    Ray ViewportPointToRay(const Vector2f& point) const;
    Vector3f ViewportToCameraPoint(const Vector3f& point) const;
    float GetFarPlaneWorldWidth() const;

    // ---- Other ----
    // False for an empty or off-target viewport, near >= far, a degenerate orthographic size, or
    // a perspective camera with near <= 0 or no field of view.
    bool IsValidToRender() const;
    // 1-4; values of older data are converted once and stored.
    int GetClearFlags();
    void AddRenderLayer(RenderLayer* layer);
    void RemoveRenderLayer(RenderLayer* layer);
    const std::vector<RenderLayer*>& GetRenderLayers() const { return m_RenderLayers; }
    // One-frame renderers queued for this camera's next render only; the camera owns them and
    // destroys them when that render returns, drawn or not (a camera that cannot render would
    // otherwise keep them queued for ever).
    void AddIntermediateRenderer(BaseRenderer& renderer) { m_IntermediateRenderers.push_back(&renderer); }
    const std::vector<BaseRenderer*>& GetIntermediateRenderers() const { return m_IntermediateRenderers; }
    void ClearIntermediateRenderers();
    // Transform, layer and every setting; the projection's implicit flag stays this camera's own.
    void CopyFrom(const Camera& other);

    const Vector3f& GetVelocity() const { return m_Velocity; }
    // At each render: velocity from the distance moved since the last one.
    void UpdateVelocity();
    Vector3f GetPosition() const;

    // The culling output, for the culler and the render loops; 200 entries reserved.
    VisibleList& GetVisibleList() { return m_VisibleList; }
    const VisibleList& GetVisibleList() const { return m_VisibleList; }
    // The camera's culler, made by the first cull. Ownership stays with the camera.
    Culler* GetCuller() const { return m_Culler.get(); }
    void SetCuller(std::unique_ptr<Culler> culler);

    // ---- Culling (Culler.h does the walk) ----
    // Empties the visible list; for a camera valid to render sends "OnPreCull" and, when the
    // culling mask is not 0 and the camera is enabled on an active game object (or force is
    // set), culls the scene into the visible list.
    void Cull(const Vector3f& position, const Matrix4x4f& worldToClip, bool usePVS, bool force);
    // From the transform's position with the camera's own clip matrix and the PVS; the render
    // manager's cull of each enabled camera.
    void StandardCull();
    // The same for a disabled camera too (script and cubemap renders).
    void ForcedCull();
    // Per layer: 0 when the layer uses the far plane, else its distance minus the far plane.
    void GetLayerCullDistancesRelative(float outDistances[kLayerCount]) const;

    // The message handler of "OnTransformChanged".
    void OnTransformChanged();

    // ---- Rendering (CameraRendering.cpp) ----
    enum RenderFlags
    {
        // Render even when the component is disabled (script and cube-map renders).
        kRenderForced = 1,
        // Make the camera's target current and set the viewport.
        kRenderActivateTarget = 2,
        kRenderPrepareImageFilters = 4,
        // Script renders that leave the camera's target and matrices on the device.
        kRenderDontRestore = 8,
    };
    // Renders the culled visible list: target and matrices, the clear, the render loop of the
    // camera's path with the skybox, the render layers and "OnRenderObject".
    void Render(int flags, Shader* replacement, const std::string& replacementTag);
    // Target, viewport, matrices and the per-camera built-in shader values.
    void PrepareRenderState(int flags);
    // "OnPreRender", the clear, the render loop, "OnPostRender".
    void RenderWithPath(bool explicitReplacement, Shader* replacement, const std::string& replacementTag);
    // Culls and renders outside the render manager's pass; unless flag 8, the device's target,
    // viewport, current camera and matrices are put back afterwards.
    void RenderFromScript(int flags, Shader* replacement, const std::string& replacementTag);
    void SetupCurrent();
    // The camera's clear over its target rectangle, with the skybox when it clears with one.
    void DoClear();
    // The skybox, when the camera clears with one and has a skybox material.
    void RenderSkybox();
    // The enabled Skybox component's material, else the level's; null for none.
    Material* GetSkyboxMaterial();
    // Renders the faces of faceMask (bit i: face i of +x, -x, +y, -y, +z, -z) from the camera's
    // position with a 90-degree square projection. False, with an error for wrong input, when
    // nothing could be rendered.
    bool RenderToCubemap(RenderTexture* target, int faceMask);
    bool RenderToCubemap(Cubemap* target, int faceMask);
    // 0 vertex lit, 1 forward, 2 light pre-pass, as the device allows.
    int GetActualRenderingPath() const;
    RenderLoop& GetRenderLoop() { return *m_RenderLoop; }
    // The filters of the camera's "OnRenderImage" scripts.
    ImageFilters& GetImageFilters() { return m_ImageFilters; }
    // The depth textures of the render in progress (depthTextureMode bits 1 and 2); null outside
    // a render and when the mode does not ask for them.
    RenderTexture* GetDepthTexture() const;
    RenderTexture* GetDepthNormalsTexture() const;

private:
    // What the normalized viewport is measured in: the target texture, else the window at the
    // origin.
    Rectf GetScreenViewportRectBase() const;
    void MarkAllCachesDirty();
    void RefreshAspectFromViewport();
    // Re-adds a registered camera so the render manager sorts and lists it again.
    void ReregisterWithManager();
    template<class TransferFunction>
    void TransferVersion1(TransferFunction& transfer);
    // Renders the masked faces into the current m_TargetTexture; `readBack` copies each face into it.
    void RenderCubemapFaces(RenderTexture& target, int faceMask, Cubemap* readBack);
    // The depth textures that depthTextureMode asks for, rendered with replacement shaders.
    void UpdateDepthTextures();
    // One depth texture into the slot (an instance ID, returned to the pool first).
    void RenderDepthTexture(int32_t& slot, int colorFormat, const char* shaderName, const ColorRGBAf& clearColor,
                            const char* propertyName);
    void ReleaseDepthTextures();
    // Whether the scene must be drawn into the window first and copied for the filters (the
    // window is multisampled, or the clear keeps what was there).
    bool NeedsScreenGrab(bool prePass);
    void GrabScreenForImageFilters(bool prePass);

    VisibleList m_VisibleList;
    uint32_t m_ClearFlags;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    std::vector<RenderLayer*> m_RenderLayers;
    std::vector<BaseRenderer*> m_IntermediateRenderers;
    BitField m_CullingMask;
    float m_Depth;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize;
    float m_FieldOfView;
    float m_NearClip;
    float m_FarClip;
    int32_t m_RenderingPath;
    float m_LayerCullDistances[kLayerCount];
    float m_Aspect;
    std::unique_ptr<Culler> m_Culler;
    std::unique_ptr<RenderLoop> m_RenderLoop;
    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable bool m_DirtyWorldToCameraMatrix;
    mutable bool m_DirtyProjectionMatrix;
    mutable bool m_DirtyWorldToClipMatrix;
    bool m_ImplicitWorldToCamera;
    bool m_ImplicitProjection;
    bool m_ImplicitAspect;
    bool m_Orthographic;
    PPtr<RenderTexture> m_TargetTexture;
    PPtr<RenderTexture> m_CurrentTargetTexture;
    int32_t m_CubemapFace;
    PPtr<Shader> m_ReplacementShader;
    std::string m_ReplacementTag;
    int32_t m_DepthTextureMode;
    ImageFilters m_ImageFilters;
    // Held by instance ID: scripts may destroy what they find in the global properties.
    int32_t m_DepthTexture = 0;
    int32_t m_DepthNormalsTexture = 0;
};

// Hands Camera, RenderManager and RenderLayer to the engine class list; whoever starts the engine with
// rendering calls it before RegisterEngineClasses. False with an error when the list refuses one.
bool ProvideCameraClasses();

// Terrains are scripts that draw themselves while a camera culls: a camera whose culling mask is
// not empty calls this with its mask before it collects renderers. Installed by the scripting
// runtime; nothing is called while none is installed.
typedef void TerrainCullingFunction(uint32_t cullingMask);
void SetTerrainCullingFunction(TerrainCullingFunction* function);
