#pragma once

// Rebuilding what a device reset or a resolution change loses. The subsystems that own the
// resources sit above the device layer: each installs its own member of the table when it starts,
// and a member left null is skipped.
//
// Main thread only.

#include <cstdint>

enum GfxResourceRecreateFlags
{
    kGfxRecreateReleaseRenderTextures = 1,
    kGfxRecreateReloadShaders = 2,
    kGfxRecreateReloadTextures = 4,
};

struct GfxResourceServices
{
    // Texture::ReloadAllTextures: every texture uploaded again to the device.
    void (*reloadAllTextures)() = nullptr;
    // Shader::ReloadAllShaders: every shader's programs and device states rebuilt.
    void (*reloadAllShaders)() = nullptr;
    // The physics layer re-binds the render meshes of its cloth.
    void (*refreshClothRenderMeshes)() = nullptr;
    // RenderTexture::ReleaseAll: the screen becomes the target; every render texture's surfaces go.
    void (*releaseAllRenderTextures)() = nullptr;
};

GfxResourceServices& GetGfxResourceServices();
// Every member back to null (tests, and the end of shut-down).
void ResetGfxResourceServices();

// In this order: textures (flag 4), shaders (flag 2), cloth render meshes (always), render
// textures (flag 1). Render textures are created again on demand.
void RecreateGfxResources(uint32_t flags);
