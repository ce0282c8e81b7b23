#pragma once

// The renderer that draws the mesh its game object's mesh filter names. It links itself into the
// mesh's user list, so it hears when the mesh changes or dies; keeps a scaled copy of the mesh
// while its Transform has non-uniform scale (the scene then draws it with the rigid world pose);
// and turns a run of draw-batch entries into the mesh batching walk (MeshBatching.h).
//
// Registered class 23, provided to the engine's class list by ProvideMeshClasses (MeshFilter.h).
// Adds no serialized field to the Renderer's. Main thread only.

#include <cstdint>
#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/ScaledMeshCopy.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class MaterialPropertyBlock;
struct DrawBatchEntry;

class MeshRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(MeshRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    MeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Destroys the scaled copy and leaves the mesh's user list.
    ~MeshRenderer() override;

    // Registers the mesh and transform messages and the mesh filter's access to the mesh.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;

    // ---- Mesh ----
    void SetSharedMesh(int32_t meshInstanceID);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Resolves m_Mesh (loading it on demand) and moves the user link to it when it changed.
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The mesh to draw: the scaled copy while the Transform has non-uniform scale, else the
    // cached mesh; null without a mesh. Checks the scale only after it may have changed.
    Mesh* GetMeshForRendering();
    // Null while there is none.
    Mesh* GetScaledMeshCopy() const { return m_ScaledMesh.GetCopy(); }

    // Made empty on the first request.
    MaterialPropertyBlock& GetCustomProperties();

    // ---- Render interface ----
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    bool ApplyCustomProperties(int materialIndex) override;
    bool HasCustomProperties() const override { return m_CustomProperties != nullptr; }
    // The mesh's bounds, or those of the renderer's own sub-meshes when it is statically batched;
    // a zero box without a mesh.
    void GetLocalAABB(AABB& outBox) override;
    // The combined mesh's instance ID while statically batched, else 0.
    int GetStaticBatchInfo() override;

    // Draws a run of mesh-renderer entries of one material pass: static batches, dynamic batches
    // (when the build settings allow them) or one by one. Entries of other renderers draw nothing.
    static void RenderMultiple(const DrawBatchEntry* entries, int count, const ChannelBindings& bindings);

    // ---- Message reactions ----
    void OnTransformChangedMask(int mask);
    void OnMeshBoundsChanged() { BoundsChanged(); }
    void OnMeshDeleted();
    void OnMeshModified();

private:
    IntrusiveListElement<Object> m_MeshUserNode;
    Mesh* m_CachedMesh;
    PPtr<Mesh> m_Mesh;
    std::unique_ptr<MaterialPropertyBlock> m_CustomProperties;
    ScaledMeshCopy m_ScaledMesh;
    bool m_ScaledMeshDirty;
    bool m_MeshWasModified;
};
