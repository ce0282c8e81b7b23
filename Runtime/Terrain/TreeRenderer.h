#pragma once

// Draws the trees of one terrain for a camera: near trees as their prefab meshes, bent by the
// wind and faded in, far trees as camera-facing billboards cut from the imposter atlas, and on
// request the trees outside the view that cast shadows into it. The instances are kept in a tree
// of cells (at most 500 trees a leaf after a build) for culling; far cells draw one prebuilt
// billboard mesh each. Everything is queued on the camera as one-frame renderers.
//
// The terrain script makes one per terrain once its trees are ready and drives it per camera.
// Main thread only.

#include <memory>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/TreeDatabase.h"
#include "Runtime/Terrain/TreeImposter.h"

class Camera;
class Light;
class Material;
class Mesh;

// One node of the cell tree. After a build only leaves hold trees.
struct TreeCell
{
    std::vector<TreeInstance> trees;
    AABB bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    Mesh* billboardMesh = nullptr; // owned
    int lastSector = -1;
    int currentSector = -1;
    // 0 no mesh in use, 1 used this frame, -1 used last frame and not confirmed yet.
    int billboardState = 0;
    Vector3f splitNormal = Vector3f(1.0f, 0.0f, 0.0f);
    float splitDistance = 0.0f;
    std::vector<int> prototypes;
    std::unique_ptr<TreeCell> positive;
    std::unique_ptr<TreeCell> negative;

    TreeCell() = default;
    ~TreeCell();
    TreeCell(const TreeCell&) = delete;
    TreeCell& operator=(const TreeCell&) = delete;
    bool IsLeaf() const { return positive == nullptr; }
};

class TreeRenderer
{
public:
    static constexpr int kCellLimit = 500;
    static constexpr int kMaxLights = 4;
    // Four vertices a tree under 16-bit indices.
    static constexpr int kMaxTreesPerBillboardMesh = 16383;

    TreeRenderer(TreeDatabase& database, const Vector3f& position, int lightmapIndex);
    ~TreeRenderer();
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    // Frees the meshes, the material, the imposter and the cell tree; the renderer draws nothing
    // afterwards. The destructor does it when this was not called.
    void Cleanup();
    void ReloadTrees();
    void InjectTree(const TreeInstance& instance);
    void RemoveTrees(const Vector3f& position, float radius, int prototypeIndex);
    void InvalidateImposters();
    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }

    // lights: at most the first four are used.
    void Render(Camera& camera, Light* const* lights, int lightCount, float meshTreeDistance, float treeDistance,
                float crossFadeLength, int maxMeshTrees, int layer);
    void RenderShadowCasters(Camera& camera, float shadowDistance, int maxCasters, int layer);

    // The mesh trees and billboards the cull found, for a camera position and its frustum, after
    // Render's distances are set; nothing is drawn. Used by Render and by tests.
    void CullTrees(const Vector3f& cameraPosition, const Plane planes[6]);

    // World box of one tree grown into box; its wind box.
    void GetTreeWorldBounds(const TreeInstance& tree, AABB& box, bool& first) const;
    AABB GetTreeWindBounds(const TreeInstance& tree) const;
    Vector3f GetTreeWorldPosition(const TreeInstance& tree) const;
    static int GetBillboardSector(const TreeCell& cell, const Vector3f& cameraPosition);
    // Orders the cell's billboard quads far to near as seen from the sector (4: list order).
    void SortBillboardIndices(TreeCell& cell, int sector);

    // Read access for the terrain script's tests and tools.
    const TreeCell* GetRoot() const { return m_Root.get(); }
    TreeImposter* GetImposter() const { return m_Imposter.get(); }
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    const std::vector<TreeInstance>& GetMeshTrees() const { return m_MeshTrees; }
    const std::vector<TreeInstance>& GetBillboardTrees() const { return m_BillboardTrees; }
    const std::vector<TreeCell*>& GetBillboardCells() const { return m_BillboardCells; }
    const std::vector<Mesh*>& GetLooseBillboardMeshes() const { return m_LooseBillboardMeshes; }
    const MaterialPropertyBlock& GetPropertyBlock() const { return m_PropertyBlock; }
    // The values of the last mesh-tree draw.
    const MaterialPropertyBlock& GetTreePropertyBlock() const { return m_TreeBlock; }
    float GetFade() const { return m_CrossFadeLength; }
    float GetMeshDistance() const { return m_MeshDistance; }
    float GetTreeDistanceSqr() const { return m_TreeDistanceSqr; }
    // Renderers queued by the last Render or RenderShadowCasters.
    int GetQueuedCount() const { return m_QueuedCount; }
    // Sets the distances as Render does (tests drive CullTrees with them).
    void SetDistances(float meshTreeDistance, float treeDistance, float crossFadeLength);

private:
    std::unique_ptr<TreeCell> CreateCells(std::vector<TreeInstance> trees);
    void BuildCell(TreeCell& cell);
    bool InsertTree(TreeCell& root, const TreeInstance& tree);
    void CollectPrototypes(TreeCell& cell) const;
    bool IsDrawable(const TreeInstance& tree) const;
    void CullCell(TreeCell* cell, const Vector3f& cameraPosition, const Plane planes[6]);
    void CullShadowCasters(TreeCell* cell, const Vector3f& cameraPosition, const Plane planes[6]);
    void UseCellBillboards(TreeCell& cell);
    void BuildBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, bool withIndices);
    void SetBillboardShaderParams(Camera& camera);
    void DrawBillboardMesh(Mesh& mesh, Camera& camera, int layer);
    void DrawMeshTree(const TreeInstance& tree, Camera& camera, int layer, float time, float squashBase,
                      bool shadowPass);
    void DeleteCellMeshes(TreeCell* cell);
    void ReplaceImposter();
    bool ImpostersSupported() const;
    Mesh* NewBillboardMesh(const char* name);

    MaterialPropertyBlock m_PropertyBlock;
    MaterialPropertyBlock m_TreeBlock;
    TreeDatabase* m_Database = nullptr; // not owned
    Material* m_BillboardMaterial = nullptr;
    Vector3f m_TerrainSize = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Position;
    std::unique_ptr<TreeCell> m_Root;
    float m_TreeDistanceSqr = 0.0f;
    float m_ShadowDistanceSqr = 0.0f;
    float m_CrossFadeLength = 0.0f;
    float m_MeshDistance = 0.0f;
    float m_FadeEndSqr = 0.0f;
    int m_LightmapIndex;
    std::vector<Mesh*> m_LooseBillboardMeshes;
    std::vector<TreeInstance> m_MeshTrees;
    std::vector<TreeInstance> m_BillboardTrees;
    std::vector<TreeCell*> m_BillboardCells;
    std::unique_ptr<TreeImposter> m_Imposter;
    bool m_BillboardShaderMissing = false;
    int m_QueuedCount = 0;
};
