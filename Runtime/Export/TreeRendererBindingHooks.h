#pragma once

// The tree renderer's internal calls reach the native tree renderer through these functions, so
// the bindings build without depending on how that renderer is made. Until they are installed a
// TreeRenderer made by a script holds no native renderer: its members treat it as disposed, and
// its Cleanup does nothing.

#include <cstddef>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Light;
class TreeDatabase;
struct TreeInstance;

struct TreeRendererBindingHooks
{
    void* (*create)(TreeDatabase& database, const Vector3f& position, int lightmapIndex);
    // Cleanup, then frees the renderer.
    void (*destroy)(void* renderer);
    void (*reloadTrees)(void* renderer);
    // `lights` holds `lightCount` (at most 16) entries, null where a script passed none.
    void (*render)(void* renderer, Camera& camera, Light* const* lights, int lightCount, float meshTreeDistance,
                   float treeDistance, float crossFadeLength, int maximumMeshTrees, int layer);
    void (*renderShadowCasters)(void* renderer, Camera& camera, float shadowDistance, int maximumCasters, int layer);
    void (*injectTree)(void* renderer, const TreeInstance& instance);
    void (*removeTrees)(void* renderer, const Vector2f& position, float radius, int prototypeIndex);
    void (*invalidateImposters)(void* renderer);
    int (*getLightmapIndex)(void* renderer);
    void (*setLightmapIndex)(void* renderer, int index);
};

// Installs the functions (copied); null uninstalls them. Main thread, before scripts run.
void SetTreeRendererBindingHooks(const TreeRendererBindingHooks* hooks);
const TreeRendererBindingHooks* GetTreeRendererBindingHooks();
