#pragma once

// A collision shape made from a Mesh: a triangle-mesh shape, or a convex hull with m_Convex.
// Under an unscaled Transform the collider uses the mesh's shared collision meshes, cooked once
// per mesh at unit scale and owned by the mesh; under any scale (or while the mesh's shared
// meshes are stale after an edit) it cooks a private mesh with the scale baked in, which it owns
// and releases with its shape. The collider links itself into the mesh's user list while its
// shape lives, so a destroyed mesh takes the shape with it ("OnDidModifyMeshDelete").
//
// Registered class 64. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;
class PhysicsConvexMesh;
class PhysicsTriangleMesh;

class MeshCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(MeshCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 2;

    MeshCollider(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the shape and a private collision mesh.
    ~MeshCollider() override;

    // Registers the "OnDidModifyMeshDelete" handler.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    // Takes the MeshFilter's mesh when the collider has none yet.
    void ResetToDefaults() override;

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    // A new scale needs a new cooked mesh: the shape is made anew.
    void ScaleChanged() override;
    // Also cuts the link to the mesh and releases a private collision mesh.
    void CleanupShape() override;
    // Makes the shape anew around the collision mesh it already has, without cooking.
    void RecreateShape() override;
    void TransformChanged(int mask) override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Nothing happens when the ID names the mesh the live shape was built from.
    void SetSharedMesh(int32_t meshInstanceID);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);

    // Whether the live shape uses one of the mesh's shared collision meshes.
    bool UsesSharedPhysicsMesh() const { return m_UsesSharedMesh; }
    // The instance ID of the mesh the last CreateShape found; 0 when it found none.
    int32_t GetBuiltFromMeshID() const { return m_BuiltFromMeshID; }

private:
    // The shape around an already cooked mesh: the hull with m_Convex, else the triangle mesh.
    void CreateShapeFromMesh(PhysicsConvexMesh* convexMesh, PhysicsTriangleMesh* triangleMesh,
                             Rigidbody* ignoreRigidbody);
    // The base's release of the shape alone; the collision mesh and the link to the mesh stay.
    void ReleaseShapeOnly();

    bool m_SmoothSphereCollisions;
    bool m_Convex;
    bool m_UsesSharedMesh;
    PPtr<Mesh> m_Mesh;
    int32_t m_BuiltFromMeshID;
    // The collision mesh of the live shape: the mesh's own when shared, else this collider's.
    PhysicsConvexMesh* m_ConvexMesh;
    PhysicsTriangleMesh* m_TriangleMesh;
    IntrusiveListElement<Object> m_MeshUserNode;
};
