#include "External/PhysicsSDK/PhysicsShape.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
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
    }
    return false;
}

PhysicsShape::PhysicsShape(PhysicsActor& actor, const PhysicsShapeDesc& desc)
    : m_Actor(actor), m_Desc(desc), m_BulletShape(CreateBulletShape(desc, actor.HasMovingMeshes()))
{
    m_BulletShape->setUserPointer(this);
}

PhysicsShape::~PhysicsShape() = default;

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
