#pragma once

// The height samples of one terrain: a square grid of 16-bit heights (0 … 32766, the fraction of
// the height range times 32766) with its world scale, the level-of-detail patch structure (each
// patch's geometric error and height range) and the height and normal queries.
//
// Sample (x, y) is element x × m_Height + y; x runs along world X and y along world Z. Patches are
// 17 × 17 samples taken at a stride of 2^level, numbered level by level, finest first, and inside
// a level row by row along y, then x.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"

class Mesh;
class PhysicsHeightField;
class PhysicsSDK;
struct PhysicsHeightFieldDesc;

// What holds a shape made from the heightmap's physics height field (a terrain collider): told to
// make its shape again when the resolution, size or heights change.
class HeightmapShapeUser
{
public:
    virtual void RebuildHeightmapShape() = 0;
    // The heightmap is going away with its height field: the shape must go first.
    virtual void ReleaseHeightmapShape() = 0;

protected:
    ~HeightmapShapeUser() = default;
};

class Heightmap;

// A drawn terrain as its neighbours see it (the patch renderer): its four neighbours, each may be
// null, and the heightmap it draws, null when its terrain data cannot be found.
class HeightmapNeighbors
{
public:
    virtual const HeightmapNeighbors* GetLeftNeighbor() const = 0;
    virtual const HeightmapNeighbors* GetRightNeighbor() const = 0;
    virtual const HeightmapNeighbors* GetBottomNeighbor() const = 0;
    virtual const HeightmapNeighbors* GetTopNeighbor() const = 0;
    virtual const Heightmap* GetNeighborHeightmap() const = 0;

protected:
    ~HeightmapNeighbors() = default;
};

class Heightmap
{
public:
    // The largest value a sample holds; it stands for the top of the height range.
    static const int kMaxHeightValue = 32766;
    // 16 × 2^8 + 1 = 4097 samples a side: larger grids are refused (a script could otherwise ask
    // for gigabytes).
    static const int kMaxLevels = 8;
    static const int kPatchSamples = 17;

    Heightmap();
    // Has every shape user release its shape, then releases the physics height field.
    ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    // The SDK that makes and releases the physics height field; none means no height field.
    void SetPhysicsSDK(PhysicsSDK* sdk) { m_PhysicsSDK = sdk; }
    // Physics index of the default physic material, written into every height-field sample (its
    // low 7 bits) and into the shapes' high material bits; the owning asset resolves its material
    // reference into it.
    int GetMaterialIndex() const { return m_MaterialIndex; }
    void SetMaterialIndex(int index) { m_MaterialIndex = index; }

    // Told of every change with the terrain's change flags (1 heights, resolution or size; 4 heights
    // with the level-of-detail update delayed).
    void SetChangedCallback(std::function<void(int)> callback) { m_Changed = std::move(callback); }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetLevels() const { return m_Levels; }
    Vector3f GetScale() const { return m_Scale; }
    const std::vector<int16_t>& GetSamples() const { return m_Heights; }

    // The sample at (x, y), each clamped into the grid, in world units.
    float GetHeight(int x, int y) const;
    // u, v: fractions 0 … 1 of the grid. Each cell is split along its diagonal from (x, y) to
    // (x + 1, y + 1), the same split the physics height field uses.
    float GetInterpolatedHeight(float u, float v) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    // Degrees between the interpolated normal and +y.
    float GetSteepness(float u, float v) const;
    Vector3f CalculateNormalSobel(int x, int y) const;
    // The height of sample (x, y) where x or y may lie one grid beyond an edge: read from the
    // neighbour of `renderer` on that side (left or right first, then bottom or top of the terrain
    // reached), else clamped to this grid's edge.
    float GetHeightRespectingNeighbors(int x, int y, const HeightmapNeighbors* renderer) const;
    // CalculateNormalSobel over GetHeightRespectingNeighbors, still with this heightmap's scale.
    Vector3f CalculateNormalSobelRespectingNeighbors(int x, int y, const HeightmapNeighbors* renderer) const;

    // Normalised heights of a block, out[j × width + i] = sample (xBase + i, yBase + j); the caller
    // keeps the block inside the grid.
    void GetHeights(int xBase, int yBase, int width, int height, float* out) const;
    // values[j × width + i] is the normalised height of sample (xBase + i, yBase + j); the caller
    // keeps the block inside the grid. With delayLod the touched patches wait, marked +infinity,
    // for RecomputeInvalidPatches.
    void SetHeights(int xBase, int yBase, int width, int height, const float* values, bool delayLod);

    Vector3f GetSize() const;
    void SetSize(const Vector3f& size);
    // 16 × 2^levels + 1, at least 33 and at most 4097 (a larger request logs an error).
    static int GetAdjustedSize(int resolution);
    void SetResolution(int resolution);

    int GetPatchIndex(int x, int y, int level) const;
    int GetPatchCount() const { return GetPatchIndex(0, 0, m_Levels) + 1; }
    float GetPrecomputedError(int x, int y, int level) const;
    float GetPrecomputedError(int patchIndex) const { return m_PrecomputedError[patchIndex]; }
    // The patch's box in the terrain's local space.
    AABB GetPatchBounds(int x, int y, int level) const;
    // Min then max normalised height of the patch.
    const std::vector<float>& GetMinMaxPatchHeights() const { return m_MinMaxPatchHeights; }
    // Changes with every edit of the patch's samples (or of the scale, or of the whole grid), so
    // that a mesh filled from them knows it is stale; not stored.
    uint32_t GetPatchChangeStamp(int patchIndex) const { return m_PatchChangeStamps[patchIndex]; }

    // The 289 world heights of a patch, out[r × 17 + c] = sample (2^level (16x + r), 2^level (16y + c)).
    void GetPatchHeights(int x, int y, int level, float* out) const;
    float ComputeMaximumHeightError(int x, int y, int level) const;
    void RecalculateMinMaxHeight(int x, int y, int level);
    // Recomputes (or, with delayLod, marks +infinity) every patch overlapping the block.
    void PrecomputeError(int xBase, int yBase, int width, int height, bool delayLod);
    // Recomputes every patch marked +infinity; out lists them, finest level first.
    void RecomputeInvalidPatches(std::vector<int>& out);

    // Fills a patch mesh with the 289 samples of its level: vertex i × 17 + j is sample
    // (2^level (16x + i), 2^level (16y + j)) in the terrain's local space, with its UV over the
    // whole terrain and its normal respecting the renderer's neighbours. The caller keeps the
    // patch inside the grid.
    void UpdatePatchMesh(Mesh& mesh, int x, int y, int level, const HeightmapNeighbors* renderer) const;
    // Sub-mesh 0 becomes the cached strip of the edge mask (16-bit strip indices).
    static void UpdatePatchIndices(Mesh& mesh, int x, int y, int level, int edgeMask);

    // The physics height field over the samples: null until CreateNxHeightField made it, or when
    // the SDK refused it.
    PhysicsHeightField* GetNxHeightField() const { return m_HeightField; }
    // Rows = m_Width, columns = m_Height, one 32-bit sample per height (height, material index in
    // both triangle slots, tessellation flag); `samples` receives the block the descriptor points at.
    void FillHeightFieldDesc(PhysicsHeightFieldDesc& desc, std::vector<uint32_t>& samples) const;
    // Updates the field when it exists, else has the SDK make one.
    void CreateNxHeightField();
    // Reloads the field from the samples; nothing without a field.
    void UpdateNxHeightField();
    // The 32-bit height-field sample of a height value.
    uint32_t MakeHeightFieldSample(int16_t height) const;

    // The users whose shapes stand on the height field; a user is listed once, newest first.
    void AddShapeUser(HeightmapShapeUser* user);
    void RemoveShapeUser(HeightmapShapeUser* user);
    const std::vector<HeightmapShapeUser*>& GetShapeUsers() const { return m_ShapeUsers; }
    // After loading: the height field follows the samples and every user rebuilds its shape.
    void AwakeAfterLoad();

    // The stored fields, in stored order, visited by the owning asset's transfer; a read goes
    // through SetFromStoredData. `defaultPhysicMaterial` is the stored material reference, kept by
    // the owner. Defined where it is instantiated (TerrainData.cpp).
    template<class TransferFunction, class MaterialReference>
    void TransferStoredForm(TransferFunction& transfer, MaterialReference& defaultPhysicMaterial, const char* assetName);

    // Replaces the whole grid as read from a file; false, with an error naming `assetName`, when the
    // grid is not square and of a size the patch structure allows, the error and height-range
    // counts do not match it (both left empty are recomputed) or the scale is not finite and non-zero: then the grid becomes a
    // flat 33² one. Errors missing from the file are recomputed.
    bool SetFromStoredData(std::vector<int16_t> heights, std::vector<float> precomputedError,
                           std::vector<float> minMaxPatchHeights, int width, int height, int levels,
                           const Vector3f& scale, const char* assetName);

private:
    void Notify(int flags);
    void RebuildShapes();
    // One stamp per patch, all of them new.
    void StampAllPatches();
    void RecomputeAllPatches();
    // A zeroed grid of the size for `levels`, with zeroed patch data.
    void Resize(int levels);
    int16_t& Sample(int x, int y) { return m_Heights[x * m_Height + y]; }
    int16_t Sample(int x, int y) const { return m_Heights[x * m_Height + y]; }

    std::vector<int16_t> m_Heights;
    std::vector<float> m_PrecomputedError;
    std::vector<float> m_MinMaxPatchHeights;
    std::vector<uint32_t> m_PatchChangeStamps;
    uint32_t m_LastChangeStamp = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_Levels = 0;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    std::function<void(int)> m_Changed;
    PhysicsSDK* m_PhysicsSDK = nullptr;
    PhysicsHeightField* m_HeightField = nullptr; // owned, released through m_PhysicsSDK
    int m_MaterialIndex = 0;
    std::vector<HeightmapShapeUser*> m_ShapeUsers; // not owned; each removes itself
};
