// The internal calls of the three terrain renderers a terrain script makes (patches, details,
// trees), of the wind zone and of the tree component. A renderer's managed object holds the native
// renderer's address in its first field; Dispose (or the collector) frees it and clears the field,
// and every member of a disposed renderer raises NullReferenceException.

#include <algorithm>
#include <cstdint>
#include <set>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/TerrainBindings.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The patch renderers scripts made and have not disposed, so a disposed one can be unlinked from
// its neighbours. Main thread only.
std::set<TerrainRenderer*>& LiveTerrainRenderers()
{
    // The set is built on the first call and shared by the constructor call, which inserts, and by
    // ReleasePatchRenderer, which erases and then walks it. It holds plain addresses and owns
    // nothing, so a renderer has to leave it before it is deleted.
    static std::set<TerrainRenderer*> renderers;
    return renderers;
}

// Turns a managed renderer into its native address for the three typed helpers and for
// ReleaseNative. A null object and an emptied field end in the same exception, so callers use the
// result without a null test. The address comes back untyped: nothing here checks which kind of
// renderer it belongs to.
void* NativeOf(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    void* native = GetTrackedReferencePointer(self);
    if (native == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return native;
}

TerrainRenderer& PatchRendererOf(MonoObject* self)
{
    // The cast is unchecked. It holds because the patch renderer's constructor call is what stores
    // a TerrainRenderer in this field.
    return *static_cast<TerrainRenderer*>(NativeOf(self));
}

DetailRenderer& DetailRendererOf(MonoObject* self)
{
    return *static_cast<DetailRenderer*>(NativeOf(self));
}

// A neighbour argument: a disposed or missing renderer links to nothing.
TerrainRenderer* OptionalPatchRenderer(MonoObject* wrapper)
{
    // Unlike NativeOf, this raises nothing: a null wrapper and an emptied field both give a null
    // link.
    return wrapper != nullptr ? static_cast<TerrainRenderer*>(GetTrackedReferencePointer(wrapper)) : nullptr;
}

Camera* OptionalCamera(MonoObject* wrapper)
{
    return static_cast<Camera*>(ResolveOptionalArgument(wrapper, ClassID::Camera));
}

// The neighbour getters return const HeightmapNeighbors pointers while SetNeighbors is given
// TerrainRenderer pointers, so a link read back must be cast before it can be set again. The
// downcast is valid only while every link was set from a TerrainRenderer, and a null link stays
// null through both casts.
TerrainRenderer* AsPatchRenderer(const HeightmapNeighbors* neighbour)
{
    return const_cast<TerrainRenderer*>(static_cast<const TerrainRenderer*>(neighbour));
}

// Has the signature ReleaseNative expects, so it can run at once or from the queue. It works on
// the native address alone, because the managed field is already empty by then.
void ReleasePatchRenderer(void* native)
{
    TerrainRenderer* renderer = static_cast<TerrainRenderer*>(native);
    // Erased before the walk, so the loop below visits only the other renderers and never relinks
    // the one being freed.
    LiveTerrainRenderers().erase(renderer);
    // Another terrain's renderer may still point here; it must not reach freed memory.
    for (TerrainRenderer* other : LiveTerrainRenderers())
    {
        // Keeps a link unless it points at the dying renderer. With links (R, A, null, R) and R
        // being freed, the neighbour ends up with (null, A, null, null).
        auto unlinked = [renderer](const HeightmapNeighbors* link) {
            TerrainRenderer* neighbour = AsPatchRenderer(link);
            return neighbour == renderer ? nullptr : neighbour;
        };
        // SetNeighbors takes all four sides together, so the unchanged links are passed again
        // along with the cleared ones.
        other->SetNeighbors(unlinked(other->GetLeftNeighbor()), unlinked(other->GetTopNeighbor()),
                            unlinked(other->GetRightNeighbor()), unlinked(other->GetBottomNeighbor()));
    }
    renderer->Cleanup();
    delete renderer;
}

void ReleaseDetailRenderer(void* native)
{
    DetailRenderer* renderer = static_cast<DetailRenderer*>(native);
    renderer->Cleanup();
    delete renderer;
}

void ReleaseTreeRenderer(void* native)
{
    TreeRenderer* renderer = static_cast<TreeRenderer*>(native);
    renderer->Cleanup();
    delete renderer;
}

// Emptied first: whatever runs next on this managed object sees no native renderer. The runtime's
// finalizer thread leaves the freeing to the main thread, where the meshes and materials live.
void ReleaseNative(MonoObject* self, FinalizerReleaseFunction* release)
{
    // Read before the field is cleared, since afterwards this local is the only copy of the
    // address here. It also makes a second release raise instead of freeing twice.
    void* native = NativeOf(self);
    SetTrackedReferencePointer(self, nullptr);
    // Both branches use the same release function, so the list of live renderers is not touched
    // from the finalizer thread. A queued patch renderer stays in that list, still linked to its
    // neighbours, until the queue runs its release.
    if (CurrentThreadIsMainThread())
        release(native);
    else
        QueueFinalizerRelease(release, native);
}

// Gives the instance ID that the patch and detail renderers keep in a PPtr. Terrain data that does
// not resolve becomes 0, which TerrainRenderer_get_terrainData later reports as null.
int32_t TerrainDataID(MonoObject* wrapper)
{
    Object* data = ResolveOptionalArgument(wrapper, ClassID::TerrainData);
    return data != nullptr ? data->GetInstanceID() : 0;
}

TreeRenderer& TreeRendererOf(MonoObject* self)
{
    return *static_cast<TreeRenderer*>(NativeOf(self));
}
} // namespace

// ---- TerrainRenderer ----

void TerrainRenderer_INTERNAL_CALL_TerrainRenderer(MonoObject* self, int32_t, MonoObject* terrainData,
                                                   Vector3f* position, int32_t lightmapIndex)
{
    // Tested by hand because NativeOf would also raise for an empty field, and an empty field is
    // the normal state of an object under construction.
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // A second construction replaces nothing: the first renderer stays.
    if (GetTrackedReferencePointer(self) != nullptr)
        return;
    TerrainRenderer* renderer =
        new TerrainRenderer(PPtr<TerrainData>(TerrainDataID(terrainData)), *position, lightmapIndex);
    // Only patch renderers are listed, as they are the ones that point at each other. This touches
    // the shared set, so construction belongs on the main thread.
    LiveTerrainRenderers().insert(renderer);
    SetTrackedReferencePointer(self, renderer);
}

void TerrainRenderer_Dispose(MonoObject* self)
{
    // The release function must match the type the constructor call stored, because the address
    // travels as void* and the compiler cannot check the pair.
    ReleaseNative(self, &ReleasePatchRenderer);
}

void TerrainRenderer_ReloadPrecomputedError(MonoObject* self)
{
    PatchRendererOf(self).ReloadPrecomputedError();
}

void TerrainRenderer_ReloadBounds(MonoObject* self)
{
    PatchRendererOf(self).ReloadBounds();
}

void TerrainRenderer_ReloadAll(MonoObject* self)
{
    PatchRendererOf(self).ReloadAll();
}

void TerrainRenderer_Internal_RenderStep1(MonoObject* self, MonoObject* camera, int32_t maxLodLevel, float tau,
                                          float splatDistance, int32_t)
{
    // The renderer itself draws nothing for a null camera.
    PatchRendererOf(self).RenderStep1(OptionalCamera(camera), maxLodLevel, tau, splatDistance);
}

void TerrainRenderer_RenderStep2(MonoObject* self)
{
    PatchRendererOf(self).RenderStep2();
}

void TerrainRenderer_RenderStep3(MonoObject* self, MonoObject* camera, int32_t layer, ScriptingBool castShadows)
{
    PatchRendererOf(self).RenderStep3(OptionalCamera(camera), layer, FromScriptingBool(castShadows));
}

void TerrainRenderer_SetNeighbors(MonoObject* self, MonoObject* left, MonoObject* top, MonoObject* right,
                                  MonoObject* bottom)
{
    // Each argument may be null or already disposed, and that side is then passed as null. The
    // call is made on this renderer alone; the neighbours' own links need their own calls.
    PatchRendererOf(self).SetNeighbors(OptionalPatchRenderer(left), OptionalPatchRenderer(top),
                                       OptionalPatchRenderer(right), OptionalPatchRenderer(bottom));
}

MonoObject* TerrainRenderer_get_terrainData(MonoObject* self)
{
    // Works from the stored ID without resolving the PPtr to an object first. An ID of 0 means no
    // terrain data and skips the wrapper lookup.
    const int32_t id = PatchRendererOf(self).GetTerrainData().GetInstanceID();
    return id != 0 ? InstanceIDToManagedWrapper(id) : nullptr;
}

void TerrainRenderer_set_terrainData(MonoObject* self, MonoObject* value)
{
    PatchRendererOf(self).SetTerrainData(PPtr<TerrainData>(InstanceIDOfWrapper(value)));
}

int32_t TerrainRenderer_get_lightmapIndex(MonoObject* self)
{
    return PatchRendererOf(self).GetLightmapIndex();
}

void TerrainRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    PatchRendererOf(self).SetLightmapIndex(value);
}

// ---- DetailRenderer ----

void DetailRenderer_INTERNAL_CALL_DetailRenderer(MonoObject* self, MonoObject* terrainData, Vector3f* position,
                                                 int32_t lightmapIndex)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    if (GetTrackedReferencePointer(self) != nullptr)
        return;
    // No list entry is made here, so ReleaseDetailRenderer has no links to undo and only cleans up
    // and deletes.
    SetTrackedReferencePointer(
        self, new DetailRenderer(PPtr<TerrainData>(TerrainDataID(terrainData)), *position, lightmapIndex));
}

void DetailRenderer_Dispose(MonoObject* self)
{
    ReleaseNative(self, &ReleaseDetailRenderer);
}

void DetailRenderer_Render(MonoObject* self, MonoObject* camera, float viewDistance, int32_t layer,
                           float detailDensity)
{
    // Resolved before the camera, so a disposed renderer raises even when the camera is null.
    DetailRenderer& renderer = DetailRendererOf(self);
    Camera* resolved = OptionalCamera(camera);
    // Render takes the camera by reference, so a null one has to be stopped here; the draw is
    // skipped without an exception.
    if (resolved != nullptr)
        renderer.Render(*resolved, viewDistance, layer, detailDensity);
}

int32_t DetailRenderer_get_lightmapIndex(MonoObject* self)
{
    return DetailRendererOf(self).GetLightmapIndex();
}

void DetailRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    DetailRendererOf(self).SetLightmapIndex(value);
}

void DetailRenderer_ReloadAllDetails(MonoObject* self)
{
    DetailRendererOf(self).ReloadAllDetails();
}

void DetailRenderer_ReloadDirtyDetails(MonoObject* self)
{
    DetailRendererOf(self).ReloadDirtyDetails();
}

// ---- TreeRenderer ----

void TreeRenderer_INTERNAL_CALL_TreeRenderer(MonoObject* self, MonoObject* terrainData, Vector3f* position,
                                             int32_t lightmapIndex)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // The data is needed as an object rather than an ID, because its m_TreeDatabase is handed to
    // the renderer. It is unwrapped before the check for an existing renderer, so a repeated
    // construction still goes through this step.
    TerrainData& data = *static_cast<TerrainData*>(UnwrapRequiredArgument(terrainData));
    if (GetTrackedReferencePointer(self) != nullptr)
        return;
    SetTrackedReferencePointer(self, new TreeRenderer(data.m_TreeDatabase, *position, lightmapIndex));
}

void TreeRenderer_ReloadTrees(MonoObject* self)
{
    TreeRendererOf(self).ReloadTrees();
}

void TreeRenderer_Render(MonoObject* self, MonoObject* camera, MonoArray* lights, float meshTreeDistance,
                         float treeDistance, float crossFadeLength, int32_t maximumMeshTrees, int32_t layer)
{
    TreeRenderer& renderer = TreeRendererOf(self);
    Camera& resolvedCamera = *static_cast<Camera*>(UnwrapRequiredArgument(camera));
    enum
    {
        kMaxLights = 16
    };
    // Zeroed, so slots past count are null. The array lives on the stack and is valid only for the
    // duration of the Render call.
    Light* resolvedLights[kMaxLights] = {};
    // The minimum is taken in the array length's unsigned type and narrowed afterwards, so a huge
    // length cannot wrap to a small or negative int. An array of 40 lights gives 16 and one of 3
    // gives 3; lights past the sixteenth are ignored.
    const int count = static_cast<int>(std::min<uintptr_t>(kMaxLights, GetManagedArrayLength(lights)));
    for (int i = 0; i < count; ++i)
    {
        // The array holds object references, so the element size is that of a pointer and the
        // address found must be read once more to get the light's wrapper.
        MonoObject* light = *static_cast<MonoObject**>(GetManagedArrayElementAddress(lights, sizeof(void*), i));
        // An entry that resolves to null keeps its slot and still counts: with three entries and
        // the second null, count is 3 and resolvedLights[1] is null.
        resolvedLights[i] = static_cast<Light*>(ResolveOptionalArgument(light, ClassID::Light));
    }
    renderer.Render(resolvedCamera, resolvedLights, count, meshTreeDistance, treeDistance, crossFadeLength,
                    maximumMeshTrees, layer);
}

void TreeRenderer_RenderShadowCasters(MonoObject* self, MonoObject* camera, float shadowDistance,
                                      int32_t maximumCasters, int32_t layer)
{
    TreeRenderer& renderer = TreeRendererOf(self);
    Camera& resolvedCamera = *static_cast<Camera*>(UnwrapRequiredArgument(camera));
    renderer.RenderShadowCasters(resolvedCamera, shadowDistance, maximumCasters, layer);
}

void TreeRenderer_Cleanup(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // A second call returns quietly here, where going straight to ReleaseNative would raise. The
    // two Dispose calls above have no such test.
    if (GetTrackedReferencePointer(self) == nullptr)
        return;
    // This frees the native renderer rather than just emptying it, so later calls that go through
    // TreeRendererOf raise.
    ReleaseNative(self, &ReleaseTreeRenderer);
}

void TreeRenderer_InjectTree(MonoObject* self, TreeInstance* newTree)
{
    TreeRendererOf(self).InjectTree(*newTree);
}

void TreeRenderer_INTERNAL_CALL_RemoveTrees(MonoObject* self, Vector2f* position, float radius,
                                            int32_t prototypeIndex)
{
    // Terrain-space (x, z) as the renderer's x and z.
    TreeRendererOf(self).RemoveTrees(Vector3f(position->x, 0.0f, position->y), radius, prototypeIndex);
}

void TreeRenderer_InvalidateImposters(MonoObject* self)
{
    TreeRendererOf(self).InvalidateImposters();
}

int32_t TreeRenderer_get_lightmapIndex(MonoObject* self)
{
    return TreeRendererOf(self).GetLightmapIndex();
}

void TreeRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    TreeRendererOf(self).SetLightmapIndex(value);
}

// ---- Tree ----

MonoObject* Tree_get_data(MonoObject* self)
{
    Unwrap<Tree>(self);
    return nullptr;
}

void Tree_set_data(MonoObject* self, MonoObject*)
{
    Unwrap<Tree>(self);
}
