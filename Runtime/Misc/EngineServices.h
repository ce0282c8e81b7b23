#pragma once

// What engine start-up and shut-down (SaveAndLoadHelper.h) and the player's own start-up and quit
// (PlayerLifecycle.h) ask of the subsystems built above the engine's core: the pool of temporary
// render textures, the GUI event dispatcher and text-mesh cache, the shader system, the video
// textures, the renderers' fallback transform and static-batch root, the download cache and the
// scripting runtime. Each
// subsystem writes its own members into the process-wide table when it is linked into the player
// and before InitializeEngine runs; a member left null is skipped, so an engine without those
// subsystems still starts, loads its managers and shuts down cleanly.
//
// The per-frame services of the same subsystems are in PlayerLoopServices.h.
//
// Main thread only.

class Object;

// Calls a member of a service table (this one, LevelLoadServices or PlayerLoopServices); a member
// left null is skipped.
inline void RunService(void (*service)())
{
    if (service != nullptr)
        service();
}

struct EngineServices
{
    // ---- Textures, images and video ----
    // Creates the global pool of temporary render textures (InitializeEngine).
    void (*createRenderBufferManager)() = nullptr;
    // Destroys every pooled render texture and empties the pool (object teardown).
    void (*releaseAllRenderBuffers)() = nullptr;
    // Deletes the pool (ShutdownEngine).
    void (*deleteRenderBufferManager)() = nullptr;
    // The generated built-in textures, once, after the class initialisers (InitializeEngineGraphics).
    void (*createBuiltinTextures)() = nullptr;
    // Every video texture stops and rewinds, its sound stopped (the quit sequence).
    void (*stopAllVideoTextures)() = nullptr;

    // ---- GUI and text ----
    // Creates and deletes the global GUI event dispatcher.
    void (*createGUIEventDispatcher)() = nullptr;
    void (*deleteGUIEventDispatcher)() = nullptr;
    // Frees every cached text-mesh generator and empties the cache.
    void (*clearTextMeshCache)() = nullptr;

    // ---- Shaders and materials ----
    // Creates the global property sheet and the built-in property bindings; later calls do nothing.
    void (*initializeShaderProperties)() = nullptr;
    // The default shader, created on first use.
    Object* (*getDefaultShader)() = nullptr;
    // Forgets, without releasing, the cached grab-pass render texture.
    void (*clearGrabPassTexture)() = nullptr;
    // Deletes the default parsed shader and releases the shader library's global state.
    void (*cleanupShaderSystem)() = nullptr;

    // ---- Rendering pipeline ----
    // Deletes the shared fallback transform of renderers without one, when it exists.
    void (*destroyFallbackTransform)() = nullptr;
    // Creates, once per process, the Transform renderers fall back to when their static-batch
    // root is gone (the player's graphics start-up).
    void (*createDefaultStaticBatchRoot)() = nullptr;

    // ---- Serialization: the download cache ----
    // Returns once the download cache's clean-up thread has finished.
    void (*waitForCachingThread)() = nullptr;

    // ---- Scripting runtime ----
    // Shuts the scripting runtime down; the quit sequence calls it after ShutdownEngine.
    void (*cleanupScriptingRuntime)() = nullptr;
};

// The process's table; every member null until a subsystem installs its own.
EngineServices& GetEngineServices();
// Every member back to null (tests).
void ResetEngineServices();
