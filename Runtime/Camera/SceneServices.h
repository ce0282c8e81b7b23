#pragma once

// What the engine takes from the scene and culling: the engine class rows of Renderer and Scene,
// and the per-frame and level-loading steps the player loop calls through its seams.

// Provides the Renderer, Scene and Pipeline rows of the engine class list; whoever starts the engine calls
// it before RegisterEngineClasses. False, with an error, when a row does not take it.
bool ProvideSceneClasses();

// The frame's steps: slots of renderers no one saw in the last frame are released at the start of
// a frame, queued renderers are registered before skinning, the scene's intermediate renderers go
// after the cameras. Level teardown flushes every culler; level loading reads and writes lightmap
// indices.
void InstallScenePlayerLoopServices();
void RemoveScenePlayerLoopServices();
