#pragma once

// How the render loops' draw batcher reaches renderers. The batcher only knows materials, while a
// renderer draws with the channel bindings of the pass the loop has just set; the loop publishes
// those bindings here before it hands draws to the batcher, and flushes the batcher before it sets
// another pass. Runs of two or more mesh-renderer draws go to the mesh library's batch drawing,
// which installs itself (the mesh library sits above this one).
//
// Main thread only.

#include "Runtime/GfxDevice/DrawBatcher.h"

struct ChannelBindings;

typedef void (*MeshRunFunction)(const DrawBatchEntry* entries, int count, const ChannelBindings& bindings);

// Fills the draw batcher's services: renderers draw themselves with the current pass's bindings,
// the object matrix goes through SetupObjectMatrix, and mesh-renderer runs through the installed
// mesh run function (draws are made one at a time while there is none).
void InstallRenderLoopDrawServices();
// Null: no pass is set, and batched draws draw nothing.
void SetCurrentPassChannels(const ChannelBindings* channels);
const ChannelBindings* GetCurrentPassChannels();
void SetMeshRunFunction(MeshRunFunction function);
