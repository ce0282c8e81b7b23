#pragma once

// The engine the terrain benchmarks that draw on Mesa start once: every class a lit scene needs,
// the class registry, the message tables, and a Mesa frame of the size asked for with the render
// manager, scene and render settings in their slots. Where no Mesa frame can be made the run goes
// on on the null device, and the harness returned is null.

#include <cstdio>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Rendering/RenderTestHarness.h"

inline Object* MakeBenchManager(int32_t classID, int slot)
{
    Object* object = CreateObjectOfClass(classID);
    GetGameManagerTable().managers[slot] = static_cast<GameManager*>(object);
    return object;
}

// False when a class could not be provided; `harness` is the Mesa frame, or null on the null device.
inline bool StartTerrainMesaBenchEngine(int width, int height, RenderTestHarness*& harness)
{
    harness = nullptr;
    SetCurrentThreadAsMainThread();
    if (!ProvideEngineClassImplementations() || !ProvideMeshClasses() || !ProvideShaderClasses() ||
        !ProvideMaterialClasses() || !ProvideCameraClasses() || !ProvideTerrainClasses() ||
        !ProvideSceneClasses() || !ProvideRenderSettingsClasses() || !ProvideLightClasses() ||
        !ProvideRenderTextureClasses())
        return false;
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    GetMessageHandler().InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    GetMessageHandler().BuildMessageTables();
    harness = new RenderTestHarness();
    if (!harness->Create(width, height))
    {
        std::fprintf(stderr, "no Mesa frame (%s): running on the null device\n", harness->GetError().c_str());
        delete harness;
        harness = nullptr;
        SetGfxDevice(CreateNullGfxDevice());
        return true;
    }
    InstallShaderLayerServices();
    InitShaderGlobals();
    CreateBuiltinTextures();
    SetGlobalShaderKeywords(0);
    RenderManager* manager = static_cast<RenderManager*>(MakeBenchManager(ClassID::RenderManager, kRenderManagerSlot));
    manager->SetWindowRect(Rectf(0, 0, static_cast<float>(width), static_cast<float>(height)));
    MakeBenchManager(ClassID::Scene, kSceneSlot);
    MakeBenchManager(ClassID::RenderSettings, kRenderSettingsSlot);
    return true;
}
