#pragma once

// What the last Material.SetPass from a script left for immediate drawing: the instance ID of the
// material's shader and the channel assignment the pass set up on the device. Graphics.DrawMeshNow
// and Renderer.Render draw with it. The ID rather than a pointer is kept, so a shader destroyed
// after SetPass is noticed (its ID then resolves to nothing) instead of being reached through a
// dangling pointer. Main thread only.

#include <cstdint>

struct ChannelBindings;

struct ScriptPassState
{
    int32_t shaderInstanceID = 0;
    const ChannelBindings* channels = nullptr;
};

ScriptPassState& GetScriptPassState();
