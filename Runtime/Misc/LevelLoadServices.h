#pragma once

// What level changes (SaveAndLoadHelper.h, Player.h), the application state and the collector of
// unused assets (GarbageCollectSharedAssets.h) ask of the subsystems built above the engine's
// core: rendering (culling, lightmaps, renderers), textures and video, the graphics device, audio,
// the platform layer's screen and the scripting runtime. Each subsystem writes its own members
// into the process-wide table when it starts and clears them when it shuts down. A member left
// null is skipped (a query answers as documented beside it), so a headless engine without those
// subsystems still loads and unloads levels.
//
// The per-frame services of the same subsystems (particle update, pending renderer updates) are
// in PlayerLoopServices.h; the start-up and shut-down ones (text-mesh cache) in EngineServices.h.
//
// Main thread only.

#include <cstdint>

class Component;
class Object;

struct LevelLoadServices
{
    // ---- Rendering pipeline ----
    // Flushes the scene's culling data before the old level is destroyed.
    void (*flushCuller)() = nullptr;
    // The number of lightmaps a LightmapSettings holds; null answers 0.
    int (*getLightmapCount)(Object* lightmapSettings) = nullptr;
    // Appends the other settings' lightmaps to `current` (at most 254 in all, with its message).
    void (*appendLightmaps)(Object* current, Object* other) = nullptr;
    // A renderer's stored lightmap index byte (255 none, 254 reserved); null answers 255.
    int (*getLightmapIndexByte)(Object* renderer) = nullptr;
    // Stores a renderer's lightmap index: -1 as 255, above 255 logs and stores 255.
    void (*setLightmapIndexInt)(Object* renderer, int index) = nullptr;

    // ---- Textures, images and video ----
    // Releases the device resources of every render texture.
    void (*releaseAllRenderTextures)() = nullptr;
    // Pauses every playing video texture (a level change stops their clocks).
    void (*pauseAllVideoTextures)() = nullptr;

    // ---- Graphics device layer ----
    // The device forgets its cached render state; the next draw sets every state again.
    void (*invalidateDeviceState)() = nullptr;

    // ---- Audio ----
    // AudioManager::SetPauseState with the player's pause state (0 running, 1 or 2 paused).
    void (*setAudioPauseState)(int state) = nullptr;

    // ---- Platform layer: the screen manager ----
    void (*setAllowCursorLock)(bool allow) = nullptr;
    // Whether the player's window has the input focus; null answers true.
    bool (*hasFocus)() = nullptr;

    // ---- Scripting runtime ----
    // A full collection of the managed heap (the oldest generation).
    void (*collectScriptingHeap)() = nullptr;
    // Gives a script behaviour a fresh managed instance in place of one the runtime collected.
    void (*rebuildScriptInstance)(Component* behaviour) = nullptr;
    // Lets a script behaviour that is about to be unloaded release its managed object ("OnDisable"
    // when it is enabled). True when it may be deleted: it has no script or managed instance, or
    // the instance still belongs to it afterwards. Null answers true.
    bool (*releaseScriptObject)(Component* behaviour) = nullptr;
};

// The process's table; every member null until a subsystem installs its own.
LevelLoadServices& GetLevelLoadServices();
// Every member back to null (tests).
void ResetLevelLoadServices();
