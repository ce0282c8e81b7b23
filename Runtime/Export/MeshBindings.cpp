// The Mesh, MeshFilter and SkinnedMeshRenderer members. Scripts build meshes channel by channel:
// each setter hands the array's storage and its real length to the mesh, which checks the length
// against the vertex count and logs why it refuses, leaving the mesh as it was. Index lists cross
// as 32-bit ints; counts and sub-mesh indices from scripts are checked for sign here, since the
// mesh takes them unsigned.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/DrawingBindingTypes.h"
#include "Runtime/Export/RenderingBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// More sub-meshes than a mesh with 16-bit indices could fill with one triangle each: such a count
// is a script's mistake, and honouring it would allocate without bound.
const int kMaximumSubMeshCount = 65536;

// The cast is unchecked and the result is dereferenced at once, so every caller relies on
// UnwrapSelf never handing back null and on self being the wrapper of a mesh.
Mesh& UnwrapMesh(MonoObject* self)
{
    return *static_cast<Mesh*>(UnwrapSelf(self));
}

// sizeof(T) goes along as the element size, so T must have exactly the layout of the managed
// element. The count is an output: callers start it at 0 and use it only after this call.
template <typename T>
const T* ArrayData(MonoArray* array, int& count)
{
    return static_cast<const T*>(GetRecordArray(array, sizeof(T), count));
}

// T and elementClass have to describe the same bytes, because only a pointer, a length and the
// class go on from here. A channel stored in another form must be converted first, as
// Mesh_get_colors does.
template <typename T>
MonoArray* ChannelArray(const std::vector<T>& channel, MonoClass* elementClass)
{
    return CreateRecordArray(channel.data(), channel.size(), elementClass);
}

MonoArray* IndexArray(const std::vector<int32_t>& indices)
{
    return CreateRecordArray(indices.data(), indices.size(), GetInt32Class());
}

// Shared by the triangle and strip setters, which differ only in the strip flag and the sub-mesh.
// The unsigned cast turns a script's -1 into 4294967295.
void SetIndexList(Mesh& mesh, MonoArray* triangles, int32_t subMesh, bool strip)
{
    int count = 0;
    const int32_t* indices = ArrayData<int32_t>(triangles, count);
    // A negative sub-mesh is never below the sub-mesh count; the mesh says so in its words.
    mesh.SetTriangles(indices, static_cast<unsigned>(count), static_cast<unsigned>(subMesh), strip);
}
} // namespace

// ---- Mesh ----

void Mesh_Internal_Create(MonoObject* mono)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    // Without a native mesh the wrapper stays unlinked, and nothing is raised here.
    if (mesh == nullptr)
        return;
    // The order is defaults, link, awake: by the time the awake call runs, the mesh has its
    // default state and its managed wrapper.
    mesh->ResetToDefaults();
    LinkManagedWrapper(mono, mesh);
    mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

MonoArray* Mesh_get_vertices(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetVertices(), GetVector3Class());
}

void Mesh_set_vertices(MonoObject* self, MonoArray* value)
{
    // The array is tested before self is unwrapped, so a null array raises whatever state the mesh
    // is in. Only this setter and the tangents one refuse null here; the other channels pass it on
    // to ArrayData.
    if (value == nullptr)
        RaiseNullReferenceException("%s", "");
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    const Vector3f* vertices = ArrayData<Vector3f>(value, count);
    mesh.SetVertices(vertices, count);
}

MonoArray* Mesh_get_normals(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetNormals(), GetVector3Class());
}

void Mesh_set_normals(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    // Vector3f stands for the script's three-float record; GetRecordArray gets its size, and the
    // mesh then compares the element count with its vertices.
    const Vector3f* normals = ArrayData<Vector3f>(value, count);
    mesh.SetNormals(normals, count);
}

MonoArray* Mesh_get_tangents(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetTangents(), GetVector4Class());
}

void Mesh_set_tangents(MonoObject* self, MonoArray* value)
{
    if (value == nullptr)
        RaiseNullReferenceException("%s", "");
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    // Tangents have four components, unlike normals, so both the element type here and the class
    // in the getter are the Vector4 ones.
    const Vector4f* tangents = ArrayData<Vector4f>(value, count);
    mesh.SetTangents(tangents, count);
}

MonoArray* Mesh_get_uv(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetUV(), GetVector2Class());
}

void Mesh_set_uv(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    const Vector2f* uv = ArrayData<Vector2f>(value, count);
    mesh.SetUV(uv, count);
}

// Scripts number the texture coordinate sets from one and the mesh from zero: uv2 here is UV1
// there, and plain uv is the first set. Getter and setter must keep the same pairing.
MonoArray* Mesh_get_uv2(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetUV1(), GetVector2Class());
}

void Mesh_set_uv2(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    const Vector2f* uv = ArrayData<Vector2f>(value, count);
    mesh.SetUV1(uv, count);
}

MonoArray* Mesh_get_colors(MonoObject* self)
{
    // The mesh keeps colours as four bytes while scripts use four floats, so each channel is
    // divided by 255: a byte of 255 gives 1.0 and 51 gives 0.2. What a script reads back is
    // therefore a multiple of 1/255 and can differ slightly from the float it set.
    const std::vector<ColorRGBA32>& packed = UnwrapMesh(self).GetColors();
    std::vector<ColorRGBAf> colors(packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        colors[i] = ColorRGBAf(packed[i].r / 255.0f, packed[i].g / 255.0f, packed[i].b / 255.0f, packed[i].a / 255.0f);
    return ChannelArray(colors, GetColorClass());
}

void Mesh_set_colors(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    // The floats go to the mesh unconverted; packing them into bytes is left to SetColors.
    const ColorRGBAf* colors = ArrayData<ColorRGBAf>(value, count);
    mesh.SetColors(colors, count);
}

MonoArray* Mesh_get_triangles(MonoObject* self)
{
    std::vector<int32_t> triangles;
    // This overload takes no sub-mesh, unlike GetSubMeshTriangles used by Mesh_GetTriangles.
    UnwrapMesh(self).GetTriangles(triangles);
    return IndexArray(triangles);
}

void Mesh_set_triangles(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    // Assigning the whole list makes the mesh a single sub-mesh: the count is set first so that
    // index 0 exists and is the only one when the list is stored.
    mesh.SetSubMeshCount(1);
    SetIndexList(mesh, value, 0, false);
}

MonoArray* Mesh_GetTriangles(MonoObject* self, int32_t submesh)
{
    std::vector<int32_t> triangles;
    UnwrapMesh(self).GetSubMeshTriangles(triangles, submesh);
    return IndexArray(triangles);
}

void Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    SetIndexList(UnwrapMesh(self), triangles, submesh, false);
}

// Goes through SetIndices instead of SetTriangles, the call the other index setters use, and so
// passes strip as a flag bit and not as a bool.
void Mesh_SetTrianglesDontRebuildCollisionTriangles(MonoObject* self, MonoArray* triangles, ScriptingBool strip,
                                                    int32_t submesh)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    const int32_t* indices = ArrayData<int32_t>(triangles, count);
    // The indices arrive as 32-bit ints, so the 16-bit flag stays clear.
    mesh.SetIndices(indices, static_cast<unsigned>(count), static_cast<unsigned>(submesh),
                   strip != 0 ? static_cast<unsigned>(kMeshIndicesStrip) : 0u);
}

void Mesh_set_subMeshCount(MonoObject* self, int32_t value)
{
    Mesh& mesh = UnwrapMesh(self);
    // Both ends are allowed: 0 and 65536 pass, -1 and 65537 are logged and leave the count alone.
    // The test has to come before the unsigned cast below, where -1 would turn into a huge count.
    // The mesh is unwrapped earlier because the error carries its instance ID.
    if (value < 0 || value > kMaximumSubMeshCount)
    {
        LogRenderingBindingError(FormatString("Mesh.subMeshCount: %d is out of range (0 - %d)", value,
                                              kMaximumSubMeshCount)
                                     .c_str(),
                                 mesh.GetInstanceID());
        return;
    }
    mesh.SetSubMeshCount(static_cast<unsigned>(value));
}

void Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    SetIndexList(UnwrapMesh(self), triangles, submesh, true);
}

MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int32_t submesh)
{
    std::vector<int32_t> strip;
    // Fills a local list, as the triangle getters do, so the array given to the script is built
    // from a copy and not from the mesh's own index storage.
    UnwrapMesh(self).GetTriangleStrip(strip, submesh);
    return IndexArray(strip);
}

void Mesh_CombineMeshes(MonoObject* self, MonoArray* combine, ScriptingBool mergeSubMeshes, ScriptingBool useMatrices)
{
    int count = 0;
    const ScriptCombineInstance* instances = ArrayData<ScriptCombineInstance>(combine, count);
    Mesh& output = UnwrapMesh(self);
    // Every instance is turned into an engine-side entry before combining starts, so CombineMeshes
    // no longer reads the script's array. An empty array gives an empty entry list, which is still
    // passed on.
    std::vector<CombineEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        CombineEntry& entry = entries[static_cast<size_t>(i)];
        // A mesh that resolves to null is not skipped here; its entry keeps its place and the
        // combiner deals with it.
        entry.mesh = static_cast<Mesh*>(ResolveOptionalArgument(instances[i].mesh, ClassID::Mesh));
        entry.subMeshIndex = instances[i].subMeshIndex;
        // A raw copy, sized by the script record: the engine matrix must be at least that large
        // and hold its elements in the same order.
        std::memcpy(entry.transform.GetPtr(), instances[i].transform, sizeof(instances[i].transform));
    }
    CombineMeshes(entries, output, mergeSubMeshes != 0, useMatrices != 0);
}

MonoArray* Mesh_get_boneWeights(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetSkin(), GetBoneWeightClass());
}

void Mesh_set_boneWeights(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    // BoneInfluence is read straight over the script's bone weight record, and the getter returns
    // the same type under the bone weight class, so a change to either layout breaks both
    // directions.
    const BoneInfluence* weights = ArrayData<BoneInfluence>(value, count);
    mesh.SetBoneWeights(weights, count);
}

MonoArray* Mesh_get_bindposes(MonoObject* self)
{
    return ChannelArray(UnwrapMesh(self).GetBindposes(), GetMatrix4x4Class());
}

void Mesh_set_bindposes(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = UnwrapMesh(self);
    int count = 0;
    const Matrix4x4f* bindposes = ArrayData<Matrix4x4f>(value, count);
    mesh.SetBindposes(bindposes, count);
}

// ---- MeshFilter ----

MonoObject* MeshFilter_get_mesh(MonoObject* self)
{
    // Asks the filter for its instantiated mesh, whereas the sharedMesh getter below asks for the
    // shared one.
    return GetManagedWrapper(static_cast<MeshFilter*>(UnwrapSelf(self))->GetInstantiatedMesh());
}

void MeshFilter_set_mesh(MonoObject* self, MonoObject* value)
{
    Mesh* mesh = static_cast<Mesh*>(ResolveOptionalArgument(value, ClassID::Mesh));
    static_cast<MeshFilter*>(UnwrapSelf(self))->SetMesh(mesh);
}

MonoObject* MeshFilter_get_sharedMesh(MonoObject* self)
{
    // The filter answers with a handle, not a pointer; it is resolved here because a wrapper can
    // only be had for an object.
    const PPtr<Mesh> mesh = static_cast<MeshFilter*>(UnwrapSelf(self))->GetSharedMesh();
    return GetManagedWrapper(mesh.ResolveChecked());
}

void MeshFilter_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // The instance ID as the wrapper holds it; the filter's users resolve it when they draw.
    const int32_t instanceID = value != nullptr ? GetWrapperInstanceID(value) : 0;
    // A null value is stored as instance ID 0. MeshFilter_set_mesh differs in resolving its
    // argument to a mesh pointer first.
    static_cast<MeshFilter*>(UnwrapSelf(self))->SetSharedMesh(instanceID);
}

// ---- SkinnedMeshRenderer ----

namespace
{
SkinnedMeshRenderer& UnwrapSkin(MonoObject* self)
{
    return *static_cast<SkinnedMeshRenderer*>(UnwrapSelf(self));
}
} // namespace

MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
    const std::vector<PPtr<Transform>>& bones = UnwrapSkin(self).GetBones();
    // Bones are passed on by instance ID without resolving them here. There is one ID per bone in
    // the same order, so slot i of the script's array stays bone i.
    std::vector<int32_t> ids(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        ids[i] = bones[i].GetInstanceID();
    return CreateManagedObjectArrayFromInstanceIDs(ids.data(), ids.size(), ClassID::Transform);
}

void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
    SkinnedMeshRenderer& renderer = UnwrapSkin(self);
    int count = 0;
    MonoObject* const* wrappers = ArrayData<MonoObject*>(value, count);
    // A null element becomes ID 0 and is not dropped, so later bones keep their index: {a, null,
    // b} gives {ID of a, 0, ID of b}.
    std::vector<PPtr<Transform>> bones(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bones[static_cast<size_t>(i)] = PPtr<Transform>(wrappers[i] != nullptr ? GetWrapperInstanceID(wrappers[i]) : 0);
    renderer.SetBones(bones);
}

MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self)
{
    return GetManagedWrapper(UnwrapSkin(self).GetMesh());
}

void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // The argument is resolved before self is unwrapped, so if both are bad the mesh argument is
    // the first to fail.
    Mesh* mesh = static_cast<Mesh*>(ResolveOptionalArgument(value, ClassID::Mesh));
    UnwrapSkin(self).SetMesh(mesh);
}
