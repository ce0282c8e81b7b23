/*
 * Connects the draw batcher's callbacks to renderers through two shared pointers: the current
 * pass's channel bindings and the optional mesh run function. The callbacks read both when the
 * batcher calls them, not when a draw is queued.
 */
#include "Runtime/Camera/RenderLoopDrawing.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderSetupUtility.h"

namespace
{
const ChannelBindings* s_CurrentChannels = nullptr;
MeshRunFunction s_MeshRun = nullptr;

// Returns 1 only for mesh renderers while a run function is installed, otherwise 0.
int GetBatchingState(BaseRenderer* renderer)
{
    // Only mesh renderers know how to merge their draws.
    return s_MeshRun != nullptr && renderer != nullptr && renderer->GetRendererKind() == kRendererMesh ? 1 : 0;
}

void RenderOne(BaseRenderer* renderer, int subMeshIndex, Material*)
{
    if (renderer != nullptr && s_CurrentChannels != nullptr)
        renderer->Render(subMeshIndex, *s_CurrentChannels);
}

void SetupMatrix(const Matrix4x4f& matrix, uint32_t transformType)
{
    SetupObjectMatrix(matrix, static_cast<int>(transformType));
}

// An installed run function takes the whole run, matrices included. Otherwise each entry's matrix
// is set just before its renderer draws.
void DrawRun(const DrawBatchEntry* entries, int count, Material*)
{
    if (s_CurrentChannels == nullptr)
        return;
    if (s_MeshRun != nullptr)
    {
        s_MeshRun(entries, count, *s_CurrentChannels);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        SetupMatrix(entries[i].matrix, entries[i].transformType);
        RenderOne(entries[i].renderer, entries[i].subMeshIndex, nullptr);
    }
}
} // namespace

void InstallRenderLoopDrawServices()
{
    DrawBatcherServices& services = GetDrawBatcherServices();
    services.getBatchingState = &GetBatchingState;
    services.render = &RenderOne;
    services.setupObjectMatrix = &SetupMatrix;
    services.drawBatch = &DrawRun;
}

// Only the pointer is kept, so the bindings must outlive the draws made with them.
void SetCurrentPassChannels(const ChannelBindings* channels)
{
    s_CurrentChannels = channels;
}

const ChannelBindings* GetCurrentPassChannels()
{
    return s_CurrentChannels;
}

void SetMeshRunFunction(MeshRunFunction function)
{
    s_MeshRun = function;
}
