/*
 * Connects the scene and culling code to the engine by filling in class rows and function
 * pointers. ProvideSceneClasses supplies the classes; InstallScenePlayerLoopServices sets the
 * per-frame and level-loading callbacks, and RemoveScenePlayerLoopServices clears the same ones.
 * The small functions above them adapt scene methods to plain function pointers and look up the
 * current scene on each call.
 */
#include "Runtime/Camera/SceneServices.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Pipeline.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
void InitializeRendererClass()
{
    Renderer::InitializeClass();
    CreateDefaultStaticBatchRoot();
}

void CleanupRendererClass()
{
    DestroyDefaultStaticBatchRoot();
}

void ReleaseStaleSceneSlots(int frameNumber)
{
    // The callback stays installed between levels, so having no scene is normal and the step does
    // nothing.
    if (Scene* scene = GetScenePtr())
        scene->ReleaseStaleSlots(frameNumber);
}

void ClearSceneIntermediateRenderers()
{
    if (Scene* scene = GetScenePtr())
        scene->ClearIntermediateRenderers();
}

int GetRendererLightmapIndexByte(Object* object)
{
    Renderer* renderer = DynamicObjectCast<Renderer>(object);
    // An object that is null or not a Renderer reads as having no lightmap, while the setter below
    // ignores it.
    return renderer != nullptr ? renderer->GetLightmapIndex() : BaseRenderer::kNoLightmap;
}

void SetRendererLightmapIndexInt(Object* object, int index)
{
    if (Renderer* renderer = DynamicObjectCast<Renderer>(object))
        renderer->SetLightmapIndexInt(index);
}
} // namespace

bool ProvideSceneClasses()
{
    // Stops at the first row that fails, leaving the later ones unprovided. Only Renderer needs
    // work at start and shutdown.
    return ProvideEngineClassImplementation(Renderer::kClassID, &Renderer::RegisterClass, &InitializeRendererClass,
                                            &CleanupRendererClass) &&
           ProvideEngineClassImplementation(Scene::kClassID, &Scene::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(Pipeline::kClassID, &Pipeline::RegisterClass, nullptr, nullptr);
}

void InstallScenePlayerLoopServices()
{
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.updateSceneVisibility = &ReleaseStaleSceneSlots;
    loop.processPendingRendererUpdates = &ProcessPendingRendererUpdates;
    loop.clearIntermediateRenderers = &ClearSceneIntermediateRenderers;
    LevelLoadServices& level = GetLevelLoadServices();
    level.flushCuller = &FlushAllCullers;
    level.getLightmapIndexByte = &GetRendererLightmapIndexByte;
    level.setLightmapIndexInt = &SetRendererLightmapIndexInt;
}

void RemoveScenePlayerLoopServices()
{
    // Must mirror the install function: a pointer added there has to be cleared here too.
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.updateSceneVisibility = nullptr;
    loop.processPendingRendererUpdates = nullptr;
    loop.clearIntermediateRenderers = nullptr;
    LevelLoadServices& level = GetLevelLoadServices();
    level.flushCuller = nullptr;
    level.getLightmapIndexByte = nullptr;
    level.setLightmapIndexInt = nullptr;
}
