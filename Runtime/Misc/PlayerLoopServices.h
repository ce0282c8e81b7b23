#pragma once

// What one frame of the player loop (Player.h) asks of the subsystems built above the player's
// own: the graphics device, rendering, textures, meshes, GUI and text, audio, animation,
// particles, the scripting runtime, loading and the platform layer's screen. Each subsystem
// writes its own members into the process-wide table when it starts and clears them when it shuts
// down. A member left null is skipped, so a headless player without those subsystems still runs
// whole frames of time, input, behaviours and delayed calls.
//
// The player's own managers are not here: the frame reaches the time, input and delayed-call
// managers, the build settings and the game-manager hooks (physics, networking) through the
// manager table.
//
// Main thread only.

class Object;
struct ColorRGBAf;
struct Rectf;

struct PlayerLoopServices
{
    // ---- Graphics device layer ----
    // Start and end of the device's frame; both run every frame, lost device or not.
    void (*beginFrame)() = nullptr;
    void (*endFrame)() = nullptr;
    // Shows the frame; not called in batch mode.
    void (*presentFrame)() = nullptr;
    // False while a lost device has not been restored; null counts as valid (the null device).
    bool (*isDeviceValid)() = nullptr;

    // ---- Platform layer: the screen manager ----
    // Whether the cursor may be hidden: true while the mouse is inside the game view.
    void (*setAllowCursorHide)(bool allow) = nullptr;
    // A resolution, full-screen or cursor-lock change requested during the frame takes effect.
    void (*applyPendingScreenChanges)() = nullptr;

    // ---- Serialization and loading ----
    // The main-thread step of every open web stream.
    void (*updateWebStreams)() = nullptr;
    // The preload manager integrates background-loaded objects within its time budget.
    void (*updatePreloadManager)() = nullptr;

    // ---- Rendering pipeline ----
    // Scene::UpdateVisibility: renderers not seen in `frameNumber` become invisible.
    void (*updateSceneVisibility)(int frameNumber) = nullptr;
    // Empties the pending-renderer list through each renderer's scene update.
    void (*processPendingRendererUpdates)() = nullptr;
    // Cameras with a target texture, then the on-screen cameras, each in depth order.
    void (*renderOffscreenCameras)() = nullptr;
    void (*renderCameras)() = nullptr;
    // Deletes the intermediate renderers queued on the scene for this frame.
    void (*clearIntermediateRenderers)() = nullptr;
    // The width in pixels of the current render window (the render manager's window rectangle).
    float (*getRenderWindowWidth)() = nullptr;
    // The whole render window in pixels, measured from the bottom-left; false while there is no
    // render manager.
    bool (*getRenderWindowRect)(Rectf& outRect) = nullptr;

    // ---- Textures, images and video ----
    // Releases temporary render textures unused for more than 15 frames.
    void (*garbageCollectRenderBuffers)() = nullptr;
    // Decodes and uploads the due frame of every playing video texture.
    void (*updateAllVideoTextures)() = nullptr;
    // The size in pixels of a texture; false when the object is not one.
    bool (*getTexturePixelSize)(Object* texture, int* width, int* height) = nullptr;

    // ---- Meshes and mesh rendering ----
    // Skins every skinned mesh on the job scheduler and waits for the jobs.
    void (*updateAllSkinnedMeshes)() = nullptr;

    // ---- GUI and text ----
    // Frees cached text meshes unused for more than 5 rendered frames.
    void (*garbageCollectTextMeshes)() = nullptr;
    // Sends every queued GUI input event to the OnGUI scripts, oldest first.
    void (*dispatchQueuedGUIEvents)() = nullptr;
    // Sends a Repaint event to all OnGUI scripts.
    void (*repaintGUI)() = nullptr;
    // Draws the texture into the rectangle with the colour, in the pixel projection of the
    // current render window (origin bottom left), between saved and restored device matrices.
    void (*drawScreenTexture)(const Rectf& rectangle, Object* texture, const ColorRGBAf& color) = nullptr;
    // The font system's frame counter, with which it stamps glyph use, moves on by one.
    void (*incrementFontFrameCounter)() = nullptr;

    // ---- Audio ----
    // The fixed-step operation of every audio source and listener.
    void (*audioFixedUpdate)() = nullptr;
    // The per-frame update of the sound system, listeners and sources.
    void (*audioUpdate)() = nullptr;

    // ---- Animation ----
    // AnimationManager::Update: inside a fixed step the physics-driven animations, else the others.
    void (*updateAnimations)() = nullptr;

    // ---- Particles ----
    // The per-frame update of every particle emitter.
    void (*updateAllParticleEmitters)() = nullptr;

    // ---- Scripting runtime ----
    // The mouse messages of game objects (the engine assembly's SendMouseEvents), once a frame with
    // a mouse: not in batch mode.
    void (*sendMouseEvents)() = nullptr;
    // Applies, on the main thread, the releases that managed finalizers queued on their own thread
    // (coroutine records, asynchronous operations the scripts no longer hold).
    void (*runQueuedFinalizerReleases)() = nullptr;

    // ---- Screenshots ----
    // Writes the screenshot a script asked for during the frame; a request installs it
    // (CaptureScreenshot.h).
    void (*captureScreenshotIfPending)() = nullptr;
};

// The process's table; every member null until a subsystem installs its own.
PlayerLoopServices& GetPlayerLoopServices();
// Every member back to null (tests, and the end of shut-down).
void ResetPlayerLoopServices();
