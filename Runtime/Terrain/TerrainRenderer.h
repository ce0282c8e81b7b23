#pragma once

// Draws the height field of one terrain as a quadtree of 17 × 17-vertex patches whose level of
// detail follows the camera, in three steps per camera: step 1 chooses the level of every part of
// the terrain from the patches' geometric errors and the distance; step 2 splits coarser patches
// until drawn neighbours, also across terrain borders, differ by at most one level; step 3 keeps
// a mesh for exactly the drawn patches and queues them as one-frame renderers on the camera,
// with the layer materials near the camera and the base map beyond the base-map distance.
// Step 2 reads what step 1 left in the neighbouring renderers, so a caller finishes step 1 on a
// whole neighbourhood before step 2 on any of it, and runs step 3 last.
//
// Patch (x, y, level) covers samples x·16·2^level … (x+1)·16·2^level along x and likewise along
// y; the flat array holds every level-0 patch first and the root last, in the heightmap's order.
//
// Not a registered object: the terrain script makes and keeps one per terrain. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/Heightmap.h"

class Camera;
class Material;
class Mesh;
class SplatMaterials;
class TerrainData;

struct TerrainPatch
{
    Mesh* mesh = nullptr; // owned; exists exactly while the patch is drawn
    int lastMask = -1; // the neighbour mask whose indices the mesh holds
    uint32_t meshStamp = 0; // the heightmap's change stamp of the patch when the mesh was filled
    float error = 1.0f; // +infinity: heights changed, error not yet recomputed
    int state = 0; // this frame: 0 not drawn, 1 split, 2 drawn at this level
    int lastState = 0; // as drawn by the last step 3
    int x = 0;
    int y = 0;
    int level = 0;
    AABB bounds; // world space
    bool isNear = false; // drawn with the layer materials rather than the base map
};

class TerrainRenderer final : public HeightmapNeighbors
{
public:
    enum PatchState
    {
        kNotDrawn = 0,
        kSplit = 1,
        kDrawn = 2
    };

    TerrainRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // Frees every patch mesh, clears every state and deletes the cached materials.
    void Cleanup();
    // After the heightmap's size or the terrain data changed: everything made again.
    void ReloadAll();
    void ReloadPrecomputedError();
    void ReloadBounds();
    void SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right, TerrainRenderer* bottom);

    PPtr<TerrainData> GetTerrainData() const { return m_TerrainData; }
    // Takes effect at the next ReloadAll.
    void SetTerrainData(PPtr<TerrainData> terrainData) { m_TerrainData = terrainData; }
    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }

    void RenderStep1(Camera* camera, int finestLevel, float pixelError, float basemapDistance);
    // Step 1 from the camera's position and error scale: a patch is drawn when errorScale × error
    // is below its distance, or at the finest level (clamped to the levels there are).
    void SelectLod(const Vector3f& cameraPosition, float errorScale, int finestLevel, float basemapDistance);
    void RenderStep2();
    void RenderStep3(Camera* camera, int layer, bool castShadows);

    int GetLevels() const { return m_Levels; }
    int GetPatchIndex(int x, int y, int level) const;
    const std::vector<TerrainPatch>& GetPatches() const { return m_Patches; }
    const TerrainPatch& GetPatch(int x, int y, int level) const { return m_Patches[GetPatchIndex(x, y, level)]; }
    // Bit 2^i for direction i (0 left, 1 right, 2 top, 3 bottom) set unless the neighbour at the
    // same level exists and lies inside a coarser drawn patch (state 0).
    int ComputeNeighbourMask(const TerrainPatch& patch) const;
    // How many patch meshes had their vertices filled since the renderer was made.
    uint64_t GetVertexRefillCount() const { return m_VertexRefills; }
    // How many one-frame renderers the last step 3 queued.
    int GetQueuedRendererCount() const { return m_QueuedRenderers; }

    const HeightmapNeighbors* GetLeftNeighbor() const override { return m_Left; }
    const HeightmapNeighbors* GetRightNeighbor() const override { return m_Right; }
    const HeightmapNeighbors* GetBottomNeighbor() const override { return m_Bottom; }
    const HeightmapNeighbors* GetTopNeighbor() const override { return m_Top; }
    const Heightmap* GetNeighborHeightmap() const override;

private:
    // The heightmap when the terrain data exists and still has the levels the patches were built
    // for; otherwise null, with one error in the renderer's life.
    Heightmap* GetDrawableHeightmap();
    void BuildPatches();
    void ReleaseAllMeshes();
    void DeletePatchMesh(TerrainPatch& patch);

    TerrainPatch* FindPatch(int x, int y, int level, TerrainRenderer*& owner);
    TerrainPatch* GetNeighbourPatch(const TerrainPatch& patch, int direction, TerrainRenderer*& owner);
    TerrainPatch* GetParent(const TerrainPatch& patch);
    TerrainPatch& GetChild(const TerrainPatch& patch, int child);

    void SelectPatchLod(TerrainPatch& patch);
    void SetSubtreeState(TerrainPatch& patch, int state);
    void SetAllStates(int state);
    void FixupNeighbours(TerrainPatch& patch);
    void ForceSplit(TerrainPatch& patch);

    void RenderPatch(TerrainPatch& patch, Heightmap& heightmap);
    void ReleaseSubtreeMeshes(TerrainPatch& patch);
    void CreatePatchMesh(TerrainPatch& patch, int mask, Heightmap& heightmap);
    void DrawPatch(TerrainPatch& patch);

    TerrainRenderer* m_Top = nullptr;
    TerrainRenderer* m_Right = nullptr;
    TerrainRenderer* m_Bottom = nullptr;
    TerrainRenderer* m_Left = nullptr;
    std::vector<TerrainPatch> m_Patches;
    int m_Levels = 0;
    SplatMaterials* m_SplatMaterials = nullptr; // owned
    Vector3f m_Position;
    bool m_CastShadows = false;
    Vector3f m_CameraPosition;
    int m_FinestLevel = 0;
    float m_ErrorScale = 0.0f;
    float m_SqrBasemapDistance = 0.0f;
    int m_Layer = 0;
    Camera* m_Camera = nullptr;
    Material* m_BasemapMaterial = nullptr;
    int m_SplatMaterialCount = 0;
    Material** m_SplatMaterialArray = nullptr;
    PPtr<TerrainData> m_TerrainData;
    int m_LightmapIndex = -1;
    bool m_ReportedMissingData = false;
    bool m_ReportedMissingCamera = false;
    uint64_t m_VertexRefills = 0;
    int m_QueuedRenderers = 0;
};
