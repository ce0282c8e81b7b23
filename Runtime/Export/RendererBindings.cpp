// The Renderer, Projector and Skybox members. Renderer is the managed base of every renderer kind,
// so its members act on whichever kind the receiver is. Material slots hold instance IDs: the
// shared-material setters store what the script passed, the material getters make the renderer's
// own instance first. Indices that address the material and subset lists are refused when
// negative, since the lists are indexed with them unsigned.

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/ScriptPassState.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Material slots a script may address. The list grows to hold the index, so an index near the
// int range would overflow the count and ask for gigabytes.
const int32_t kMaxScriptMaterialIndex = 65535;

// The cast is unchecked, so the receiver must wrap some kind of Renderer; the same holds for the
// Projector and Skybox helpers below with their own types.
Renderer& UnwrapRenderer(MonoObject* self)
{
    return *static_cast<Renderer*>(UnwrapSelf(self));
}

Projector& UnwrapProjector(MonoObject* self)
{
    return *static_cast<Projector*>(UnwrapSelf(self));
}

Skybox& UnwrapSkybox(MonoObject* self)
{
    return *static_cast<Skybox*>(UnwrapSelf(self));
}

// The wrapper's instance ID as it stands, without a lookup: 0 for null.
int32_t StoredInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

// Finds the shader of the pass a script last set, or null when no usable pass is in force. A
// non-null answer also proves that the pass state's channels pointer is set, which Renderer_Render
// relies on when it dereferences it.
Shader* ScriptPassShader()
{
    const ScriptPassState& pass = GetScriptPassState();
    if (pass.shaderInstanceID == 0 || pass.channels == nullptr)
        return nullptr;
    // Objects already in memory are tried first, and loading is the fallback. The ID may name an
    // object of another class, so the type is checked before the cast.
    Object* shader = FindObjectByInstanceID(pass.shaderInstanceID);
    if (shader == nullptr)
        shader = LoadObjectForInstanceID(pass.shaderInstanceID);
    return shader != nullptr && shader->InheritsFrom(ClassID::Shader) ? static_cast<Shader*>(shader) : nullptr;
}
} // namespace

// ---- Renderer ----

MonoObject* Renderer_get_staticBatchRootTransform(MonoObject* self)
{
    return InstanceIDToManagedWrapper(UnwrapRenderer(self).GetStaticBatchRoot().GetInstanceID());
}

void Renderer_set_staticBatchRootTransform(MonoObject* self, MonoObject* value)
{
    // Only the wrapper's ID is stored, without resolving the transform; a null value stores 0,
    // which clears the root.
    UnwrapRenderer(self).SetStaticBatchRoot(PPtr<Transform>(StoredInstanceID(value)));
}

// Both indices are checked before the renderer is touched, since the call at the end may lengthen
// the material list to reach the index. Index 65535 is accepted and 65536 refused; the subset
// index has no upper limit here. A refusal logs an error naming the renderer and changes nothing.
void Renderer_SetSubsetIndex(MonoObject* self, int32_t index, int32_t subSetIndexForMaterial)
{
    Renderer& renderer = UnwrapRenderer(self);
    if (index < 0 || subSetIndexForMaterial < 0)
    {
        ErrorStringObject("Renderer.SetSubsetIndex: the material and subset indices must not be negative",
                          renderer.GetInstanceID());
        return;
    }
    if (index > kMaxScriptMaterialIndex)
    {
        ErrorStringObject("Renderer.SetSubsetIndex: the material index is too large (at most 65535)",
                          renderer.GetInstanceID());
        return;
    }
    renderer.SetSubsetIndexGrowingMaterials(index, subSetIndexForMaterial);
}

ScriptingBool Renderer_get_isPartOfStaticBatch(MonoObject* self)
{
    return ToScriptingBool(UnwrapRenderer(self).GetStaticBatchInfo() != 0);
}

void Renderer_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
    // A renderer without a rendering transform answers the identity matrix, so the output is
    // written in either case. The localToWorld getter does the same.
    Transform* transform = UnwrapRenderer(self).GetRenderingTransform();
    *value = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
}

void Renderer_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
    Transform* transform = UnwrapRenderer(self).GetRenderingTransform();
    *value = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
}

MonoObject* Renderer_get_material(MonoObject* self)
{
    // Asking for slot 0 this way makes the renderer's own instance, so a mere read can change what
    // the slot holds. The sharedMaterial getter avoids that by reading the stored ID.
    return GetManagedWrapper(UnwrapRenderer(self).GetMaterialInstanceAt(0));
}

MonoObject* Renderer_get_sharedMaterial(MonoObject* self)
{
    Renderer& renderer = UnwrapRenderer(self);
    // Slot 0 exists only when the list is not empty, so an empty list answers null before it is
    // indexed.
    if (renderer.GetMaterialCount() == 0)
        return nullptr;
    return InstanceIDToManagedWrapper(renderer.GetMaterial(0).GetInstanceID());
}

void Renderer_set_sharedMaterial(MonoObject* self, MonoObject* value)
{
    Renderer& renderer = UnwrapRenderer(self);
    // Grows an empty list to one slot and leaves a longer one alone: a count of 0 becomes 1, and 3
    // stays 3. Slots after the first keep their materials.
    renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), 1));
    renderer.SetMaterialAt(PPtr<Material>(StoredInstanceID(value)), 0);
}

MonoArray* Renderer_get_sharedMaterials(MonoObject* self)
{
    Renderer& renderer = UnwrapRenderer(self);
    // Only IDs are collected, in slot order, and the array is built from them; no per-renderer
    // instances are made.
    std::vector<int32_t> instanceIDs(static_cast<size_t>(renderer.GetMaterialCount()));
    for (size_t index = 0; index < instanceIDs.size(); ++index)
        instanceIDs[index] = renderer.GetMaterial(static_cast<int>(index)).GetInstanceID();
    return CreateManagedObjectArrayFromInstanceIDs(instanceIDs.data(), instanceIDs.size(), ClassID::Material);
}

// Replaces the whole list, so its length becomes the array's. Assigning an array of one material
// and one null to a renderer with three slots leaves two slots, the second holding ID 0.
void Renderer_set_sharedMaterials(MonoObject* self, MonoArray* value)
{
    // Raised before the renderer is touched, so a null array leaves the old materials in place.
    if (value == nullptr)
        RaiseNullReferenceException("material array is null");
    Renderer& renderer = UnwrapRenderer(self);
    const uintptr_t length = GetManagedArrayLength(value);
    MonoObject* const* elements = GetManagedArrayData<MonoObject*>(value);
    renderer.SetMaterialCount(static_cast<int>(length));
    for (uintptr_t index = 0; index < length; ++index)
    {
        // Unlike the single sharedMaterial setter, which stores the wrapper's ID unseen, each
        // element is resolved here as a Material first, and one that resolves to nothing is stored
        // as 0.
        Object* material = ResolveOptionalArgument(elements[index], ClassID::Material);
        renderer.SetMaterialAt(PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0),
                               static_cast<int>(index));
    }
}

// Makes an instance for each slot, so after this read the renderer no longer uses the shared
// materials it was given. Use sharedMaterials to look without that effect.
MonoArray* Renderer_get_materials(MonoObject* self)
{
    Renderer& renderer = UnwrapRenderer(self);
    std::vector<Object*> materials(static_cast<size_t>(renderer.GetMaterialCount()));
    for (size_t index = 0; index < materials.size(); ++index)
        materials[index] = renderer.GetMaterialInstanceAt(static_cast<int>(index));
    return CreateManagedObjectArray(materials.data(), materials.size(), ClassID::Material);
}

AABB Renderer_get_bounds(MonoObject* self)
{
    // Starts as an empty box at the world origin, which is the answer when the renderer has no
    // game object.
    AABB box(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    GameObject* gameObject = UnwrapRenderer(self).GetGameObjectPtr();
    if (gameObject != nullptr)
        GetGameObjectWorldAABB(*gameObject, box);
    return box;
}

// Draws one material of the renderer at once, with the shader pass the script has already set. It
// checks the pass, the index and the transform in that order; the first two log an error, while a
// missing transform just draws nothing.
void Renderer_Render(MonoObject* self, int32_t material)
{
    // The pass comes first: a script that draws without one learns that even on a dead renderer.
    if (ScriptPassShader() == nullptr)
    {
        ErrorString("Render requires material.SetPass before!");
        return;
    }
    Renderer& renderer = UnwrapRenderer(self);
    if (material < 0)
    {
        ErrorStringObject("Renderer.Render: the material index must not be negative", renderer.GetInstanceID());
        return;
    }
    Transform* transform = renderer.GetRenderingTransform();
    if (transform == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    // Both matrices are copied by value, since the device's own ones may be overwritten while
    // drawing. They are put back afterwards so that later immediate drawing by the script sees the
    // matrices it had set.
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    SetupObjectMatrixFromTransform(*transform);
    // The channels pointer is known to be non-null because ScriptPassShader found a shader above.
    renderer.Render(material, *GetScriptPassState().channels);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

// ---- Projector ----

int32_t Projector_get_ignoreLayers(MonoObject* self)
{
    // The layer mask is unsigned in the engine and signed in scripts; the casts keep the bits, so
    // a mask with all 32 layers set reads as -1 and is stored back unchanged.
    return static_cast<int32_t>(UnwrapProjector(self).GetIgnoreLayers());
}

void Projector_set_ignoreLayers(MonoObject* self, int32_t value)
{
    UnwrapProjector(self).SetIgnoreLayers(static_cast<uint32_t>(value));
}

MonoObject* Projector_get_material(MonoObject* self)
{
    return GetManagedWrapper(UnwrapProjector(self).GetMaterial());
}

void Projector_set_material(MonoObject* self, MonoObject* value)
{
    Projector& projector = UnwrapProjector(self);
    // The argument is resolved as a Material before the cast, and a null result is passed on to
    // the projector, not skipped.
    projector.SetMaterial(static_cast<Material*>(ResolveOptionalArgument(value, ClassID::Material)));
}

// ---- Skybox ----

MonoObject* Skybox_get_material(MonoObject* self)
{
    return GetManagedWrapper(UnwrapSkybox(self).GetMaterial());
}

// Works as the projector's material setter does, with the receiver unwrapped before the argument
// is resolved.
void Skybox_set_material(MonoObject* self, MonoObject* value)
{
    Skybox& skybox = UnwrapSkybox(self);
    skybox.SetMaterial(static_cast<Material*>(ResolveOptionalArgument(value, ClassID::Material)));
}
