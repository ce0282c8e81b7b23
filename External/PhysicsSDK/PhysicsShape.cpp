#include "External/PhysicsSDK/PhysicsShape.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "External/PhysicsSDK/PhysicsMeshesBullet.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Bullet keeps a box's margin inside its faces and rounds its edges and corners by it: contacts,
// sweeps and controllers would stop short of a box's true edges. Boxes carry none (box pairs have
// Bullet's exact box-box test; other pairs find penetration by their own shape's margin or EPA).
const btScalar kBoxMargin = btScalar(0);
const btScalar kHullMargin = btScalar(0.01);

// Bullet's height field reading the layer's samples, which may be reloaded or resized under it:
// reads are clamped to the field as it is now. Its range is the whole 16-bit range, so its local
// origin stays at height 0 and its box holds whatever heights are loaded later.
class PhysicsBulletHeightFieldShape : public btHeightfieldTerrainShape
{
public:
    PhysicsBulletHeightFieldShape(const PhysicsHeightField& field, btScalar heightScale)
        : btHeightfieldTerrainShape(static_cast<int>(field.GetRows()), static_cast<int>(field.GetColumns()),
                                    &m_UnusedData, heightScale, btScalar(-32768) * heightScale,
                                    btScalar(32768) * heightScale, 1, true),
          m_Field(field)
    {
    }
    btScalar getRawHeightFieldValue(int x, int y) const override
    {
        const uint32_t row = static_cast<uint32_t>(std::max(x, 0));
        const uint32_t column = static_cast<uint32_t>(std::max(y, 0));
        const uint32_t lastRow = m_Field.GetRows() - 1, lastColumn = m_Field.GetColumns() - 1;
        return m_Field.GetHeightValue(std::min(row, lastRow), std::min(column, lastColumn)) * m_heightScale;
    }

    // Rays walk the grid cell by cell; Bullet's accelerator (the height range of each 16 × 16
    // chunk) lets them skip the chunks they pass over. It is made from the samples, so it is made
    // again before the first ray after they change.
    void RefreshRayAccelerator()
    {
        if (m_AcceleratorGeneration == m_Field.GetGeneration() && m_HasAccelerator)
            return;
        buildAccelerator();
        m_AcceleratorGeneration = m_Field.GetGeneration();
        m_HasAccelerator = true;
    }

private:
    const PhysicsHeightField& m_Field;
    short m_UnusedData = 0;
    uint32_t m_AcceleratorGeneration = 0;
    bool m_HasAccelerator = false;
};

// Bullet centres a height field on its grid; a compound of one child puts sample (0, 0) back at
// the shape's origin. Both carry the shape as user pointer.
std::unique_ptr<btCollisionShape> CreateBulletHeightField(const PhysicsShapeDesc& desc,
                                                          std::unique_ptr<btCollisionShape>& outInner)
{
    const PhysicsHeightField& field = *desc.heightField;
    auto* grid = new PhysicsBulletHeightFieldShape(field, desc.heightScale);
    grid->setLocalScaling(btVector3(desc.rowScale, 1, desc.columnScale));
    outInner.reset(grid);
    auto* placed = new btCompoundShape(true, 1);
    const btVector3 centre(btScalar(field.GetRows() - 1) * btScalar(0.5) * desc.rowScale, 0,
                           btScalar(field.GetColumns() - 1) * btScalar(0.5) * desc.columnScale);
    placed->addChildShape(btTransform(btQuaternion::getIdentity(), centre), grid);
    return std::unique_ptr<btCollisionShape>(placed);
}

std::unique_ptr<btCollisionShape> CreateBulletShape(const PhysicsShapeDesc& desc, bool movingMesh)
{
    std::unique_ptr<btCollisionShape> shape;
    switch (desc.type)
    {
    case kPhysicsShapeBox:
    {
        const Vector3f& h = desc.dimensions;
        btBoxShape* box = new btBoxShape(ToBullet(h));
        box->setMargin(kBoxMargin);
        shape.reset(box);
        break;
    }
    case kPhysicsShapeSphere:
        shape.reset(new btSphereShape(desc.radius));
        break;
    case kPhysicsShapeCapsule:
        shape.reset(new btCapsuleShape(desc.radius, desc.height));
        break;
    case kPhysicsShapeConvex:
    {
        const btConvexHullShape& hull = GetBulletConvexHull(*desc.convexMesh);
        btConvexHullShape* copy =
            new btConvexHullShape(reinterpret_cast<const btScalar*>(hull.getUnscaledPoints()), hull.getNumPoints(),
                                  sizeof(btVector3));
        copy->setMargin(kHullMargin);
        shape.reset(copy);
        break;
    }
    case kPhysicsShapeTriangleMesh:
        if (movingMesh)
        {
            // Bullet's tree mesh must hold still; a moving one is tested triangle by triangle
            // through its own tree of bounds, over the same cooked arrays.
            btGImpactMeshShape* moving =
                new btGImpactMeshShape(GetBulletTriangleMeshShape(*desc.triangleMesh).getMeshInterface());
            moving->updateBound();
            shape.reset(moving);
            break;
        }
        // A wrapper of its own, so that this shape has its own user pointer over the shared mesh.
        shape.reset(new btScaledBvhTriangleMeshShape(&GetBulletTriangleMeshShape(*desc.triangleMesh),
                                                     btVector3(1, 1, 1)));
        break;
    case kPhysicsShapeHeightField:
        // Made by CreateBulletHeightField, never rebuilt.
        break;
    }
    return shape;
}
} // namespace

bool PhysicsShapeDesc::IsValid() const
{
    if (!IsValidPhysicsPose(localPose) || group >= kPhysicsGroupCount)
        return false;
    switch (type)
    {
    case kPhysicsShapeBox:
        return IsFiniteVector(dimensions) && dimensions.x >= 0.0f && dimensions.y >= 0.0f && dimensions.z >= 0.0f;
    case kPhysicsShapeSphere:
        return std::isfinite(radius) && radius > 0.0f;
    case kPhysicsShapeCapsule:
        return std::isfinite(radius) && radius > 0.0f && std::isfinite(height) && height >= 0.0f;
    case kPhysicsShapeConvex:
        return convexMesh != nullptr;
    case kPhysicsShapeTriangleMesh:
        return triangleMesh != nullptr;
    case kPhysicsShapeHeightField:
    {
        const float epsilon = 1.1920929e-07f;
        return heightField != nullptr && std::isfinite(heightScale) && heightScale > epsilon &&
               std::isfinite(rowScale) && rowScale > epsilon && std::isfinite(columnScale) && columnScale > epsilon &&
               (materialIndexHighBits & 0x7F) == 0 && holeMaterial < 128 &&
               (meshFlags & ~uint32_t(kPhysicsMeshSmoothSphereCollisions)) == 0;
    }
    }
    return false;
}

PhysicsShape::PhysicsShape(PhysicsActor& actor, const PhysicsShapeDesc& desc)
    : m_Actor(actor), m_Desc(desc)
{
    if (desc.type == kPhysicsShapeHeightField)
    {
        m_BulletShape = CreateBulletHeightField(desc, m_BulletInnerShape);
        m_BulletInnerShape->setUserPointer(this);
    }
    else
    {
        m_BulletShape = CreateBulletShape(desc, actor.HasMovingMeshes());
    }
    m_BulletShape->setUserPointer(this);
}

uint16_t PhysicsShape::GetMaterialIndexAt(const Vector3f& worldPoint) const
{
    if (m_Desc.type != kPhysicsShapeHeightField)
        return m_Desc.materialIndex;
    // Bullet does not say which of a cell's two triangles it met, so the point tells.
    const Vector3f local = FromBullet(ToBullet(GetGlobalPose()).invXform(ToBullet(worldPoint)));
    const PhysicsHeightField& field = *m_Desc.heightField;
    const float fx = std::clamp(local.x / m_Desc.rowScale, 0.0f, float(field.GetRows() - 1));
    const float fz = std::clamp(local.z / m_Desc.columnScale, 0.0f, float(field.GetColumns() - 1));
    const uint32_t row = std::min(static_cast<uint32_t>(fx), field.GetRows() - 2);
    const uint32_t column = std::min(static_cast<uint32_t>(fz), field.GetColumns() - 2);
    const int triangle = (fz - column) < (fx - row) ? 0 : 1;
    return static_cast<uint16_t>(field.GetTriangleMaterial(row, column, triangle) | m_Desc.materialIndexHighBits);
}

bool PhysicsShape::GetSmoothNormalAt(const Vector3f& worldPoint, Vector3f& outNormal) const
{
    if (m_Desc.type != kPhysicsShapeHeightField || (m_Desc.meshFlags & kPhysicsMeshSmoothSphereCollisions) == 0)
        return false;
    const btTransform pose = ToBullet(GetGlobalPose());
    const btVector3 local = pose.invXform(ToBullet(worldPoint));
    const PhysicsHeightField& field = *m_Desc.heightField;
    const int lastRow = static_cast<int>(field.GetRows()) - 1;
    const int lastColumn = static_cast<int>(field.GetColumns()) - 1;
    const btScalar fx = std::clamp(local.x() / btScalar(m_Desc.rowScale), btScalar(0), btScalar(lastRow));
    const btScalar fz = std::clamp(local.z() / btScalar(m_Desc.columnScale), btScalar(0), btScalar(lastColumn));
    const int row = std::min(static_cast<int>(fx), lastRow - 1);
    const int column = std::min(static_cast<int>(fz), lastColumn - 1);
    const btScalar tx = fx - row;
    const btScalar tz = fz - column;
    auto height = [&](int r, int c) {
        return btScalar(field.GetHeightValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c))) *
               btScalar(m_Desc.heightScale);
    };
    // Central differences (one-sided at the border) give each sample's normal.
    auto sampleNormal = [&](int r, int c) {
        const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, lastRow);
        const int c0 = std::max(c - 1, 0), c1 = std::min(c + 1, lastColumn);
        const btScalar dx = (height(r1, c) - height(r0, c)) / (btScalar(r1 - r0) * btScalar(m_Desc.rowScale));
        const btScalar dz = (height(r, c1) - height(r, c0)) / (btScalar(c1 - c0) * btScalar(m_Desc.columnScale));
        return btVector3(-dx, 1, -dz).normalized();
    };
    const btVector3 nearEdge = sampleNormal(row, column).lerp(sampleNormal(row + 1, column), tx);
    const btVector3 farEdge = sampleNormal(row, column + 1).lerp(sampleNormal(row + 1, column + 1), tx);
    const btVector3 blended = nearEdge.lerp(farEdge, tz);
    if (blended.length2() <= SIMD_EPSILON)
        return false;
    outNormal = FromBullet(pose.getBasis() * blended.normalized());
    return true;
}

PhysicsShape::~PhysicsShape()
{
    // The placing compound refers to the inner shape: it goes first.
    m_BulletShape.reset();
}

void PhysicsShape::SetGroup(uint16_t group)
{
    if (group >= kPhysicsGroupCount)
    {
        ErrorString("Physics shape group must be below 32.");
        return;
    }
    if (group == m_Desc.group)
        return;
    m_Desc.group = group;
    m_Actor.ForgetContacts();
}

void PhysicsShape::SetFlag(uint32_t flags, bool value)
{
    const uint32_t before = m_Desc.flags;
    m_Desc.flags = value ? (before | flags) : (before & ~flags);
    // A shape that turns into a trigger (or back) must lose the contacts Bullet keeps for it.
    if (((before ^ m_Desc.flags) & kPhysicsShapeTriggerEnable) != 0)
        m_Actor.ForgetContacts();
    if (((before ^ m_Desc.flags) & kPhysicsShapeDynamicDynamicCCD) != 0)
        m_Actor.ApplyContinuousCollision();
}

void PhysicsShape::SetLocalPose(const PhysicsPose& pose)
{
    if (!IsValidPhysicsPose(pose))
    {
        ErrorString("Physics shape pose is not valid.");
        return;
    }
    m_Desc.localPose = pose;
    m_Actor.UpdateCompoundChildTransform(*this);
}

PhysicsPose PhysicsShape::GetGlobalPose() const
{
    return FromBullet(ToBullet(m_Actor.GetGlobalPose()) * ToBullet(m_Desc.localPose));
}

void PhysicsShape::SetGlobalPose(const PhysicsPose& pose)
{
    if (!IsValidPhysicsPose(pose))
    {
        ErrorString("Physics shape pose is not valid.");
        return;
    }
    SetLocalPose(FromBullet(ToBullet(m_Actor.GetGlobalPose()).inverseTimes(ToBullet(pose))));
}

bool PhysicsShape::SetDimensions(const Vector3f& halfExtents)
{
    if (m_Desc.type != kPhysicsShapeBox)
        return false;
    PhysicsShapeDesc changed = m_Desc;
    changed.dimensions = halfExtents;
    if (!changed.IsValid())
    {
        ErrorString("Physics shape size is not valid.");
        return false;
    }
    m_Desc = changed;
    RebuildBulletShape();
    return true;
}

bool PhysicsShape::SetRadius(float radius)
{
    if (m_Desc.type != kPhysicsShapeSphere && m_Desc.type != kPhysicsShapeCapsule)
        return false;
    PhysicsShapeDesc changed = m_Desc;
    changed.radius = radius;
    if (!changed.IsValid())
    {
        ErrorString("Physics shape size is not valid.");
        return false;
    }
    m_Desc = changed;
    RebuildBulletShape();
    return true;
}

bool PhysicsShape::SetHeight(float height)
{
    if (m_Desc.type != kPhysicsShapeCapsule)
        return false;
    PhysicsShapeDesc changed = m_Desc;
    changed.height = height;
    if (!changed.IsValid())
    {
        ErrorString("Physics shape size is not valid.");
        return false;
    }
    m_Desc = changed;
    RebuildBulletShape();
    return true;
}

void PhysicsShape::GetWorldBounds(Vector3f& outMin, Vector3f& outMax) const
{
    btVector3 aabbMin, aabbMax;
    m_BulletShape->getAabb(ToBullet(GetGlobalPose()), aabbMin, aabbMax);
    outMin = FromBullet(aabbMin);
    outMax = FromBullet(aabbMax);
}

void PhysicsShape::RebuildBulletShape()
{
    std::unique_ptr<btCollisionShape> replacement = CreateBulletShape(m_Desc, m_Actor.HasMovingMeshes());
    replacement->setUserPointer(this);
    m_Actor.ReplaceCompoundChild(*this, std::move(replacement));
}

void PhysicsShape::PrepareForRaycast() const
{
    if (m_Desc.type == kPhysicsShapeHeightField)
        static_cast<PhysicsBulletHeightFieldShape*>(m_BulletInnerShape.get())->RefreshRayAccelerator();
}
