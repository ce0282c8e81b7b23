#pragma once

// IntermediateRenderer: draws one mesh subset with one material at a given matrix for exactly one
// render (scripted mesh draws, terrain patches). It is a BaseRenderer without a component or game
// object, taken from the fixed-block pool "IntermediateRenderer" and carrying its own scene slot,
// so queuing one never touches the general heap. Queued on a camera it is drawn by that camera's
// next render only; queued on the Scene, by every camera until the frame ends. Whoever holds the
// list destroys it (delete returns the block to the pool).
//
// The mesh is held through the drawing interface of the device layer. A mesh of the mesh library
// links GetMeshHook() into its list of intermediate users and calls OnMeshDestroyed() on each when
// it goes, after which the renderer draws nothing; a renderer destroyed first leaves that list.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Camera;
class DrawableMesh;
class Material;
class MaterialPropertyBlock;

class IntermediateRenderer : public BaseRenderer
{
public:
    IntermediateRenderer();
    ~IntermediateRenderer() override;

    // From the pool, never the general heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A layer outside 0..31 becomes 0; a subset the mesh does not have becomes 0. meshBounds:
    // the mesh's local bounds.
    void Init(const Matrix4x4f& matrix, DrawableMesh* mesh, const AABB& meshBounds, PPtr<Material> material,
              int layer, bool castShadows, bool receiveShadows, int subsetIndex);
    void OnMeshDestroyed();
    IntrusiveListElement<IntermediateRenderer>& GetMeshHook() { return m_MeshHook; }

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetWorldAndWorldToLocalMatrix(Matrix4x4f& outWorld, Matrix4x4f& outWorldToLocal) override;
    void GetWorldPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation) override;
    void GetWorldMatrix(Matrix4x4f& outMatrix) override { outMatrix = m_Slot.worldMatrix; }
    void GetWorldAABB(AABB& outBox) override;
    // A zero box once the mesh is gone.
    void GetLocalAABB(AABB& outBox) override;
    void UpdateSceneSlot(SceneSlot& slot, int flags) override;
    int GetLayer() override { return m_Layer; }
    int GetMaterialCount() override { return 1; }
    PPtr<Material> GetMaterial(int) override { return m_Material; }
    int GetSubsetIndex(int materialIndex) override { return materialIndex; }

    // Properties drawn over the material's own, copied at the call so later changes to the
    // caller's block do not reach this draw.
    void SetCustomProperties(const MaterialPropertyBlock& block);
    bool ApplyCustomProperties(int materialIndex) override;
    bool HasCustomProperties() const override { return m_CustomProperties != nullptr; }

    int GetDrawnSubset() const { return m_SubsetIndex; }
    bool HasMesh() const { return m_Mesh != nullptr; }

private:
    SceneSlot m_Slot;
    // Unlinks itself when the renderer dies, so a later mesh destruction never reaches it.
    IntrusiveListElement<IntermediateRenderer> m_MeshHook{this};
    PPtr<Material> m_Material;
    DrawableMesh* m_Mesh = nullptr;
    AABB m_MeshBounds;
    int32_t m_Layer = 0;
    int32_t m_SubsetIndex = 0;
    std::unique_ptr<MaterialPropertyBlock> m_CustomProperties;
};

// To the camera's list when a camera is given, else to the scene's.
void AddIntermediateRenderer(IntermediateRenderer& renderer, Camera* camera);
// Destroys every entry from position count on and shrinks the list to count (shadows put their
// list back to its length before they rendered).
void ShrinkIntermediateRenderers(std::vector<BaseRenderer*>& list, size_t count);
