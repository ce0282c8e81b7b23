#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/LinuxPlayer/D3D11ScreenServices.h"
#include "PlatformDependent/LinuxPlayer/D3D9ScreenServices.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/PhysicsFlareOcclusion.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Misc/ComponentServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
void ApplyPendingScreenChanges()
{
    GetScreenManager().ApplyPendingChanges();
}

void SetCursorInsideWindow(bool inside)
{
    GetScreenManager().SetCursorInsideWindow(inside);
}

void LogGraphicsContextDetail(const char* line)
{
    LogErrorDetail("%s", line);
}

void ReleaseWindowContext()
{
    ReleaseWindowGraphicsContext();
}

void ActivateMasterContext()
{
    ActivateMasterGraphicsContext();
}

bool CreateWindowContext(NativeWindow* window, int32_t width, int32_t height, int32_t antiAliasing,
                         ScreenBuffers& buffers)
{
    int samples = 0;
    if (!CreateWindowGraphicsContext(window, width, height, antiAliasing, &samples).IsValid())
        return false;
    // The formats asked for: 8 bits per channel with alpha, 24 depth bits and 8 of stencil.
    buffers.colorBytesPerPixel = 4;
    buffers.frontBytesPerPixel = 4;
    buffers.depthBytesPerPixel = 4;
    buffers.antiAliasing = samples;
    return true;
}

// Before the global managers are loaded there is no render manager: the next resolution change
// reaches it.
void SetRenderWindowRect(float x, float y, float width, float height)
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->SetWindowRect(Rectf(x, y, width, height));
}

void CreateRenderBufferManager()
{
    GetRenderBufferManager();
}

void ReleaseAllRenderBuffers()
{
    GetRenderBufferManager().Cleanup();
}

void GarbageCollectRenderBuffers()
{
    GetRenderBufferManager().GarbageCollect();
}

void ReleaseAllRenderTextures()
{
    if (IsGfxDeviceCreated())
        RenderTexture::ReleaseAll();
}

// The shader layer's globals go with the engine; the names stay until the player ends, since
// serialized objects keep interned names until they are gone. The default shader goes with them,
// after every shader that pointed at it.
void CleanupShaderSystem()
{
    CleanupDefaultShader();
    // The built-in textures go with the other objects; an engine started again makes new ones.
    ForgetBuiltinTextures();
}

// Graphics start-up makes the hidden shader that materials without a shader draw with.
Object* GetErrorShader()
{
    return GetErrorShaderObject();
}
} // namespace

namespace
{
// Scripts with OnRenderObject join the render manager's list; its walk calls them. Only script
// behaviours join it in the player, so every node is a script's.
IntrusiveList* GetOnRenderObjectList()
{
    RenderManager* manager = GetRenderManagerPointer();
    return manager != nullptr ? &manager->GetOnRenderObjectBehaviours() : nullptr;
}

void CallScriptOnRenderObject(IntrusiveListNode& node)
{
    static_cast<IntrusiveListElement<MonoBehaviour>&>(node).GetOwner()->CallOnRenderObject();
}

// A script with OnRenderImage on a camera's game object is one of the camera's image filters.
void AddScriptImageFilter(Component* camera, const ScriptImageFilter& filter)
{
    if (Camera* owner = DynamicObjectCast<Camera>(camera))
        owner->GetImageFilters().AddImageFilter(
            ImageFilterEntry{filter.behaviour, filter.renderImage, filter.getFilterOrder});
}

void RemoveScriptImageFilter(Component* camera, const ScriptImageFilter& filter)
{
    if (Camera* owner = DynamicObjectCast<Camera>(camera))
        owner->GetImageFilters().RemoveImageFilter(
            ImageFilterEntry{filter.behaviour, filter.renderImage, filter.getFilterOrder});
}

void SetOnRenderObjectHooks(bool installed)
{
    MonoBehaviourSubsystemHooks hooks = GetMonoBehaviourSubsystemHooks();
    hooks.getOnRenderObjectList = installed ? &GetOnRenderObjectList : nullptr;
    hooks.addImageFilter = installed ? &AddScriptImageFilter : nullptr;
    hooks.removeImageFilter = installed ? &RemoveScriptImageFilter : nullptr;
    SetMonoBehaviourSubsystemHooks(&hooks);
    RenderManager::SetOnRenderObjectFunction(installed ? &CallScriptOnRenderObject : nullptr);
}

void DetachClothBuffers()
{
    GetClothScenes().DetachClothBuffers();
}

// What CreatePrimitive asks of the mesh filter and the renderer it adds.
void SetFilterSharedMesh(Component* meshFilter, Object* mesh)
{
    if (MeshFilter* filter = DynamicObjectCast<MeshFilter>(meshFilter))
        filter->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
}

void SetRendererMaterialAt(Component* renderer, Object* material, int index)
{
    Renderer* owner = DynamicObjectCast<Renderer>(renderer);
    if (owner == nullptr || index < 0)
        return;
    if (index >= static_cast<int>(owner->GetMaterials().size()))
        owner->SetMaterialCount(index + 1);
    owner->SetMaterialAt(PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0), index);
}
} // namespace

bool ProvidePlayerGraphicsClasses()
{
    bool provided = ProvideShaderClasses();
    provided &= ProvideMaterialClasses();
    provided &= ProvideCameraClasses();
    provided &= ProvideSceneClasses();
    provided &= ProvideLightClasses();
    provided &= ProvideRenderSettingsClasses();
    provided &= ProvideLightmapSettingsClasses();
    provided &= ProvideHaloClasses();
    provided &= ProvideLensFlareClasses();
    provided &= ProvideProjectorClass();
    provided &= ProvideOcclusionAreaClass();
    provided &= ProvideMeshClasses();
    provided &= ProvideMovieClasses();
    provided &= ProvideSkinnedMeshClasses();
    provided &= ProvideFontClass();
    provided &= ProvideParticleClasses();
    provided &= ProvideLineAndTrailClasses();
    provided &= ProvideTerrainClasses();
    provided &= ProvideWindAndTreeClasses();
    provided &= ProvideGUILayerClasses();
    return provided;
}

void InstallPlayerGraphicsServices()
{
    InstallShaderLayerServices();
    SetOnRenderObjectHooks(true);
    EngineServices& engine = GetEngineServices();
    engine.initializeShaderProperties = &InitShaderGlobals;
    engine.cleanupShaderSystem = &CleanupShaderSystem;
    engine.getDefaultShader = &GetErrorShader;
    engine.createRenderBufferManager = &CreateRenderBufferManager;
    engine.createBuiltinTextures = &CreateBuiltinTextures;
    engine.releaseAllRenderBuffers = &ReleaseAllRenderBuffers;
    engine.deleteRenderBufferManager = &DestroyRenderBufferManager;
    GetLevelLoadServices().releaseAllRenderTextures = &ReleaseAllRenderTextures;
    GetGfxResourceServices().releaseAllRenderTextures = &ReleaseAllRenderTextures;
    // A new context for a resolution change that shares nothing with the old one has none of
    // the textures: each is uploaded again (an unreadable one read again from its file).
    GetGfxResourceServices().reloadAllTextures = &Texture::ReloadAllTextures;
    // A device reset or a new context for a resolution change loses the programs and state
    // objects every shader built: each shader parses its text again on the new device.
    GetGfxResourceServices().reloadAllShaders = &Shader::ReloadAllShaders;
    // The skinned cloths write into vertex buffers the reset just lost.
    GetGfxResourceServices().refreshClothRenderMeshes = &DetachClothBuffers;

    InstallScenePlayerLoopServices();
    InstallLightmapLevelLoadServices();
    InstallRenderManagerServices();
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.applyPendingScreenChanges = &ApplyPendingScreenChanges;
    loop.setAllowCursorHide = &SetCursorInsideWindow;
    loop.garbageCollectRenderBuffers = &GarbageCollectRenderBuffers;
    loop.updateAllVideoTextures = &BaseVideoTexture::UpdateVideoTextures;
    GetLevelLoadServices().pauseAllVideoTextures = &BaseVideoTexture::PauseVideoTextures;
    engine.stopAllVideoTextures = &BaseVideoTexture::StopVideoTextures;
    loop.updateAllSkinnedMeshes = &SkinnedMeshRenderer::UpdateAllSkinnedMeshes;
    loop.updateAllParticleEmitters = &UpdateAllParticleEmitters;
    loop.incrementFontFrameCounter = &IncrementFontFrameCounter;
    InstallPhysicsFlareOcclusion();
    ComponentServices& components = GetComponentServices();
    components.setSharedMesh = &SetFilterSharedMesh;
    components.setMaterialAt = &SetRendererMaterialAt;

    ScreenGraphicsServices& screen = GetScreenGraphicsServices();
    screen.releaseWindowGraphicsContext = &ReleaseWindowContext;
    screen.activateMasterGraphicsContext = &ActivateMasterContext;
    screen.createWindowGraphicsContext = &CreateWindowContext;
    screen.setInputWindow = &SetInputWindow;
    screen.setInputActive = &SetInputActive;
    screen.setRenderWindowRect = &SetRenderWindowRect;
    InstallD3D9ScreenServices();
    InstallD3D11ScreenServices();
    SetGraphicsContextErrorDetailSink(&LogGraphicsContextDetail);
}

void RemovePlayerGraphicsServices()
{
    SetOnRenderObjectHooks(false);
    RemovePhysicsFlareOcclusion();
    ResetComponentServices();
    SetGraphicsContextErrorDetailSink(nullptr);
    ResetScreenGraphicsServices();
    RemoveScenePlayerLoopServices();
    RemoveLightmapLevelLoadServices();
    RemoveRenderManagerServices();
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.applyPendingScreenChanges = nullptr;
    loop.setAllowCursorHide = nullptr;
    loop.garbageCollectRenderBuffers = nullptr;
    loop.updateAllVideoTextures = nullptr;
    GetLevelLoadServices().pauseAllVideoTextures = nullptr;
    GetEngineServices().stopAllVideoTextures = nullptr;
    loop.updateAllSkinnedMeshes = nullptr;
    loop.updateAllParticleEmitters = nullptr;
    loop.incrementFontFrameCounter = nullptr;
    GetLevelLoadServices().releaseAllRenderTextures = nullptr;
    GetGfxResourceServices().releaseAllRenderTextures = nullptr;
    GetGfxResourceServices().reloadAllTextures = nullptr;
    GetGfxResourceServices().reloadAllShaders = nullptr;
    GetGfxResourceServices().refreshClothRenderMeshes = nullptr;
    EngineServices& engine = GetEngineServices();
    engine.initializeShaderProperties = nullptr;
    engine.cleanupShaderSystem = nullptr;
    engine.getDefaultShader = nullptr;
    engine.createRenderBufferManager = nullptr;
    engine.createBuiltinTextures = nullptr;
    engine.releaseAllRenderBuffers = nullptr;
    engine.deleteRenderBufferManager = nullptr;
    RemoveShaderLayerServices();
    CleanupShaderGlobals();
    CleanupPropertyNames();
}

void PrepareGameWindowForGraphicsDevice()
{
    const bool openGLWindows = IsGfxDeviceCreated() && GetGfxDevice().GetRenderer() == kGfxRendererOpenGL &&
                               GetGraphicsContextBackend() == kGraphicsContextBackendSDL;
    if (openGLWindows)
    {
        // The window keeps the format it is made with: the quality level chosen by now (the
        // configuration dialog has run) decides its anti-aliasing for the life of the window.
        const QualitySettings* quality = GetQualitySettings();
        PrepareOpenGLWindowFormat(quality != nullptr ? quality->GetCurrent().antiAliasing : 0);
    }
    NativeWindow::SetCreateOpenGLWindows(openGLWindows);
}
