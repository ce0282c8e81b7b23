// Camera::Render and its steps. A camera render renders the depth textures its mode asks for,
// sets up the target (the image filters' texture while filters exist), viewport, matrices and
// per-camera shader values, clears, draws the visible list through the render loop of the
// camera's path with the skybox between the opaque and the transparent objects, or with a
// replacement shader, then the render layers, "OnRenderObject" and the image filters.

#include "Runtime/Camera/CameraRendering.h"

#include <cmath>

#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/GrabPass.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderSetupNames.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/ReplacementRenderLoop.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/Skybox.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Null until a GUI library installs its drawing; Render tests it before the call, so running
// without one is valid.
Camera::GUILayerRenderFunction s_GUILayerRender = nullptr;

// The two cubemap formats that RenderToCubemap accepts for read-back; others are refused with an
// error.
const int kTextureFormatRGB24 = 3;
const int kTextureFormatARGB32 = 5;

// The three rows of each cube face's view rotation (right, up, minus the view direction), faces
// +x, -x, +y, -y, +z, -z.
const float kCubeFaceAxes[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// Adapts Render to the manager's callback. The null replacement makes Render fall back to the
// camera's own replacement shader and tag.
void RenderFromManager(Camera& camera, int flags)
{
    camera.Render(flags, nullptr, std::string());
}

// Publishes the values shaders read about the camera and the time. The matrices are built from the
// transform, without its scale and without the z flip of GetWorldToCameraMatrix, so a view matrix
// set with SetWorldToCameraMatrix reaches the device through PrepareRenderState but does not
// change these values.
void SetCameraShaderProps(Camera& camera)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    const Transform* transform = camera.QueryComponent<Transform>();
    Matrix4x4f cameraToWorld;
    if (transform != nullptr)
        cameraToWorld.SetTRS(transform->GetPosition(), transform->GetRotation(), Vector3f(1, 1, 1));
    else
        cameraToWorld.SetIdentity();
    Matrix4x4f worldToCamera;
    InvertMatrix3x4(cameraToWorld, worldToCamera);
    const Vector3f position = camera.GetPosition();
    params.SetVectorParam(kShaderVecWorldSpaceCameraPos, Vector4f(position.x, position.y, position.z, 0));
    params.SetMatrixParam(kShaderMatWorldToCamera, worldToCamera);
    params.SetMatrixParam(kShaderMatCameraToWorld, cameraToWorld);
    Matrix4x4f flipY;
    flipY.SetScale(Vector3f(1, -1, 1));
    if (PropertySheet* globals = GetGlobalProperties())
    {
        Matrix4x4f reflection;
        // The flip is applied in camera space, before the step to world space, so the result is
        // the camera-to-world matrix with its y axis column negated.
        MatrixProduct4x4(cameraToWorld, flipY, reflection);
        globals->SetMatrix(GetRenderSetupNames().reflection, reflection);
    }

    const TimeManager* time = GetTimeManager();
    const float t = time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
    const float pi = 3.14159265358979f;
    // Scaled copies of the time save shaders the multiplication: at t = 20 the vector is (1, 20,
    // 40, 60).
    params.SetVectorParam(kShaderVecTime, Vector4f(t * 0.05f, t, 2 * t, 3 * t));
    params.SetVectorParam(kShaderVecSinTime,
                          Vector4f(std::sin(t / 8), std::sin(t / 4), std::sin(t / 2), std::sin(t)));
    params.SetVectorParam(kShaderVecCosTime,
                          Vector4f(std::cos(t / 8), std::cos(t / 4), std::cos(t / 2), std::cos(t)));
    // Each multiple is wrapped separately into 0...pi: at t = 4 the values are about 0.86, 1.72,
    // 2.58 and 0.29.
    params.SetVectorParam(kShaderVecPiTime, Vector4f(std::fmod(t, pi), std::fmod(2 * t, pi), std::fmod(3 * t, pi),
                                                     std::fmod(4 * t, pi)));

    const float nearPlane = camera.GetNear();
    const float farPlane = camera.GetFar();
    params.SetVectorParam(kShaderVecProjectionParams, Vector4f(device.GetInvertProjectionMatrix() ? -1.0f : 1.0f,
                                                               nearPlane, farPlane, 1.0f / farPlane));
    const Rectf screen = camera.GetScreenViewportRect();
    // z and w hold one plus the size of a pixel, so a shader gets 1 / width as z - 1: a width of
    // 800 gives 1.00125.
    params.SetVectorParam(kShaderVecScreenParams, Vector4f(screen.width, screen.height, 1.0f + 1.0f / screen.width,
                                                           1.0f + 1.0f / screen.height));
    const float ratio = farPlane / nearPlane;
    // Factors that turn a depth buffer value d into a distance: 1 / (x * d + y) is a fraction of
    // the far plane, 1 / (z * d + w) is in world units. With near 0.5 and far 100 the vector is
    // (-199, 200, -1.99, 2): d = 0 gives 1 / 2 = 0.5, the near plane, and d = 1 gives 1 / 0.01 =
    // 100, the far plane.
    params.SetVectorParam(kShaderVecZBufferParams, Vector4f(1.0f - ratio, ratio, (1.0f - ratio) / farPlane,
                                                            ratio / farPlane));
}

bool IsEnabledOrForced(const Camera& camera, int flags)
{
    return (flags & Camera::kRenderForced) != 0 || camera.GetEnabled();
}

const char* const kSoftParticlesKeyword = "SOFTPARTICLES_ON";

bool AreSoftParticlesOn()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality != nullptr && quality->GetCurrent().softParticles;
}

// An ID of 0 is an empty slot and skips the lookup. Callers test the result for null, since a
// texture may be gone while its ID is still held.
RenderTexture* ResolveRenderTexture(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<RenderTexture>(instanceID).ResolveChecked() : nullptr;
}
} // namespace

// Chooses the buffers to clear. Skybox mode leaves the colour alone only if a skybox will be drawn
// over it; without one it clears everything, as solid colour and unknown modes do.
uint32_t GetClearBitsForMode(int clearMode, bool hasSkybox)
{
    switch (clearMode)
    {
    case kCameraClearSkybox:
        return hasSkybox ? kGfxClearDepth | kGfxClearStencil : kGfxClearAll;
    case kCameraClearDepthOnly:
        return kGfxClearDepth | kGfxClearStencil;
    case kCameraClearNothing:
        return 0;
    default:
        return kGfxClearAll;
    }
}

void ClearCamera(int clearMode, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, float depth, int stencil)
{
    // With nothing to clear the function leaves before it touches the scissor state.
    const uint32_t bits = GetClearBitsForMode(clearMode, hasSkybox);
    if (bits == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    int scissor[4];
    RoundRectToInt(rect, scissor);
    FlipRectForDevice(device, scissor);
    // The clear must stay inside the camera's rectangle: cameras sharing a window clear only
    // their own part of it.
    device.SetScissorEnabled(true);
    device.SetScissorRect(scissor[0], scissor[1], scissor[2], scissor[3]);
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    device.Clear(bits, rgba, depth, stencil);
    // The scissor is switched off, not put back to an earlier state; later draws would otherwise
    // be cut to this rectangle.
    device.SetScissorEnabled(false);
}

// Records the device and render manager state that a nested render overwrites. Texture and camera
// are kept as instance IDs, 0 for none, because scripts run between Save and Restore and may
// destroy either.
void CameraRenderState::Save()
{
    GfxDevice& device = GetGfxDevice();
    device.GetViewport(viewport);
    RenderTexture* active = RenderTexture::GetActive();
    activeRenderTexture = active != nullptr ? active->GetInstanceID() : 0;
    RenderManager* manager = GetRenderManagerPointer();
    Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    currentCamera = current != nullptr ? current->GetInstanceID() : 0;
    view = device.GetViewMatrix();
    world = device.GetWorldMatrix();
    projection = device.GetProjectionMatrix();
}

// Puts the state back in an order that matters: the earlier camera first, because preparing it
// also loads its matrices and viewport settings, then the saved target, viewport and matrices on
// top.
void CameraRenderState::Restore() const
{
    Camera* camera = PPtr<Camera>(currentCamera).ResolveChecked();
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->SetCurrentCamera(camera);
    // Flags of 0 recompute the camera's shader values and current target without binding a target;
    // the saved texture is bound explicitly below.
    if (camera != nullptr)
        camera->PrepareRenderState(0);
    RenderTexture::SetActive(PPtr<RenderTexture>(activeRenderTexture).ResolveChecked(), 0);
    GfxDevice& device = GetGfxDevice();
    device.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // These come last because PrepareRenderState has just loaded the camera's own view and
    // projection, which may differ from what was on the device at Save.
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
}

// The render manager and the pass code reach this layer through function pointers, so this has to
// run before they render a camera or perform a grab pass.
void InstallCameraRendering()
{
    RenderManager::SetCameraRenderFunction(&RenderFromManager);
    InstallRenderLoopDrawServices();
    Pass::SetGrabPassFunction(&PerformGrabPass);
}

int Camera::GetActualRenderingPath() const
{
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function.
    return ::GetActualRenderingPath(*this);
}

Material* Camera::GetSkyboxMaterial()
{
    if (const Skybox* skybox = QueryComponent<Skybox>())
    {
        if (skybox->GetEnabled())
        {
            // An enabled Skybox component without a material does not suppress the skybox; the
            // search goes on to the level's material.
            if (Material* material = skybox->GetMaterial())
                return material;
        }
    }
    const RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::RenderSkybox()
{
    if (GetClearFlags() != kCameraClearSkybox)
        return;
    ::RenderSkybox(GetSkyboxMaterial(), *this);
}

// Clears at once and draws the skybox directly after it, for callers that run no render loop.
// RenderWithPath instead clears through ClearCamera and leaves the skybox to the loop.
void Camera::DoClear()
{
    Material* skybox = GetSkyboxMaterial();
    const int mode = GetClearFlags();
    ClearCamera(mode, GetRenderTargetRect(), m_BackGroundColor, skybox != nullptr, 1.0f, 0);
    if (mode == kCameraClearSkybox && skybox != nullptr)
        ::RenderSkybox(skybox, *this);
}

RenderTexture* Camera::GetDepthTexture() const
{
    return ResolveRenderTexture(m_DepthTexture);
}

RenderTexture* Camera::GetDepthNormalsTexture() const
{
    return ResolveRenderTexture(m_DepthNormalsTexture);
}

// Decides where the scene is drawn while filters run. A pre-pass camera or one with its own target
// texture does not need the grab. A window camera does when the window is multisampled, or when it
// clears only depth or nothing: the pixels already in the window must then show through, and the
// filter texture does not hold them. It is not const because GetClearFlags may convert and store
// old values.
bool Camera::NeedsScreenGrab(bool prePass)
{
    if (prePass || m_TargetTexture.GetInstanceID() != 0)
        return false;
    const QualitySettings* quality = GetQualitySettings();
    const bool multisampled = quality != nullptr && quality->GetCurrent().antiAliasing > 1 && gGraphicsCaps.hasMultiSample;
    const int clearMode = GetClearFlags();
    return multisampled || (clearMode != kCameraClearSkybox && clearMode != kCameraClearSolidColor);
}

// Copies the camera's part of the window into the first filter's source. It has to run after the
// scene and layers are drawn and before DoRender reads that texture.
void Camera::GrabScreenForImageFilters(bool prePass)
{
    if (!m_ImageFilters.HasFilters() || !NeedsScreenGrab(prePass))
        return;
    RenderTexture* source = m_ImageFilters.GetFirstTarget();
    if (source == nullptr)
        return;
    int rect[4];
    RoundRectToInt(GetCameraRect(), rect);
    source->GrabPixels(rect[0], rect[1], rect[2], rect[3]);
    // Without OpenGL conventions the grabbed copy is marked by a negative texel height; testing
    // the sign leaves an already marked texture as it is.
    if (!GetGfxDevice().UsesOpenGLConventions() && source->GetTexelSizeY() > 0)
        source->SetTexelHeightNegative(true);
}

// Returns the textures to the pool and zeroes the slots even if a texture no longer resolves, so
// that the getters give null once the render is over.
void Camera::ReleaseDepthTextures()
{
    RenderBufferManager& pool = GetRenderBufferManager();
    for (int32_t* slot : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (RenderTexture* texture = ResolveRenderTexture(*slot))
            pool.ReleaseTempBuffer(texture);
        *slot = 0;
    }
}

// Draws the visible list into a pooled texture with a replacement shader chosen by the
// "RenderType" tag, then publishes it as a global shader property. If the shader is missing or
// unsupported it returns without touching the slot.
void Camera::RenderDepthTexture(int32_t& slot, int colorFormat, const char* shaderName, const ColorRGBAf& clearColor,
                                const char* propertyName)
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    if (shader == nullptr || !shader->IsSupported())
        return;
    RenderBufferManager& pool = GetRenderBufferManager();
    if (RenderTexture* previous = ResolveRenderTexture(slot))
        pool.ReleaseTempBuffer(previous);
    slot = 0;
    RenderTexture* texture = pool.GetTempBuffer(-1, -1, kRenderTextureDepth16, colorFormat, false, false);
    if (texture == nullptr)
        return;
    // Stored before drawing, so ReleaseDepthTextures can return the buffer at the end of the
    // render.
    slot = texture->GetInstanceID();
    RenderTexture::SetActive(texture);
    const float rgba[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    GfxDevice& device = GetGfxDevice();
    device.Clear(kGfxClearAll, rgba, 1.0f, 0);
    // Without the activate flag this sets matrices and shader values but leaves the depth texture
    // bound as target.
    PrepareRenderState(0);
    SetInsideRendering(true);
    RenderReplacementFromNodes(m_VisibleList, shader, "RenderType");
    SetInsideRendering(false);
    device.SetNormalizationBackface(0, false);
    texture->SetGlobalShaderProperty(propertyName);
}

// Works out which depth textures this render needs and draws them. It needs the visible list
// already culled, and it changes target and matrices, so Render prepares its own state afterwards.
void Camera::UpdateDepthTextures()
{
    const bool prePass = GetActualRenderingPath() == kRenderingPathLightPrePass;
    const bool softParticles = AreSoftParticlesOn();
    // The keyword is global and may still be on from another camera, so it is switched off before
    // this camera's case is decided.
    DisableShaderKeyword(kSoftParticlesKeyword);
    if (softParticles && prePass)
        EnableShaderKeyword(kSoftParticlesKeyword);
    int modes = m_DepthTextureMode;
    // The light pre-pass overrides the requested mode. A mode of 3 becomes 0 where the device
    // samples depth natively, and 1 where it does not; the normals bit is dropped in both cases.
    if (prePass)
    {
        // The pre-pass loop makes the depth texture itself where the device can sample depth.
        if (gGraphicsCaps.hasNativeDepthTexture)
            modes &= ~kDepthTextureModeDepth;
        else
            modes |= kDepthTextureModeDepth;
        modes &= ~kDepthTextureModeDepthNormals;
    }
    if (modes == 0 || !RenderTexture::IsEnabled() || gGraphicsCaps.shaderCaps < 20 ||
        !gGraphicsCaps.SupportsRenderTextureFormat(kRTFormatDepth, true))
        return;
    // Outside the pre-pass soft particles need the separate depth texture, so the keyword goes on
    // only once that texture is requested and the device checks have passed.
    if (softParticles && (modes & kDepthTextureModeDepth) != 0)
        EnableShaderKeyword(kSoftParticlesKeyword);
    if (!IsValidToRender())
        return;
    if ((modes & kDepthTextureModeDepth) != 0)
        RenderDepthTexture(m_DepthTexture, kRTFormatDepth, "Hidden/Camera-DepthTexture", ColorRGBAf(1, 1, 1, 1),
                           "_CameraDepthTexture");
    if ((modes & kDepthTextureModeDepthNormals) != 0)
        RenderDepthTexture(m_DepthNormalsTexture, kRTFormatARGB32, "Hidden/Camera-DepthNormalTexture",
                           ColorRGBAf(0.5f, 0.5f, 1, 1), "_CameraDepthNormalsTexture");
}

// Chooses the current target, then loads viewport, matrices and shader values. The target is bound
// only with kRenderActivateTarget; the depth pass and CameraRenderState::Restore leave that flag
// out because they bind their own.
void Camera::PrepareRenderState(int flags)
{
    const bool prePass = GetActualRenderingPath() == kRenderingPathLightPrePass;
    // Has to come before the target is chosen, since GetFirstTarget is asked for the filters'
    // source texture just below.
    if ((flags & kRenderPrepareImageFilters) != 0)
        m_ImageFilters.Prepare(prePass);
    // While filters run the scene goes into their source texture, unless it must be drawn into
    // the window first and grabbed from there; without filters straight into the target (the
    // window when there is none).
    if (NeedsScreenGrab(prePass))
        SetCurrentTargetTexture(nullptr);
    else if (RenderTexture* filterSource = m_ImageFilters.GetFirstTarget())
        SetCurrentTargetTexture(filterSource);
    else
        SetCurrentTargetTexture(GetTargetTexture());
    RenderTexture* target = GetCurrentTargetTexture();

    int cameraViewport[4];
    RoundRectToInt(GetCameraRect(), cameraViewport);
    RenderManager* manager = GetRenderManagerPointer();
    // The manager is given the camera's own rectangle even when the scene goes to a filter
    // texture, whose device viewport is computed separately below.
    if (manager != nullptr)
        manager->SetCurrentViewport(cameraViewport);

    GfxDevice& device = GetGfxDevice();
    if ((flags & kRenderActivateTarget) != 0)
    {
        int viewport[4];
        if (target != nullptr)
        {
            RenderTexture::SetActive(target, target->IsCubemap() ? m_CubemapFace : 0);
            // Depends on the current target set above: a filter texture is filled as a whole,
            // while the camera's own texture gets only the camera's rectangle.
            RoundRectToInt(GetRenderTargetRect(), viewport);
        }
        else
        {
            RenderTexture::SetActive(nullptr, 0);
            for (int i = 0; i < 4; ++i)
                viewport[i] = cameraViewport[i];
        }
        FlipRectForDevice(device, viewport);
        device.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    device.SetProjectionMatrix(GetProjectionMatrix());
    device.SetViewMatrix(GetWorldToCameraMatrix());
    SetCameraShaderProps(*this);
}

// Draws the scene into the prepared target. explicitReplacement means the caller supplied the
// shader, and then no messages are sent; a replacement shader set on the camera itself still sends
// both.
void Camera::RenderWithPath(bool explicitReplacement, Shader* replacement, const std::string& replacementTag)
{
    if (!IsValidToRender())
        return;
    if (!explicitReplacement)
    {
        DispatchMessageToGameObject(kPreRender, MessageArgument());
        // Renderers its handlers disabled or destroyed are not drawn.
        RemoveReleasedSlots(m_VisibleList);
    }
    // Replacement rendering draws no skybox, so none is reported here and skybox mode clears the
    // colour as well. Otherwise old pixels would remain in the background.
    Material* skybox = replacement != nullptr ? nullptr : GetSkyboxMaterial();
    ClearCamera(GetClearFlags(), GetRenderTargetRect(), m_BackGroundColor, skybox != nullptr, 1.0f, 0);
    if (replacement != nullptr)
        RenderReplacementFromNodes(m_VisibleList, replacement, replacementTag);
    else
        RunRenderLoop(*this, *m_RenderLoop, GetActualRenderingPath(), m_VisibleList);
    GetGfxDevice().SetNormalizationBackface(0, false);
    if (!explicitReplacement)
        DispatchMessageToGameObject(kPostRender, MessageArgument());
}

void Camera::SetGUILayerRenderFunction(GUILayerRenderFunction function)
{
    s_GUILayerRender = function;
}

// Runs one complete render of a camera that has already been culled: depth textures, target setup,
// scene, layers, filters, GUI, and finally the release of everything borrowed for this render.
void Camera::Render(int flags, Shader* replacement, const std::string& replacementTag)
{
    if (!IsValidToRender())
    {
        // Queued one-frame draws go with this render even when nothing is drawn.
        ClearIntermediateRenderers();
        return;
    }
    // Remembered before the camera's own shader may fill replacement: only a shader from the
    // caller turns off messages, filters and GUI, while either kind skips the render layers.
    const bool callerReplacement = replacement != nullptr;
    std::string tag = replacementTag;
    if (!callerReplacement)
    {
        replacement = m_ReplacementShader.ResolveChecked();
        tag = m_ReplacementTag;
    }
    SetInsideRendering(true);
    UpdateVelocity();
    RenderManager* manager = GetRenderManagerPointer();
    if (manager != nullptr)
        manager->SetCurrentCamera(this);

    UpdateDepthTextures();
    // Comes after the depth textures, which leave their own texture bound. Filters are prepared
    // only when the caller gave no shader.
    PrepareRenderState(callerReplacement ? flags : flags | kRenderPrepareImageFilters);
    if (replacement == nullptr)
    {
        // Layers run in reverse order before the scene and in list order after it.
        for (auto it = m_RenderLayers.rbegin(); it != m_RenderLayers.rend(); ++it)
            (*it)->RenderBeforeScene();
    }
    RenderWithPath(callerReplacement, replacement, tag);
    // Tested again after the scene because an "OnPreRender" handler may have disabled the camera;
    // a forced render carries on regardless.
    if (IsEnabledOrForced(*this, flags) && replacement == nullptr)
    {
        // Copied: a layer may unregister itself while it draws.
        const std::vector<RenderLayer*> layers = m_RenderLayers;
        for (RenderLayer* layer : layers)
            layer->RenderAfterScene();
        if (manager != nullptr)
            manager->InvokeOnRenderObject();
    }
    if (IsEnabledOrForced(*this, flags) && !callerReplacement)
    {
        const bool prePass = GetActualRenderingPath() == kRenderingPathLightPrePass;
        GrabScreenForImageFilters(prePass);
        m_ImageFilters.DoRender(GetTargetTexture(), prePass);
        if (s_GUILayerRender != nullptr)
            s_GUILayerRender(*this);
    }
    // Drops the filter source as current target, so outside a render the camera refers to its own
    // texture again.
    SetCurrentTargetTexture(GetTargetTexture());
    SetInsideRendering(false);
    // Temporary textures are released last because the layers and filters above may still sample
    // them.
    m_RenderLoop->ReleaseTemporaryTextures();
    ReleaseDepthTextures();
    ClearIntermediateRenderers();
}

// Does by itself what the manager's frame would do around a render: pending updates, aspect,
// culling and drawing. The target is bound only if the caller's flags include
// kRenderActivateTarget.
void Camera::RenderFromScript(int flags, Shader* replacement, const std::string& replacementTag)
{
    ProcessPendingRendererUpdates();
    CameraRenderState saved;
    const bool restore = (flags & kRenderDontRestore) == 0;
    // Must come before this camera becomes the current one, or Restore would bring back the wrong
    // camera.
    if (restore)
        saved.Save();
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->SetCurrentCamera(this);
    // The viewport's pixel size may have changed since the last update; culling below depends on
    // the projection, so the aspect is refreshed first.
    if (m_ImplicitAspect)
        RefreshAspectFromViewport();
    ForcedCull();
    Render(flags | kRenderForced, replacement, replacementTag);
    if (restore)
        saved.Restore();
}

// Leaves the camera's target and matrices on the device; nothing is saved or restored here.
void Camera::SetupCurrent()
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->SetCurrentCamera(this);
    PrepareRenderState(kRenderForced | kRenderActivateTarget);
}

// Shared by both cubemap renders. The caller must already have saved the device state and pointed
// m_TargetTexture at the target, and must reset both matrices afterwards, because the ones set
// here count as script matrices until then. A faceMask of 5 renders +x and +y.
void Camera::RenderCubemapFaces(RenderTexture& target, int faceMask, Cubemap* readBack)
{
    GfxDevice& device = GetGfxDevice();
    Matrix4x4f projection;
    // A square 90-degree view covers exactly one cube face, so the six images meet at their edges.
    projection.SetPerspective(90.0f, 1.0f, m_NearClip, m_FarClip);
    SetProjectionMatrix(projection);
    Matrix4x4f translate;
    // World points are first moved relative to the camera, then rotated. For a camera at (3, 0, 0)
    // and face +x, the point (8, 0, 0) becomes (5, 0, 0) and then (0, 0, -5): straight ahead, as
    // views look along -z.
    translate.SetTranslate(-GetPosition());
    const int size = target.GetWidth();
    for (int face = 0; face < 6; ++face)
    {
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CubemapFace = face;
        // Render is called below without the activate flag, so the face is bound here. With
        // read-back the caller has bound the one texture all faces share.
        if (readBack == nullptr)
            RenderTexture::SetActive(&target, face);
        // The face rotations have determinant +1, while a normal view matrix, with its z flip, has
        // -1. Triangles therefore appear with opposite winding, and culling must be reversed.
        device.SetUserBackfaceMode(true);
        Matrix4x4f rotation;
        rotation.SetIdentity();
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
                rotation.Get(row, column) = kCubeFaceAxes[face][row][column];
        }
        Matrix4x4f worldToCamera;
        MatrixProduct4x4(rotation, translate, worldToCamera);
        SetWorldToCameraMatrix(worldToCamera);
        // Each face looks in another direction, so the visible list is rebuilt for each one.
        ForcedCull();
        Render(kRenderForced, nullptr, std::string());
        // Read before the next face is drawn, because that face overwrites the same temporary
        // texture.
        if (readBack != nullptr)
            readBack->ReadPixels(face, 0, 0, size, size, 0, 0, device.GetInvertProjectionMatrix(), false);
    }
}

bool Camera::RenderToCubemap(RenderTexture* target, int faceMask)
{
    if (target == nullptr || !target->IsCubemap())
    {
        ErrorStringObject("Render texture must be a cubemap", GetInstanceID());
        return false;
    }
    // A driver that is known to render into cube faces wrongly answers like one without the feature.
    const GraphicsCaps& caps = gGraphicsCaps;
    if (!caps.hasCubeMaps || !RenderTexture::IsEnabled() || !caps.hasRenderToCubemap || caps.d3d.noRenderToCubemap)
        return false;
    CameraRenderState saved;
    saved.Save();
    RenderManager* manager = GetRenderManagerPointer();
    if (manager != nullptr)
        manager->SetCurrentCamera(this);
    const PPtr<RenderTexture> ownTarget = m_TargetTexture;
    // Assigned directly, since SetTargetTexture would move a registered camera between the
    // manager's window and texture lists for this short swap.
    m_TargetTexture = PPtr<RenderTexture>(target);
    RenderCubemapFaces(*target, faceMask, nullptr);
    // The matrices and target are put back before Restore, which may prepare this same camera
    // again if it was the current one.
    ResetWorldToCameraMatrix();
    ResetProjectionMatrix();
    m_TargetTexture = ownTarget;
    saved.Restore();
    GetGfxDevice().SetUserBackfaceMode(false);
    return true;
}

// Renders each face into a temporary texture and reads it back into the cubemap, so it does not
// depend on the device rendering to cube faces directly.
bool Camera::RenderToCubemap(Cubemap* target, int faceMask)
{
    if (target == nullptr)
    {
        ErrorStringObject("Cubemap is null", GetInstanceID());
        return false;
    }
    const int format = target->GetTextureFormat();
    if (format != kTextureFormatARGB32 && format != kTextureFormatRGB24)
    {
        ErrorStringObject("Unsupported cubemap format - needs to be ARGB32 or RGB24", GetInstanceID());
        return false;
    }
    if (!gGraphicsCaps.hasCubeMaps || !RenderTexture::IsEnabled())
        return false;
    ProcessPendingRendererUpdates();
    const int size = target->GetDataWidth();
    RenderTexture* temporary = GetRenderBufferManager().GetTempBuffer(size, size, kRenderTextureDepth16,
                                                                      kRTFormatARGB32, false, true);
    if (temporary == nullptr)
    {
        ErrorStringObject("Error while rendering to cubemap - failed to get temporary render texture",
                          GetInstanceID());
        return false;
    }
    CameraRenderState saved;
    saved.Save();
    RenderManager* manager = GetRenderManagerPointer();
    if (manager != nullptr)
        manager->SetCurrentCamera(this);
    const PPtr<RenderTexture> ownTarget = m_TargetTexture;
    m_TargetTexture = PPtr<RenderTexture>(temporary);
    RenderTexture::SetActive(temporary, 0);
    RenderCubemapFaces(*temporary, faceMask, target);
    ResetWorldToCameraMatrix();
    ResetProjectionMatrix();
    m_TargetTexture = ownTarget;
    saved.Restore();
    GetGfxDevice().SetUserBackfaceMode(false);
    // Returned only after Restore has bound the earlier target, so the pool does not get back a
    // texture that is still being drawn into.
    GetRenderBufferManager().ReleaseTempBuffer(temporary);
    // The smaller levels are rebuilt from the new faces before the image data is updated, so that
    // the update includes them.
    target->RebuildMipMaps();
    target->UpdateImageData();
    return true;
}
