#pragma once

// The engine the terrain renderer benchmarks start once: the main thread, the engine, mesh,
// shader, material, camera and terrain classes, the class registry, the message tables and the
// null device (unless one is set already). False when a class could not be provided.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/MainThread.h"

inline bool StartTerrainBenchEngine()
{
    static const bool started = [] {
        SetCurrentThreadAsMainThread();
        if (!ProvideEngineClassImplementations() || !ProvideMeshClasses() || !ProvideShaderClasses() ||
            !ProvideMaterialClasses() || !ProvideCameraClasses() || !ProvideTerrainClasses())
            return false;
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        GetMessageHandler().InitializeMessageIdentifiers();
        Object::RunClassInitializers();
        GetMessageHandler().BuildMessageTables();
        if (GetGfxDevicePointer() == nullptr)
            SetGfxDevice(CreateNullGfxDevice());
        return true;
    }();
    return started;
}
