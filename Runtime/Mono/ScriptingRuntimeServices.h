#pragma once

// Hands the scripting runtime to the engine's seams that cannot name it: the object model's
// GC-handle hooks (managed wrappers), the loading thread's join and leave of the runtime, the
// full collection that level loading and the unused-asset collector ask for, the frame's run of
// the releases managed finalizers queued (FinalizerReleaseQueue.h), the quit sequence's
// runtime clean-up, the game-object utility's questions about script components
// (ScriptComponentHooks), and the implementations of the scripting runtime's engine classes
// (MonoBehaviour, MonoScript, MonoManager). The libraries above the runtime hand it to their own
// seams (AnimationPlaybackServices.h, TerrainCullingServices.h).
//
// The player installs these once the runtime library is loaded and started, before the engine
// starts (the classes must be provided before the engine registers its classes), and removes
// them after the engine is shut down and the runtime cleaned up, before the library is unloaded.
// Every hook checks the runtime's slots, so a hook that runs after the library went does nothing.
//
// Main thread only.

// False when the engine class list refused one of the scripting runtime's classes (logged); the
// hooks are installed all the same.
bool InstallScriptingRuntimeServices();
// Puts every seam this installed back to "no scripting runtime". The loading thread's hooks stay
// with the PreloadManager, which the quit sequence deletes; without the runtime they do nothing.
void RemoveScriptingRuntimeServices();
