// The process-wide hooks through which Bullet asks the layer about single shapes inside an
// actor's compound: whether two of them may touch, and the material of a new contact point.

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsShape.h"

PhysicsActor* GetPhysicsActor(const btCollisionObject* object)
{
    return object != nullptr ? static_cast<PhysicsActor*>(object->getUserPointer()) : nullptr;
}

PhysicsShape* GetPhysicsShape(const btCollisionShape* shape)
{
    return shape != nullptr ? static_cast<PhysicsShape*>(shape->getUserPointer()) : nullptr;
}

PhysicsShape* GetChildPhysicsShape(const btCollisionObject* object, int childIndex)
{
    const btCollisionShape* shape = object != nullptr ? object->getCollisionShape() : nullptr;
    if (shape == nullptr)
        return nullptr;
    // An actor of one centred shape has it as the body's own shape (a height field's is itself a
    // compound, of its grid alone).
    if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE || GetPhysicsShape(shape) != nullptr)
        return GetPhysicsShape(shape);
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
    if (childIndex < 0 || childIndex >= compound->getNumChildShapes())
        return nullptr;
    return GetPhysicsShape(compound->getChildShape(childIndex));
}

namespace
{
bool ChildShapesMayTouch(const btCollisionShape* child0, const btCollisionShape* child1)
{
    const PhysicsShape* shape0 = GetPhysicsShape(child0);
    const PhysicsShape* shape1 = GetPhysicsShape(child1);
    // The placeholder of an actor without shapes touches nothing.
    if (shape0 == nullptr || shape1 == nullptr)
        return false;
    return PhysicsLayerAccess::Filter(shape0->GetActor().GetScene()).ShapesTouch(*shape0, *shape1);
}

// The wrapper of the actor's own child shape: a triangle mesh child hands Bullet wrappers of its
// single triangles below it.
const btCollisionObjectWrapper* ChildWrapper(const btCollisionObjectWrapper* wrapper)
{
    while (wrapper != nullptr && GetPhysicsShape(wrapper->getCollisionShape()) == nullptr)
        wrapper = wrapper->m_parent;
    // A height field's grid sits inside a compound of its own that stands for the same shape: the
    // child index that names the shape is the compound's.
    while (wrapper != nullptr && wrapper->m_parent != nullptr &&
           GetPhysicsShape(wrapper->m_parent->getCollisionShape()) == GetPhysicsShape(wrapper->getCollisionShape()))
        wrapper = wrapper->m_parent;
    return wrapper;
}

void CombineMaterials(btManifoldPoint& point, const PhysicsShape& shape0, uint16_t materialIndex0,
                      const PhysicsShape& shape1, uint16_t materialIndex1)
{
    const PhysicsScene& scene = shape0.GetActor().GetScene();
    const PhysicsMaterial* material0 = scene.GetMaterialFromIndex(materialIndex0);
    const PhysicsMaterial* material1 = scene.GetMaterialFromIndex(materialIndex1);
    // A shape naming a released material uses the default one.
    if (material0 == nullptr)
        material0 = scene.GetMaterialFromIndex(0);
    if (material1 == nullptr)
        material1 = scene.GetMaterialFromIndex(0);
    if (material0 == nullptr || material1 == nullptr)
        return;
    // Bullet has one friction coefficient: the sliding one, which decides how far things slide.
    const float friction0 = (material0->GetFlags() & kPhysicsMaterialDisableFriction) != 0
                                ? 0.0f
                                : std::max(0.0f, material0->GetDynamicFriction());
    const float friction1 = (material1->GetFlags() & kPhysicsMaterialDisableFriction) != 0
                                ? 0.0f
                                : std::max(0.0f, material1->GetDynamicFriction());
    float friction = CombinePhysicsMaterialValues(friction0, material0->GetFrictionCombineMode(), friction1,
                                                  material1->GetFrictionCombineMode());
    if ((material0->GetFlags() | material1->GetFlags()) & kPhysicsMaterialDisableFriction)
        friction = 0.0f;
    const float restitution0 = std::min(1.0f, std::max(0.0f, material0->GetRestitution()));
    const float restitution1 = std::min(1.0f, std::max(0.0f, material1->GetRestitution()));
    point.m_combinedFriction = friction;
    point.m_combinedRestitution = CombinePhysicsMaterialValues(restitution0, material0->GetRestitutionCombineMode(),
                                                               restitution1, material1->GetRestitutionCombineMode());
}

// cos 45°: a contact whose normal leans further from the field's smooth one is left as it is.
const btScalar kSmoothContactLimit = btScalar(0.7071);

// The point of a sphere's centre, or of a capsule's core segment (along its local Y, between the
// centres of its end spheres), nearest to the given point.
btVector3 NearestCorePoint(const PhysicsShape& round, const btTransform& transform, const btVector3& to)
{
    if (round.GetType() != kPhysicsShapeCapsule)
        return transform.getOrigin();
    const btVector3 half = transform.getBasis().getColumn(1) * btScalar(round.GetHeight() * 0.5f);
    const btVector3 start = transform.getOrigin() - half;
    const btVector3 segment = half * btScalar(2);
    const btScalar length2 = segment.length2();
    if (length2 <= SIMD_EPSILON)
        return transform.getOrigin();
    const btScalar along = std::clamp((to - start).dot(segment) / length2, btScalar(0), btScalar(1));
    return start + segment * along;
}

// Smooth sphere collisions: a sphere or a capsule touching a height field that asks for them meets
// the field's interpolated normal under the contact, not the edge or corner of the triangle Bullet
// found (edge normals lean towards the neighbouring triangle and push a rolling ball sideways at
// every cell it crosses). The points move to where the round shape meets a surface of that normal.
void SmoothHeightFieldContact(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0,
                              const btCollisionObjectWrapper* child0, const PhysicsShape& shape0,
                              const btCollisionObjectWrapper* wrapper1, const btCollisionObjectWrapper* child1,
                              const PhysicsShape& shape1)
{
    const bool fieldIsB = shape1.GetType() == kPhysicsShapeHeightField;
    if (!fieldIsB && shape0.GetType() != kPhysicsShapeHeightField)
        return;
    const PhysicsShape& field = fieldIsB ? shape1 : shape0;
    const PhysicsShape& round = fieldIsB ? shape0 : shape1;
    if (round.GetType() != kPhysicsShapeSphere && round.GetType() != kPhysicsShapeCapsule)
        return;
    const btVector3 onField = fieldIsB ? point.m_positionWorldOnB : point.m_positionWorldOnA;
    Vector3f smooth;
    if (!field.GetSmoothNormalAt(FromBullet(onField), smooth))
        return;
    const btVector3 normal = ToBullet(smooth);
    // Out of the field, towards the round shape.
    const btVector3 found = fieldIsB ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
    if (normal.dot(found) <= btScalar(0))
        return;
    // Beyond this the contact is a real edge or step of the field, which Bullet's normal serves.
    if (normal.dot(found) < kSmoothContactLimit)
        return;
    const btVector3 onRound = fieldIsB ? point.m_positionWorldOnA : point.m_positionWorldOnB;
    const btCollisionObjectWrapper* roundChild = fieldIsB ? child0 : child1;
    const btVector3 core = NearestCorePoint(round, roundChild->getWorldTransform(), onRound);
    // The depth below the surface through Bullet's point on the field with that normal: an edge's
    // contact then holds the shape up as much as the face beside it does.
    const btScalar radius = btScalar(round.GetRadius());
    const btScalar distance = (core - onField).dot(normal) - radius;
    const btVector3 newOnRound = core - normal * radius;
    const btVector3 newOnField = newOnRound - normal * distance;
    point.m_distance1 = distance;
    point.m_normalWorldOnB = fieldIsB ? normal : -normal;
    point.m_positionWorldOnA = fieldIsB ? newOnRound : newOnField;
    point.m_positionWorldOnB = fieldIsB ? newOnField : newOnRound;
    point.m_localPointA = wrapper0->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_localPointB = wrapper1->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnB);
}

bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int,
                  const btCollisionObjectWrapper* wrapper1, int, int)
{
    const btCollisionObjectWrapper* child0 = ChildWrapper(wrapper0);
    const btCollisionObjectWrapper* child1 = ChildWrapper(wrapper1);
    if (child0 == nullptr || child1 == nullptr)
        return false;
    // The contact tracker reads which child shapes touched from the part ids, which Bullet fills
    // with triangle numbers for meshes and leaves unused for compounds.
    point.m_partId0 = child0->m_index;
    point.m_partId1 = child1->m_index;
    // A height field's triangle brings its own material: the one under the contact.
    const PhysicsShape& shape0 = *GetPhysicsShape(child0->getCollisionShape());
    const PhysicsShape& shape1 = *GetPhysicsShape(child1->getCollisionShape());
    const Vector3f at = FromBullet((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * btScalar(0.5));
    CombineMaterials(point, shape0, shape0.GetMaterialIndexAt(at), shape1, shape1.GetMaterialIndexAt(at));
    SmoothHeightFieldContact(point, wrapper0, child0, shape0, wrapper1, child1, shape1);
    return true;
}
} // namespace

void InstallPhysicsBulletCallbacks()
{
    gCompoundCompoundChildShapePairCallback = ChildShapesMayTouch;
    gCompoundChildShapePairCallback = ChildShapesMayTouch;
    gContactAddedCallback = ContactAdded;
}
