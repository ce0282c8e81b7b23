#pragma once

// A collision shape on an actor: box, sphere, capsule, convex hull or triangle mesh. It carries
// the engine's user data (its collider), its collision group (the game object's layer, 0 … 31),
// its flags (trigger, no raycasts, continuous collision), its pose relative to the actor and its
// material index. A shape belongs to its actor (PhysicsActor::CreateShape / ReleaseShape).

#include <cstdint>
#include <memory>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsCCDSkeleton;
class PhysicsConvexMesh;
class PhysicsHeightField;
class PhysicsTriangleMesh;
class btCollisionShape;

enum PhysicsShapeType : int32_t
{
    kPhysicsShapeBox = 0,
    kPhysicsShapeSphere = 1,
    kPhysicsShapeCapsule = 2,
    kPhysicsShapeConvex = 3,
    kPhysicsShapeTriangleMesh = 4,
    kPhysicsShapeHeightField = 5,
};

const uint16_t kPhysicsGroupCount = 32;

enum PhysicsMeshShapeFlag : uint32_t
{
    kPhysicsMeshSmoothSphereCollisions = 0x1,
};

struct PhysicsShapeDesc
{
    PhysicsShapeType type = kPhysicsShapeBox;
    PhysicsPose localPose;
    uint32_t flags = 0; // PhysicsShapeFlag
    uint16_t group = 0; // 0 … 31
    uint16_t materialIndex = 0;
    void* userData = nullptr;
    // Continuous collision for the shape's actor; the skeleton stays the caller's.
    PhysicsCCDSkeleton* ccdSkeleton = nullptr;

    Vector3f dimensions = Vector3f(1.0f, 1.0f, 1.0f); // box: half extents
    float radius = 1.0f;                              // sphere, capsule
    float height = 1.0f;                              // capsule: between the caps' centres, along local Y
    PhysicsConvexMesh* convexMesh = nullptr;          // convex; stays the caller's, must outlive the shape
    PhysicsTriangleMesh* triangleMesh = nullptr;      // triangle mesh; the same
    // Height field: the field (the caller's, it must outlive the shape) and its scales: a sample's
    // height value times heightScale is its height, rows lie rowScale apart along local X and
    // columns columnScale apart along local Z; sample (0, 0) at height 0 is the shape's origin.
    // A triangle's material index is its sample material with materialIndexHighBits added.
    // holeMaterial is kept for the engine to read back: over Bullet no triangle is a hole.
    PhysicsHeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    uint16_t materialIndexHighBits = 0;
    uint16_t holeMaterial = 0;
    // Mesh shapes: PhysicsMeshShapeFlag bits, kept for the engine to read back; the simulation
    // over Bullet does not act on them.
    uint32_t meshFlags = 0;

    // Refuses a non-finite pose, size or radius, a negative box size, a radius of 0 or less, a
    // negative capsule height, a group of 32 or more and a mesh shape without its mesh; a height
    // field without its field, with a height scale of FLT_EPSILON or less, a row or column scale
    // that is not above FLT_EPSILON (Bullet cannot mirror a height field, so negative scales are
    // refused too), high material bits with any of their low 7 bits set, a hole material of 128
    // or more, or a mesh flag other than smooth sphere collisions.
    bool IsValid() const;
};

class PhysicsShape
{
public:
    ~PhysicsShape();
    PhysicsShape(const PhysicsShape&) = delete;
    PhysicsShape& operator=(const PhysicsShape&) = delete;

    PhysicsActor& GetActor() const { return m_Actor; }
    PhysicsShapeType GetType() const { return m_Desc.type; }
    void* GetUserData() const { return m_Desc.userData; }
    void SetUserData(void* userData) { m_Desc.userData = userData; }

    uint16_t GetGroup() const { return m_Desc.group; }
    // Groups of 32 or more are refused with an error.
    void SetGroup(uint16_t group);

    uint32_t GetFlags() const { return m_Desc.flags; }
    // Nonzero when any bit of `flags` is set.
    uint32_t GetFlag(uint32_t flags) const { return m_Desc.flags & flags; }
    void SetFlag(uint32_t flags, bool value);
    bool IsTrigger() const { return (m_Desc.flags & kPhysicsShapeTriggerEnable) != 0; }

    uint16_t GetMaterialIndex() const { return m_Desc.materialIndex; }
    void SetMaterialIndex(uint16_t index) { m_Desc.materialIndex = index; }

    PhysicsPose GetLocalPose() const { return m_Desc.localPose; }
    // Poses that are not valid (IsValidPhysicsPose) are refused with an error.
    void SetLocalPose(const PhysicsPose& pose);
    PhysicsPose GetGlobalPose() const;
    // Places the shape in the world by changing its pose relative to the actor.
    void SetGlobalPose(const PhysicsPose& pose);

    // Size setters refuse what the descriptor test refuses (with an error) and answer false.
    Vector3f GetDimensions() const { return m_Desc.dimensions; }
    bool SetDimensions(const Vector3f& halfExtents);
    float GetRadius() const { return m_Desc.radius; }
    bool SetRadius(float radius);
    float GetHeight() const { return m_Desc.height; }
    bool SetHeight(float height);

    PhysicsCCDSkeleton* GetCCDSkeleton() const { return m_Desc.ccdSkeleton; }

    // The world-space box around the shape.
    void GetWorldBounds(Vector3f& outMin, Vector3f& outMax) const;
    // Whether the sphere overlaps the shape itself, not only its box.
    bool CheckOverlapSphere(const Vector3f& centre, float radius) const;
    uint32_t GetMeshFlags() const { return m_Desc.meshFlags; }
    // Null unless a convex shape.
    PhysicsConvexMesh* GetConvexMesh() const
    {
        return m_Desc.type == kPhysicsShapeConvex ? m_Desc.convexMesh : nullptr;
    }
    // Null unless a height-field shape.
    PhysicsHeightField* GetHeightField() const
    {
        return m_Desc.type == kPhysicsShapeHeightField ? m_Desc.heightField : nullptr;
    }
    float GetHeightScale() const { return m_Desc.heightScale; }
    float GetRowScale() const { return m_Desc.rowScale; }
    float GetColumnScale() const { return m_Desc.columnScale; }
    uint16_t GetMaterialIndexHighBits() const { return m_Desc.materialIndexHighBits; }
    uint16_t GetHoleMaterial() const { return m_Desc.holeMaterial; }
    // The material index at a world point on the shape: for a height field that of the triangle
    // under the point, for every other shape the shape's.
    uint16_t GetMaterialIndexAt(const Vector3f& worldPoint) const;
    // For a height field with smooth sphere collisions: the surface's normal under a world point,
    // the sample normals around it blended by the point's place in its cell, in world space.
    // False for every other shape. Spheres and capsules meet such a field along this normal, not
    // along the edges of its triangles.
    bool GetSmoothNormalAt(const Vector3f& worldPoint, Vector3f& outNormal) const;
    // Null unless a triangle-mesh shape.
    PhysicsTriangleMesh* GetTriangleMesh() const
    {
        return m_Desc.type == kPhysicsShapeTriangleMesh ? m_Desc.triangleMesh : nullptr;
    }

private:
    friend class PhysicsActor;
    friend struct PhysicsLayerAccess;
    PhysicsShape(PhysicsActor& actor, const PhysicsShapeDesc& desc);
    // The Bullet shape that stands for this one inside the actor's compound.
    btCollisionShape* GetBulletShape() const { return m_BulletShape.get(); }
    void RebuildBulletShape();
    // Brings what Bullet's ray test derives from the shape up to date (a height field's chunk
    // ranges); every ray test of the layer calls it first.
    void PrepareForRaycast() const;

    PhysicsActor& m_Actor;
    PhysicsShapeDesc m_Desc;
    std::unique_ptr<btCollisionShape> m_BulletShape;
    // A height field's Bullet grid, which m_BulletShape places.
    std::unique_ptr<btCollisionShape> m_BulletInnerShape;
};
