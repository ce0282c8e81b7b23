#pragma once

// Makes a terrain solid: one static height-field shape over the heightmap of its TerrainData,
// placed at the game object's position (the Transform's rotation and scale are not applied), and
// while the world runs one static capsule actor per tree instance whose prototype's prefab has a
// CapsuleCollider. The heightmap lists the collider while its shape exists and has it rebuild the
// shape when the heights, resolution or size change.
//
// Registered class 154. Main thread only.

#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/Heightmap.h"

class PhysicsShape;
class TerrainData;

class TerrainCollider : public Collider, public HeightmapShapeUser
{
    QUARN_DECLARE_OBJECT_CLASS(TerrainCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    TerrainCollider(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the shape and the tree actors and leaves the heightmap's list.
    ~TerrainCollider() override;

    // Registers the "OnTerrainChanged" handler.
    static void InitializeClass();

    TerrainData* GetTerrainData() const;
    // Rebuilds only when the reference changes.
    void SetTerrainData(PPtr<TerrainData> terrainData);
    bool GetCreateTreeColliders() const { return m_CreateTreeColliders; }
    void SetCreateTreeColliders(bool create) { m_CreateTreeColliders = create; }

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    // The height field ignores the Transform's scale.
    void ScaleChanged() override {}
    // Also releases the tree actors and leaves the heightmap's list.
    void CleanupShape() override;
    void TransformChanged(int mask) override;
    // Identity rotation at the Transform's world position.
    void UpdateStaticShapePose() override;

    void RebuildHeightmapShape() override { CreateShape(nullptr); }
    void ReleaseHeightmapShape() override { CleanupShape(); }

    // One static capsule actor per tree instance whose prototype's prefab has a CapsuleCollider.
    void CreateTreeColliders();
    const std::vector<PhysicsShape*>& GetTreeShapes() const { return m_TreeShapes; }
    // 1 / the terrain's world size, from the last shape creation.
    const Vector3f& GetInverseSize() const { return m_InverseSize; }
    // A ray's hit at a world point: its offset from the game object's position along x and z over
    // the terrain's size.
    bool GetTextureCoordAt(const Vector3f& worldPoint, Vector2f& outCoord) const override;

private:
    PPtr<TerrainData> m_TerrainData;
    bool m_CreateTreeColliders;
    // The heightmap this collider is listed in, while its shape exists.
    Heightmap* m_ListedIn;
    std::vector<PhysicsShape*> m_TreeShapes;
    Vector3f m_InverseSize;
};
