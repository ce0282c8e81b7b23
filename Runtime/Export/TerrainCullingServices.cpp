/*
 * Connects the engine's terrain culling to two static managed methods. Installing registers one
 * function for cameras and one for shadow-casting lights; each looks up its managed method at call
 * time, packs a single argument and invokes it. When the scripting manager or the method is
 * absent, the call returns without doing anything. Removing sets both registrations back to null.
 */
#include "Runtime/Export/TerrainCullingServices.h"

#include <cstdint>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
void CullAllTerrains(uint32_t cullingMask)
{
    MonoManager* manager = GetMonoManager();
    MonoMethod* method = manager != nullptr ? manager->GetCommonClasses().cullAllTerrains : nullptr;
    if (method == nullptr)
        return;
    // The cast keeps all 32 bits, so a mask of 0xFFFFFFFF arrives as -1. Mono takes value
    // arguments by address, hence the local variable.
    int32_t mask = static_cast<int32_t>(cullingMask);
    void* arguments[] = {&mask};
    InvokeStaticManagedMethod(method, arguments);
}

void CullAllTerrainsShadowCaster(const Light& light)
{
    MonoManager* manager = GetMonoManager();
    MonoMethod* method = manager != nullptr ? manager->GetCommonClasses().cullAllTerrainsShadowCaster : nullptr;
    if (method == nullptr)
        return;
    // An object reference goes into the argument array itself, not its address as with the mask
    // above.
    void* arguments[] = {GetManagedWrapper(const_cast<Light*>(&light))};
    InvokeStaticManagedMethod(method, arguments);
}
} // namespace

void InstallTerrainCullingServices()
{
    SetTerrainCullingFunction(&CullAllTerrains);
    SetTerrainShadowCasterFunction(&CullAllTerrainsShadowCaster);
}

void RemoveTerrainCullingServices()
{
    SetTerrainCullingFunction(nullptr);
    SetTerrainShadowCasterFunction(nullptr);
}
