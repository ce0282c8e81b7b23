/*
 * Puts an SDK actor on top of one Bullet rigid body. The body's origin is the centre of mass, so
 * poses are converted through m_MassLocalPose on the way in and out, and shapes sit in a compound
 * relative to it. The actor's fields hold mass, flags and sleep thresholds as the user gave them;
 * the Apply methods push them into Bullet and must run again after a field changes. Around a step,
 * BeforeStep applies kinematic targets and damping and records the start position, and AfterStep
 * pulls fast bodies back along their path from that start. Shape changes drop cached contacts
 * before the old Bullet shape is freed.
 */
#include "External/PhysicsSDK/PhysicsActor.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool IsFiniteNonNegative(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// UpdateMassFromShapes multiplies the sum of these volumes by the density and splits the mass in
// their proportion, so an error here shifts both the weight and the centre of mass.
float ShapeVolume(const PhysicsShape& shape)
{
    const float pi = 3.14159265f;
    switch (shape.GetType())
    {
    case kPhysicsShapeBox:
    {
        const Vector3f h = shape.GetDimensions();
        // The dimensions are half extents, hence the factor 8 (2 × 2 × 2): half sizes 0.5, 1 and 2
        // give a volume of 8.
        return 8.0f * h.x * h.y * h.z;
    }
    case kPhysicsShapeSphere:
    {
        const float r = shape.GetRadius();
        return 4.0f / 3.0f * pi * r * r * r;
    }
    case kPhysicsShapeCapsule:
    {
        const float r = shape.GetRadius();
        // The height counts the cylinder alone, and the two end caps together make one sphere.
        // Radius 0.5 and height 1 give 0.785 + 0.524 = 1.309.
        return pi * r * r * shape.GetHeight() + 4.0f / 3.0f * pi * r * r * r;
    }
    case kPhysicsShapeConvex:
    {
        // The hull's box: close enough to share mass out between shapes.
        btVector3 aabbMin, aabbMax;
        PhysicsLayerAccess::BulletShape(shape)->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
        const btVector3 size = aabbMax - aabbMin;
        return static_cast<float>(size.x() * size.y() * size.z());
    }
    case kPhysicsShapeTriangleMesh:
    case kPhysicsShapeHeightField:
        // Triangle meshes and height fields are surfaces: they carry no mass.
        return 0.0f;
    }
    return 0.0f;
}
} // namespace

bool PhysicsBodyDesc::IsValid() const
{
    if (!IsValidPhysicsPose(massLocalPose) || !IsFiniteVector(massSpaceInertia) || !IsFiniteVector(linearVelocity) ||
        !IsFiniteVector(angularVelocity))
        return false;
    if (massSpaceInertia.x < 0.0f || massSpaceInertia.y < 0.0f || massSpaceInertia.z < 0.0f)
        return false;
    if (!IsFiniteNonNegative(mass) || !IsFiniteNonNegative(wakeUpCounter) || !IsFiniteNonNegative(linearDamping) ||
        !IsFiniteNonNegative(angularDamping))
        return false;
    // These must be finite but may be negative. A negative maximum angular velocity or sleep
    // velocity selects the SDK's default, and a motion threshold of zero or less falls back to the
    // skeleton's radius. The contact report threshold may be infinite; just NaN is refused.
    if (!std::isfinite(maxAngularVelocity) || !std::isfinite(CCDMotionThreshold) || !std::isfinite(sleepLinearVelocity) ||
        !std::isfinite(sleepAngularVelocity) || !std::isfinite(sleepEnergyThreshold) || !std::isfinite(sleepDamping) ||
        std::isnan(contactReportThreshold))
        return false;
    return solverIterationCount > 0;
}

// A null body means a static actor, which needs neither mass nor shapes. A null entry in the shape
// list is refused here, and the constructor relies on that because it dereferences the entries
// directly.
bool PhysicsActorDesc::IsValid() const
{
    if (!IsValidPhysicsPose(globalPose) || !IsFiniteNonNegative(density))
        return false;
    if (body != nullptr)
    {
        if (!body->IsValid())
            return false;
        // Without a mass of its own the body takes one from its shapes' density: it needs both.
        if (body->mass <= 0.0f && (density <= 0.0f || shapes.empty()))
            return false;
    }
    for (const PhysicsShapeDesc* shape : shapes)
    {
        if (shape == nullptr || !shape->IsValid())
            return false;
        // Height fields stand on static actors only.
        if (body != nullptr && shape->type == kPhysicsShapeHeightField)
            return false;
    }
    return true;
}

// Builds the body outside the world, fills it with shapes and mass, and then adds it. The order
// matters: the pose comes before the shapes and the mass, since moving the centre of mass reads
// the current actor pose back from the body, and the world must see the final mass when it takes
// the body in. The descriptor is expected to have passed IsValid.
PhysicsActor::PhysicsActor(PhysicsScene& scene, const PhysicsActorDesc& desc)
    : m_Scene(scene), m_IsDynamic(desc.body != nullptr), m_UserData(desc.userData), m_ActorFlags(desc.flags),
      m_Group(desc.group)
{
    m_Compound.reset(new btCompoundShape(true));
    m_Placeholder.reset(new btEmptyShape());
    if (m_IsDynamic)
    {
        const PhysicsBodyDesc& body = *desc.body;
        m_MassLocalPose = body.massLocalPose;
        m_MassSpaceInertia = body.massSpaceInertia;
        m_Mass = body.mass;
        m_LinearDamping = body.linearDamping;
        m_AngularDamping = body.angularDamping;
        m_MaxAngularVelocity = body.maxAngularVelocity;
        m_BodyFlags = body.flags;
        m_SleepLinearVelocity = body.sleepLinearVelocity;
        m_SleepAngularVelocity = body.sleepAngularVelocity;
        m_SolverIterationCount = body.solverIterationCount;
        m_CCDMotionThreshold = body.CCDMotionThreshold;
        m_SleepCountdown = body.wakeUpCounter;
    }

    // Mass 0 makes the body static until ApplyMassToBody gives it a real one. With no motion
    // state, the body's world transform is the one place its pose lives, and it is read and
    // written directly.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, m_Compound.get(), btVector3(0, 0, 0));
    m_Body.reset(new btRigidBody(info));
    m_Body->setUserPointer(this);
    // Every contact goes through the layer's material callback (per-shape materials).
    m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // Bullet's own damping stays off because BeforeStep applies the SDK's damping formula; both
    // together would slow the body twice.
    m_Body->setDamping(0, 0);
    SetBodyPoseFromActorPose(desc.globalPose);

    for (const PhysicsShapeDesc* shapeDesc : desc.shapes)
        CreateShape(*shapeDesc);
    // The compound holds either the actor's shapes or this empty placeholder, which collides with
    // nothing. CreateShape takes it out again with the first real shape.
    if (m_Shapes.empty())
        m_Compound->addChildShape(btTransform::getIdentity(), m_Placeholder.get());
    ChooseBodyShape();

    btDiscreteDynamicsWorld& world = PhysicsLayerAccess::World(m_Scene);
    if (m_IsDynamic)
    {
        // A descriptor mass of zero means that mass, inertia and centre of mass come from the
        // shapes. Passing 0 as the total mass makes the density count.
        if (m_Mass <= 0.0f && desc.density > 0.0f)
            UpdateMassFromShapes(desc.density, 0.0f);
        ApplyMassToBody();
        m_Body->setLinearVelocity(ToBullet(desc.body->linearVelocity));
        m_Body->setAngularVelocity(ToBullet(desc.body->angularVelocity));
        // The flags, thresholds and continuous collision follow the insertion: Bullet's world sets
        // its own gravity on a body as it is added, which ApplyBodyFlagsToBody then replaces
        // according to the actor's flags. A body that starts out kinematic also loses its initial
        // velocities there.
        world.addRigidBody(m_Body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        ApplyBodyFlagsToBody();
        ApplySleepThresholds();
        ApplyContinuousCollision();
    }
    else
    {
        // Leaving the static group out of the mask keeps Bullet from making pairs of two static
        // actors, which could not move each other anyway.
        world.addRigidBody(m_Body.get(), btBroadphaseProxy::StaticFilter,
                           btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
}

PhysicsActor::~PhysicsActor()
{
    // The world keeps a plain pointer to the body, so the body must leave it while the body and
    // its shapes are still whole.
    PhysicsLayerAccess::World(m_Scene).removeRigidBody(m_Body.get());
    // The body reads the compound, the compound the shapes' Bullet shapes.
    m_Body.reset();
    m_Compound.reset();
    for (PhysicsShape* shape : m_Shapes)
        delete shape;
}

namespace
{
// Looks a child up by pointer instead of keeping its index: Bullet fills the gap of a removed
// child with the last one, so indices change and the compound's order need not match m_Shapes.
// Returns -1 when the child is not there.
int FindChildIndex(const btCompoundShape& compound, const btCollisionShape* child)
{
    for (int i = 0; i < compound.getNumChildShapes(); ++i)
    {
        if (compound.getChildShape(i) == child)
            return i;
    }
    return -1;
}
} // namespace

// Returns null after logging when the descriptor is refused, and leaves the actor as it was.
// Otherwise the actor owns the new shape until ReleaseShape or its own destruction. The mass is
// not recomputed; that takes a call to UpdateMassFromShapes.
PhysicsShape* PhysicsActor::CreateShape(const PhysicsShapeDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics shape descriptor is not valid.");
        return nullptr;
    }
    if (desc.type == kPhysicsShapeHeightField && m_IsDynamic)
    {
        ErrorString("Height fields can only be put on static actors.");
        return nullptr;
    }
    PhysicsShape* shape = new PhysicsShape(*this, desc);
    // Tested before the push below, so it is true for the first shape alone. In the constructor
    // the placeholder has not been added yet and the lookup gives -1.
    if (m_Shapes.empty())
    {
        const int placeholder = FindChildIndex(*m_Compound, m_Placeholder.get());
        if (placeholder >= 0)
            m_Compound->removeChildShapeByIndex(placeholder);
    }
    m_Shapes.push_back(shape);
    // A shape's pose is given in the actor's frame but the compound lives in the body's, so the
    // mass pose is taken off. With the centre of mass at (0, 1, 0), a shape at (0, 3, 0) becomes a
    // child at (0, 2, 0), rotations aside.
    m_Compound->addChildShape(ToBullet(m_MassLocalPose).inverseTimes(ToBullet(desc.localPose)),
                              PhysicsLayerAccess::BulletShape(*shape));
    ChooseBodyShape();
    ApplyContinuousCollision();
    return shape;
}

// The reference is dead when this returns. A shape that does not belong to this actor is ignored.
void PhysicsActor::ReleaseShape(PhysicsShape& shape)
{
    const auto found = std::find(m_Shapes.begin(), m_Shapes.end(), &shape);
    if (found == m_Shapes.end())
        return;
    // Contacts and the scene are told first, while the shape and its Bullet shape still exist to
    // be compared against.
    ForgetContacts();
    m_Scene.ShapeReleased(shape);
    const int child = FindChildIndex(*m_Compound, PhysicsLayerAccess::BulletShape(shape));
    if (child >= 0)
        m_Compound->removeChildShapeByIndex(child);
    m_Shapes.erase(found);
    if (m_Shapes.empty())
        m_Compound->addChildShape(btTransform::getIdentity(), m_Placeholder.get());
    // The body may be using this shape directly, so it has to be given another one before the
    // delete below.
    ChooseBodyShape();
    delete &shape;
    // m_CCDShape may still point at the deleted shape; choosing again from the remaining list
    // replaces it.
    ApplyContinuousCollision();
}

// Swaps the Bullet shape under an SDK shape while the SDK shape stays the same object. The old
// child must be looked up before m_BulletShape changes, because the lookup goes by that pointer,
// and ChooseBodyShape must run after the change so that it picks the new one.
void PhysicsActor::ReplaceCompoundChild(PhysicsShape& shape, std::unique_ptr<btCollisionShape> bulletShape)
{
    ForgetContacts();
    const int child = FindChildIndex(*m_Compound, PhysicsLayerAccess::BulletShape(shape));
    if (child >= 0)
        m_Compound->removeChildShapeByIndex(child);
    m_Compound->addChildShape(ToBullet(m_MassLocalPose).inverseTimes(ToBullet(shape.GetLocalPose())),
                              bulletShape.get());
    // The old shape may still be the body's: it goes only after the body has its new one.
    std::unique_ptr<btCollisionShape> old = std::move(shape.m_BulletShape);
    shape.m_BulletShape = std::move(bulletShape);
    ChooseBodyShape();
    // Queries find actors by their broadphase bounds, which Bullet refreshes only for bodies it
    // moves in a step: a resized shape on a static actor (or a sleeping body) is refreshed here,
    // so the very next query sees the new size.
    if (m_Body->getBroadphaseHandle() != nullptr)
        PhysicsLayerAccess::World(m_Scene).updateSingleAabb(m_Body.get());
}

// Decides whether the body collides through the compound or through its one shape directly. The
// direct form needs a single shape whose pose matches the centre of mass, since a bare Bullet
// shape has no offset of its own. Call it after a change to the shape list, a shape's pose or the
// mass pose. The shape stays a child of the compound in both cases, so switching back needs no
// rebuilding.
void PhysicsActor::ChooseBodyShape()
{
    btCollisionShape* wanted = m_Compound.get();
    if (m_Shapes.size() == 1)
    {
        const btTransform child = ToBullet(m_MassLocalPose).inverseTimes(ToBullet(m_Shapes[0]->GetLocalPose()));
        const btMatrix3x3& basis = child.getBasis();
        const btScalar tolerance = btScalar(1e-6);
        // The tolerance is a length and the left side a squared length, so it is squared too: an
        // offset below 0.000001 counts as none.
        bool identity = child.getOrigin().length2() < tolerance * tolerance;
        for (int row = 0; row < 3 && identity; ++row)
            for (int column = 0; column < 3 && identity; ++column)
                identity = btFabs(basis[row][column] - (row == column ? 1 : 0)) < tolerance;
        if (identity)
            wanted = PhysicsLayerAccess::BulletShape(*m_Shapes[0]);
    }
    if (m_Body->getCollisionShape() == wanted)
        return;
    m_Body->setCollisionShape(wanted);
    // Without a broadphase handle the body is not in the world yet, as during construction, so
    // there are no contacts to drop and no bounds to refresh.
    if (m_Body->getBroadphaseHandle() != nullptr)
    {
        ForgetContacts();
        PhysicsLayerAccess::World(m_Scene).updateSingleAabb(m_Body.get());
    }
}

void PhysicsActor::UpdateCompoundChildTransform(const PhysicsShape& shape)
{
    const int child = FindChildIndex(*m_Compound, PhysicsLayerAccess::BulletShape(shape));
    if (child < 0)
        return;
    m_Compound->updateChildTransform(child, ToBullet(m_MassLocalPose).inverseTimes(ToBullet(shape.GetLocalPose())),
                                     true);
    // Moving a lone shape away from the centre of mass means the body can no longer use it
    // directly, and moving it back means it can again.
    ChooseBodyShape();
    // Static actors are not refreshed by the step's own bounds update unless asked.
    PhysicsLayerAccess::World(m_Scene).updateSingleAabb(m_Body.get());
}

// Undoes the conversion in SetBodyPoseFromActorPose. With no rotation and the centre of mass at
// (0, 1, 0), an actor at (5, 0, 0) has its body at (5, 1, 0), and this gives (5, 0, 0) back.
PhysicsPose PhysicsActor::GetGlobalPose() const
{
    return FromBullet(m_Body->getWorldTransform() * ToBullet(m_MassLocalPose).inverse());
}

void PhysicsActor::SetBodyPoseFromActorPose(const PhysicsPose& pose)
{
    const btTransform bodyPose = ToBullet(pose) * ToBullet(m_MassLocalPose);
    m_Body->setWorldTransform(bodyPose);
    // Bullet derives a kinematic body's velocity from the gap between its interpolation transform
    // and its world transform. Setting both makes this a jump without speed, so it does not fling
    // what the body touches.
    m_Body->setInterpolationWorldTransform(bodyPose);
    if (m_Body->getBroadphaseHandle() != nullptr)
        PhysicsLayerAccess::World(m_Scene).updateSingleAabb(m_Body.get());
}

// Teleports the actor and leaves its velocities as they are. An invalid pose is logged and changes
// nothing.
void PhysicsActor::SetGlobalPose(const PhysicsPose& pose)
{
    if (!IsValidPhysicsPose(pose))
    {
        ErrorString("Physics actor pose is not valid.");
        return;
    }
    SetBodyPoseFromActorPose(pose);
    // A target left over from MoveGlobalPose would pull the body away from the new pose at the
    // next step.
    m_HasKinematicTarget = false;
    if (m_IsDynamic)
        m_Body->activate(true);
}

void PhysicsActor::SetGlobalPosition(const Vector3f& position)
{
    SetGlobalPose(PhysicsPose(position, GetGlobalOrientation()));
}

void PhysicsActor::SetGlobalOrientation(const Quaternionf& rotation)
{
    SetGlobalPose(PhysicsPose(GetGlobalPosition(), rotation));
}

// Records where a kinematic actor should be after the next step; BeforeStep carries it out and
// clears it. Of several calls before a step, the last one counts. Other actors ignore the call
// without a message.
void PhysicsActor::MoveGlobalPose(const PhysicsPose& pose)
{
    if (!m_IsDynamic || !ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    if (!IsValidPhysicsPose(pose))
    {
        ErrorString("Physics actor pose is not valid.");
        return;
    }
    m_KinematicTarget = pose;
    m_HasKinematicTarget = true;
    m_Body->activate(true);
}

void PhysicsActor::MoveGlobalPosition(const Vector3f& position)
{
    // Building on a pending target lets MoveGlobalPosition and MoveGlobalOrientation be called one
    // after the other before a step without the second undoing the first.
    const Quaternionf rotation = m_HasKinematicTarget ? m_KinematicTarget.rotation : GetGlobalOrientation();
    MoveGlobalPose(PhysicsPose(position, rotation));
}

void PhysicsActor::MoveGlobalOrientation(const Quaternionf& rotation)
{
    const Vector3f position = m_HasKinematicTarget ? m_KinematicTarget.position : GetGlobalPosition();
    MoveGlobalPose(PhysicsPose(position, rotation));
}

Vector3f PhysicsActor::GetLinearVelocity() const
{
    return m_IsDynamic ? FromBullet(m_Body->getLinearVelocity()) : Vector3f();
}

void PhysicsActor::SetLinearVelocity(const Vector3f& velocity)
{
    if (!m_IsDynamic)
        return;
    if (!IsFiniteVector(velocity))
    {
        ErrorString("Physics actor velocity is not valid.");
        return;
    }
    m_Body->setLinearVelocity(ToBullet(velocity));
    m_Body->activate(true);
}

Vector3f PhysicsActor::GetAngularVelocity() const
{
    return m_IsDynamic ? FromBullet(m_Body->getAngularVelocity()) : Vector3f();
}

void PhysicsActor::SetAngularVelocity(const Vector3f& velocity)
{
    if (!m_IsDynamic)
        return;
    if (!IsFiniteVector(velocity))
    {
        ErrorString("Physics actor velocity is not valid.");
        return;
    }
    m_Body->setAngularVelocity(ToBullet(velocity));
    m_Body->activate(true);
}

// Forces and accelerations are gathered by Bullet and act over the step, while impulses and
// velocity changes alter the velocity at once. The smooth modes behave like their plain
// counterparts. Static and kinematic actors ignore the call.
void PhysicsActor::AddForce(const Vector3f& force, PhysicsForceMode mode, bool wakeUp)
{
    if (!m_IsDynamic || ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    if (!IsFiniteVector(force))
    {
        ErrorString("Physics actor force is not valid.");
        return;
    }
    const btVector3 f = ToBullet(force);
    switch (mode)
    {
    case kPhysicsForce:
        m_Body->applyCentralForce(f);
        break;
    case kPhysicsAcceleration:
        // Bullet divides a force by the mass, so multiplying first cancels it: an acceleration of
        // 3 on a mass of 2 is applied as a force of 6.
        m_Body->applyCentralForce(f * m_Mass);
        break;
    case kPhysicsImpulse:
    case kPhysicsSmoothImpulse:
        m_Body->applyCentralImpulse(f);
        break;
    case kPhysicsVelocityChange:
    case kPhysicsSmoothVelocityChange:
        // Writing the velocity bypasses the axis factors that Bullet applies to forces and
        // impulses, so they are multiplied in here; a frozen axis has factor 0 and gains nothing.
        m_Body->setLinearVelocity(m_Body->getLinearVelocity() + f * m_Body->getLinearFactor());
        break;
    }
    if (wakeUp)
        m_Body->activate(true);
}

void PhysicsActor::AddTorque(const Vector3f& torque, PhysicsForceMode mode, bool wakeUp)
{
    if (!m_IsDynamic || ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    if (!IsFiniteVector(torque))
    {
        ErrorString("Physics actor torque is not valid.");
        return;
    }
    const btVector3 t = ToBullet(torque);
    switch (mode)
    {
    case kPhysicsForce:
        m_Body->applyTorque(t);
        break;
    case kPhysicsAcceleration:
    {
        // Torque = world inertia × angular acceleration.
        const btMatrix3x3 inverseInertia = m_Body->getInvInertiaTensorWorld();
        // An inertia of 0 on an axis is stored by Bullet as an inverse of 0, meaning no turning
        // about it. Inertia (2, 0, 2) gives the inverse diagonal (0.5, 0, 0.5) with determinant 0,
        // which cannot be inverted, so no torque is applied.
        if (inverseInertia.determinant() != btScalar(0))
            m_Body->applyTorque(inverseInertia.inverse() * t);
        break;
    }
    case kPhysicsImpulse:
    case kPhysicsSmoothImpulse:
        m_Body->applyTorqueImpulse(t);
        break;
    case kPhysicsVelocityChange:
    case kPhysicsSmoothVelocityChange:
        m_Body->setAngularVelocity(m_Body->getAngularVelocity() + t * m_Body->getAngularFactor());
        break;
    }
    if (wakeUp)
        m_Body->activate(true);
}

// Turns the vector from the actor's axes to the world's and hands it on to AddForce. The check
// comes before AddForce's test for a dynamic actor, so a bad vector is logged on a static actor as
// well.
void PhysicsActor::AddLocalForce(const Vector3f& force, PhysicsForceMode mode, bool wakeUp)
{
    if (!IsFiniteVector(force))
    {
        ErrorString("Physics actor force is not valid.");
        return;
    }
    AddForce(FromBullet(quatRotate(ToBullet(GetGlobalOrientation()), ToBullet(force))), mode, wakeUp);
}

void PhysicsActor::AddLocalTorque(const Vector3f& torque, PhysicsForceMode mode, bool wakeUp)
{
    if (!IsFiniteVector(torque))
    {
        ErrorString("Physics actor torque is not valid.");
        return;
    }
    AddTorque(FromBullet(quatRotate(ToBullet(GetGlobalOrientation()), ToBullet(torque))), mode, wakeUp);
}

// The position is in world space. A force that does not pass through the centre of mass also turns
// the body.
void PhysicsActor::AddForceAtPosition(const Vector3f& force, const Vector3f& position, PhysicsForceMode mode,
                                      bool wakeUp)
{
    if (!m_IsDynamic || ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    if (!IsFiniteVector(force) || !IsFiniteVector(position))
    {
        ErrorString("Physics actor force is not valid.");
        return;
    }
    // Bullet expects the point relative to the centre of mass, not to the actor's origin, and the
    // two differ whenever m_MassLocalPose has an offset.
    const btVector3 arm = ToBullet(position) - m_Body->getCenterOfMassPosition();
    const btVector3 f = ToBullet(force);
    switch (mode)
    {
    case kPhysicsForce:
        m_Body->applyForce(f, arm);
        break;
    case kPhysicsAcceleration:
        m_Body->applyForce(f * m_Mass, arm);
        break;
    case kPhysicsImpulse:
    case kPhysicsSmoothImpulse:
        m_Body->applyImpulse(f, arm);
        break;
    case kPhysicsVelocityChange:
    case kPhysicsSmoothVelocityChange:
        // Scaling by the mass makes the centre's velocity change by f itself on axes that are not
        // frozen; the spin follows from the arm and the inertia.
        m_Body->applyImpulse(f * m_Mass, arm);
        break;
    }
    if (wakeUp)
        m_Body->activate(true);
}

// Adds the spin's share, angular velocity × arm, to the centre's velocity. Moving at (1, 0, 0) and
// spinning at (0, 0, 2), a point at arm (0, 1, 0) has (1, 0, 0) + (-2, 0, 0) = (-1, 0, 0). Static
// actors and non-finite points give zero.
Vector3f PhysicsActor::GetPointVelocity(const Vector3f& worldPoint) const
{
    if (!m_IsDynamic || !IsFiniteVector(worldPoint))
        return Vector3f();
    return FromBullet(m_Body->getVelocityInLocalPoint(ToBullet(worldPoint) - m_Body->getCenterOfMassPosition()));
}

Vector3f PhysicsActor::GetLocalPointVelocity(const Vector3f& localPoint) const
{
    if (!IsFiniteVector(localPoint))
        return Vector3f();
    return GetPointVelocity(FromBullet(ToBullet(GetGlobalPose()) * ToBullet(localPoint)));
}

// Changes the mass alone. The inertia stays as it was, so a body made heavier this way turns as
// easily as before unless the inertia is set too.
void PhysicsActor::SetMass(float mass)
{
    if (!m_IsDynamic)
        return;
    if (!std::isfinite(mass) || mass <= 0.0f)
    {
        ErrorString("Physics actor mass is not valid.");
        return;
    }
    m_Mass = mass;
    ApplyMassToBody();
}

void PhysicsActor::SetCMassOffsetLocalPosition(const Vector3f& position)
{
    SetCMassOffsetLocalPose(PhysicsPose(position, m_MassLocalPose.rotation));
}

// Moves the centre of mass within the actor, given in the actor's frame. UpdateMassFromShapes
// depends on the ApplyMassToBody call at the end to bring its new mass and inertia to Bullet.
void PhysicsActor::SetCMassOffsetLocalPose(const PhysicsPose& pose)
{
    if (!m_IsDynamic)
        return;
    if (!IsValidPhysicsPose(pose))
    {
        ErrorString("Physics actor centre of mass is not valid.");
        return;
    }
    // The actor stays where it is: its body (the centre of mass) and the shapes inside it move.
    const PhysicsPose actorPose = GetGlobalPose();
    m_MassLocalPose = pose;
    const btTransform toBody = ToBullet(m_MassLocalPose).inverse();
    for (PhysicsShape* shape : m_Shapes)
    {
        const int child = FindChildIndex(*m_Compound, PhysicsLayerAccess::BulletShape(*shape));
        if (child >= 0)
            m_Compound->updateChildTransform(child, toBody * ToBullet(shape->GetLocalPose()), false);
    }
    // The loop leaves the bounds alone for each child, so they are computed once here for all of
    // them.
    m_Compound->recalculateLocalAabb();
    ChooseBodyShape();
    SetBodyPoseFromActorPose(actorPose);
    ApplyMassToBody();
}

// The body's origin is the centre of mass, so no mass offset is applied.
Vector3f PhysicsActor::GetCMassGlobalPosition() const
{
    return FromBullet(m_Body->getWorldTransform().getOrigin());
}

void PhysicsActor::SetMassSpaceInertiaTensor(const Vector3f& inertia)
{
    if (!m_IsDynamic)
        return;
    if (!IsFiniteVector(inertia) || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
    {
        ErrorString("Physics actor inertia is not valid.");
        return;
    }
    m_MassSpaceInertia = inertia;
    ApplyMassToBody();
}

// Works out mass, inertia and centre of mass from the shapes that have volume, leaving triggers
// out. A positive totalMass wins over the density; otherwise the mass is density × volume, such as
// 2 × 8 = 16. When it returns false, nothing on the actor has changed.
bool PhysicsActor::UpdateMassFromShapes(float density, float totalMass)
{
    if (!m_IsDynamic || !std::isfinite(density) || !std::isfinite(totalMass))
        return false;
    std::vector<PhysicsShape*> counted;
    std::vector<float> volumes;
    float totalVolume = 0.0f;
    for (PhysicsShape* shape : m_Shapes)
    {
        if (shape->IsTrigger() || shape->GetType() == kPhysicsShapeTriangleMesh ||
            shape->GetType() == kPhysicsShapeHeightField)
            continue;
        counted.push_back(shape);
        volumes.push_back(ShapeVolume(*shape));
        totalVolume += volumes.back();
    }
    if (counted.empty())
        return false;
    if (totalMass <= 0.0f && (density <= 0.0f || totalVolume <= 0.0f))
        return false;
    const float mass = totalMass > 0.0f ? totalMass : density * totalVolume;

    // Bullet's principal-axis routine over a compound laid out in the actor's frame.
    btCompoundShape layout(false, static_cast<int>(counted.size()));
    std::vector<btScalar> masses;
    for (size_t i = 0; i < counted.size(); ++i)
    {
        layout.addChildShape(ToBullet(counted[i]->GetLocalPose()), PhysicsLayerAccess::BulletShape(*counted[i]));
        // With volumes 8 and 2 and a mass of 5 the shares are 4 and 1. If no shape has any volume
        // but a total mass was given, it is split evenly, which avoids dividing by zero.
        const float share = totalVolume > 0.0f ? volumes[i] / totalVolume : 1.0f / static_cast<float>(counted.size());
        masses.push_back(mass * share);
    }
    btTransform principal;
    btVector3 inertia;
    layout.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
    if (!std::isfinite(static_cast<float>(inertia.x())) || !std::isfinite(static_cast<float>(inertia.y())) ||
        !std::isfinite(static_cast<float>(inertia.z())))
        return false;
    // Rounding in the axis search can leave the rotation slightly off unit length, so it is
    // normalized before it becomes part of the mass pose.
    principal.setRotation(principal.getRotation().normalized());

    // Mass and inertia are stored before the mass pose is set, because that call hands all three
    // to Bullet together.
    m_Mass = mass;
    m_MassSpaceInertia = Vector3f(std::max(0.0f, static_cast<float>(inertia.x())),
                                  std::max(0.0f, static_cast<float>(inertia.y())),
                                  std::max(0.0f, static_cast<float>(inertia.z())));
    SetCMassOffsetLocalPose(FromBullet(principal));
    return true;
}

void PhysicsActor::SetLinearDamping(float damping)
{
    if (!IsFiniteNonNegative(damping))
    {
        ErrorString("Physics actor damping is not valid.");
        return;
    }
    m_LinearDamping = damping;
}

void PhysicsActor::SetAngularDamping(float damping)
{
    if (!IsFiniteNonNegative(damping))
    {
        ErrorString("Physics actor damping is not valid.");
        return;
    }
    m_AngularDamping = damping;
}

void PhysicsActor::RaiseActorFlag(uint32_t flags)
{
    const uint32_t before = m_ActorFlags;
    m_ActorFlags |= flags;
    // Contacts Bullet keeps for the actor must go, or it would go on pushing.
    if (((before ^ m_ActorFlags) & kPhysicsActorDisableCollision) != 0)
        ForgetContacts();
}

void PhysicsActor::ClearActorFlag(uint32_t flags)
{
    m_ActorFlags &= ~flags;
}

// HasMovingMeshes is read on both sides of the change, so the mesh shapes are rebuilt just when
// its answer flips and not for each flag, such as a frozen axis.
void PhysicsActor::RaiseBodyFlag(uint32_t flags)
{
    if (!m_IsDynamic)
        return;
    const bool wasMoving = HasMovingMeshes();
    m_BodyFlags |= flags;
    ApplyBodyFlagsToBody();
    if (HasMovingMeshes() != wasMoving)
        RebuildMeshShapes();
}

void PhysicsActor::ClearBodyFlag(uint32_t flags)
{
    if (!m_IsDynamic)
        return;
    const bool wasMoving = HasMovingMeshes();
    m_BodyFlags &= ~flags;
    ApplyBodyFlagsToBody();
    if (HasMovingMeshes() != wasMoving)
        RebuildMeshShapes();
}

void PhysicsActor::RebuildMeshShapes()
{
    for (PhysicsShape* shape : m_Shapes)
    {
        if (shape->GetType() == kPhysicsShapeTriangleMesh)
            shape->RebuildBulletShape();
    }
}

// Brings m_Mass and m_MassSpaceInertia to Bullet. The fields themselves stay untouched, so a body
// that stops being kinematic gets its real mass back by calling this again.
void PhysicsActor::ApplyMassToBody()
{
    if (!m_IsDynamic)
        return;
    // Bullet moves a kinematic body only by its pose: it must look immovable to the solver.
    const bool immovable = ReadBodyFlag(kPhysicsBodyKinematic);
    // A mass or inertia near the largest float is kept as given but handed to Bullet no larger
    // than this: its weight and its world inertia tensor would overflow to infinity.
    const btScalar largest = btScalar(1e15);
    const btScalar mass = immovable ? btScalar(0) : std::min(largest, btScalar(m_Mass));
    btVector3 inertia = immovable ? btVector3(0, 0, 0) : ToBullet(m_MassSpaceInertia);
    inertia.setMin(btVector3(largest, largest, largest));
    // Bullet marks a body with mass 0 as static and takes the mark off for any other mass. An
    // inertia component of 0 becomes an inverse of 0, so the body does not turn about that axis.
    m_Body->setMassProps(mass, inertia);
    // setMassProps resets the axis factors' effect on the inverse mass.
    m_Body->setLinearFactor(m_Body->getLinearFactor());
    // The world-space tensor is a cached product of the local inertia and the current rotation,
    // and would otherwise keep the old values.
    m_Body->updateInertiaTensor();
}

// Makes the Bullet body agree with m_BodyFlags, and can be repeated: the kinematic part runs only
// when the state differs from the one Bullet holds, so other flag changes do not stop the body or
// cancel its target.
void PhysicsActor::ApplyBodyFlagsToBody()
{
    const bool kinematic = ReadBodyFlag(kPhysicsBodyKinematic);
    const bool wasKinematic = (m_Body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
    if (kinematic != wasKinematic)
    {
        int collisionFlags = m_Body->getCollisionFlags();
        collisionFlags = kinematic ? (collisionFlags | btCollisionObject::CF_KINEMATIC_OBJECT)
                                   : (collisionFlags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        m_Body->setCollisionFlags(collisionFlags);
        m_HasKinematicTarget = false;
        if (kinematic)
        {
            m_Body->setLinearVelocity(btVector3(0, 0, 0));
            m_Body->setAngularVelocity(btVector3(0, 0, 0));
        }
        // Which of its pairs may touch has changed.
        ForgetContacts();
        m_Body->activate(true);
    }

    const btVector3 linearFactor(ReadBodyFlag(kPhysicsBodyFrozenPositionX) ? 0 : 1,
                                 ReadBodyFlag(kPhysicsBodyFrozenPositionY) ? 0 : 1,
                                 ReadBodyFlag(kPhysicsBodyFrozenPositionZ) ? 0 : 1);
    const btVector3 angularFactor(ReadBodyFlag(kPhysicsBodyFrozenRotationX) ? 0 : 1,
                                  ReadBodyFlag(kPhysicsBodyFrozenRotationY) ? 0 : 1,
                                  ReadBodyFlag(kPhysicsBodyFrozenRotationZ) ? 0 : 1);
    // The mass goes first. Bullet combines the linear factor with the inverse mass when the factor
    // is set, and works out the gravity force from the mass, so both have to come after it.
    ApplyMassToBody();
    m_Body->setLinearFactor(linearFactor);
    m_Body->setAngularFactor(angularFactor);

    if (ReadBodyFlag(kPhysicsBodyDisableGravity))
    {
        // The flag keeps Bullet's world from giving the body its gravity again; the zero then
        // removes what it already has.
        m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        m_Body->setFlags(m_Body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(ToBullet(m_Scene.GetGravity()));
    }
}

bool PhysicsActor::IsSleeping() const
{
    return m_IsDynamic && m_Body->getActivationState() == ISLAND_SLEEPING;
}

// Wakes the body and sets how long it must rest before it may sleep. A negative time counts as 0,
// letting a resting body ask for sleep at the next countdown, and a non-finite time gives the
// default.
void PhysicsActor::WakeUp(float wakeCounter)
{
    if (!m_IsDynamic)
        return;
    m_Body->activate(true);
    m_SleepCountdown = std::isfinite(wakeCounter) ? std::max(0.0f, wakeCounter) : kPhysicsWakeUpTime;
    // Otherwise UpdateSleepCountdown would take this for a wake-up from outside and raise a
    // shorter requested time to the default.
    m_WasSleeping = false;
}

void PhysicsActor::PutToSleep()
{
    if (!m_IsDynamic)
        return;
    m_Body->setLinearVelocity(btVector3(0, 0, 0));
    m_Body->setAngularVelocity(btVector3(0, 0, 0));
    m_Body->setActivationState(ISLAND_SLEEPING);
    m_SleepCountdown = 0.0f;
    // Lets the next countdown notice if a contact or a force has woken the body in the meantime,
    // and give it a full wake-up time.
    m_WasSleeping = true;
}

void PhysicsActor::UpdateSleepCountdown(float dt)
{
    if (!m_IsDynamic || ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    const int state = m_Body->getActivationState();
    const bool sleeping = state == ISLAND_SLEEPING;
    const bool woken = m_WasSleeping && !sleeping;
    m_WasSleeping = sleeping;
    if (sleeping || state == DISABLE_DEACTIVATION || state == DISABLE_SIMULATION)
        return;
    // Bullet puts an island to sleep when every body in it wants to; whether one wants to is the
    // SDK's rule: below both sleep velocities for the whole wake-up time, not Bullet's two seconds.
    const btScalar linear = m_Body->getLinearSleepingThreshold();
    const btScalar angular = m_Body->getAngularSleepingThreshold();
    // The comparisons are strict, so a threshold of 0 never counts as resting, and such a body
    // keeps itself awake.
    const bool resting = m_Body->getLinearVelocity().length2() < linear * linear &&
                         m_Body->getAngularVelocity().length2() < angular * angular;
    // A woken or moving body is topped up to the full wake-up time, but a longer time it already
    // has is kept. A resting one runs down: 0.05 with steps of 0.02 goes to 0.03, 0.01 and -0.01,
    // and at the third step it asks for sleep.
    if (woken || !resting)
        m_SleepCountdown = std::max(m_SleepCountdown, kPhysicsWakeUpTime);
    else
        m_SleepCountdown -= dt;
    // Bullet's own rest timer is set back each time so that it cannot reach its limit and decide
    // in place of the countdown.
    m_Body->setDeactivationTime(0);
    if (m_SleepCountdown <= 0.0f)
        m_Body->setActivationState(WANTS_DEACTIVATION);
    else if (state == WANTS_DEACTIVATION)
        m_Body->setActivationState(ACTIVE_TAG);
}

void PhysicsActor::SetSleepLinearVelocity(float velocity)
{
    if (!std::isfinite(velocity))
        return;
    m_SleepLinearVelocity = velocity;
    ApplySleepThresholds();
}

void PhysicsActor::SetSleepAngularVelocity(float velocity)
{
    if (!std::isfinite(velocity))
        return;
    m_SleepAngularVelocity = velocity;
    ApplySleepThresholds();
}

// A negative velocity means the SDK's default, which is kept squared: a parameter of 0.04 gives a
// threshold of 0.2. The limit at 0 keeps the square root from giving NaN. BeforeStep repeats this,
// so a changed SDK parameter reaches existing actors.
void PhysicsActor::ApplySleepThresholds()
{
    if (!m_IsDynamic)
        return;
    const PhysicsSDK& sdk = m_Scene.GetSDK();
    const float linear = m_SleepLinearVelocity >= 0.0f
                             ? m_SleepLinearVelocity
                             : std::sqrt(std::max(0.0f, sdk.GetParameter(kPhysicsDefaultSleepLinearVelocitySquared)));
    const float angular = m_SleepAngularVelocity >= 0.0f
                              ? m_SleepAngularVelocity
                              : std::sqrt(std::max(0.0f, sdk.GetParameter(kPhysicsDefaultSleepAngularVelocitySquared)));
    m_Body->setSleepingThresholds(linear, angular);
}

// Picks the shape whose skeleton has the smallest sweep radius, skipping triggers and shapes
// without a usable one. A null m_CCDShape switches the sweep off, and a set one implies a radius
// above 0. It runs again before each step, which picks up changes to the SDK parameter.
void PhysicsActor::ApplyContinuousCollision()
{
    m_CCDRadius = 0.0f;
    m_CCDShape = nullptr;
    if (!m_IsDynamic || m_Scene.GetSDK().GetParameter(kPhysicsContinuousCollision) == 0.0f)
        return;
    for (const PhysicsShape* shape : m_Shapes)
    {
        const PhysicsCCDSkeleton* skeleton = shape->GetCCDSkeleton();
        if (skeleton == nullptr || skeleton->GetSweepRadius() <= 0.0f || shape->IsTrigger())
            continue;
        if (m_CCDShape == nullptr || skeleton->GetSweepRadius() < m_CCDRadius)
        {
            m_CCDRadius = skeleton->GetSweepRadius();
            m_CCDShape = shape;
        }
    }
}

namespace
{
// Keeps the nearest hit that should stop the swept shape. Returning 1 without calling the base
// class leaves the best hit so far as it was, so a refused object does not hide one behind it.
class ClosestSweepHit : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    ClosestSweepHit(const btVector3& from, const btVector3& to, const btCollisionObject& self, const PhysicsShape& shape,
                    const PhysicsFilter& filter)
        : ClosestConvexResultCallback(from, to), m_Self(self), m_Shape(shape), m_Filter(filter)
    {
    }

    // Replaces Bullet's group and mask test, leaving the choice of pairs to the SDK's filter
    // below. The body itself must be left out, since the sweep starts inside it.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return proxy->m_clientObject != &m_Self;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        const PhysicsActor* actor = GetPhysicsActor(result.m_hitCollisionObject);
        if (actor == nullptr)
            return 1;
        const btCollisionShape* shape = result.m_hitCollisionObject->getCollisionShape();
        const PhysicsShape* hit = nullptr;
        // A body may carry one shape directly or a compound, as ChooseBodyShape decides, so both
        // forms have to be traced back to an SDK shape.
        if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE)
            hit = GetPhysicsShape(shape);
        else if (result.m_localShapeInfo != nullptr)
        {
            const int child = result.m_localShapeInfo->m_triangleIndex;
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            if (child >= 0 && child < compound->getNumChildShapes())
                hit = GetPhysicsShape(compound->getChildShape(child));
        }
        if (hit == nullptr || !m_Filter.ShapesTouch(m_Shape, *hit))
            return 1;
        // Other moving bodies stop the sweep only when the shape asks for it.
        const bool moving = actor->IsDynamic() && !actor->ReadBodyFlag(kPhysicsBodyKinematic);
        if (moving && m_Shape.GetFlag(kPhysicsShapeDynamicDynamicCCD) == 0)
            return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

private:
    const btCollisionObject& m_Self;
    const PhysicsShape& m_Shape;
    const PhysicsFilter& m_Filter;
};
} // namespace

// Moves a sphere of the skeleton's radius from the position BeforeStep recorded to the one the
// step reached, and sets the body back if something was in between. AfterStep calls it only with
// m_CCDShape set. Velocity and final rotation stay as the step left them.
void PhysicsActor::SweepContinuousCollision()
{
    const btVector3 from = ToBullet(m_StepStartPosition);
    const btTransform end = m_Body->getWorldTransform();
    const btVector3 motion = end.getOrigin() - from;
    const btScalar distance = motion.length();
    // Slow bodies cannot pass through anything thicker than their skeleton.
    const btScalar threshold = m_CCDMotionThreshold > 0.0f ? btScalar(m_CCDMotionThreshold) : btScalar(m_CCDRadius);
    // The threshold is above 0 in both cases, so the division by the distance further down cannot
    // be by zero.
    if (distance <= threshold)
        return;
    btSphereShape sweepSphere(m_CCDRadius);
    ClosestSweepHit hit(from, end.getOrigin(), *m_Body, *m_CCDShape, PhysicsLayerAccess::Filter(m_Scene));
    // Both ends use the final rotation, which makes the sweep a straight translation.
    PhysicsLayerAccess::World(m_Scene).convexSweepTest(&sweepSphere, btTransform(end.getBasis(), from), end, hit);
    if (!hit.hasHit())
        return;
    // Stop where the skeleton first touches, a little short of it; the next step's contacts do
    // the rest.
    const btScalar epsilon = btScalar(std::max(0.0f, m_Scene.GetSDK().GetParameter(kPhysicsCCDEpsilon)));
    // A move of 2 with a hit at fraction 0.5 and an epsilon of 0.01 gives 0.99, so the body is put
    // at 0.495 of the motion. The limit at 0 keeps it from being set behind its start when the hit
    // is very near.
    const btScalar travelled = std::max(btScalar(0), hit.m_closestHitFraction * distance - epsilon);
    m_Body->setWorldTransform(btTransform(end.getBasis(), from + motion * (travelled / distance)));
    m_Body->setInterpolationWorldTransform(m_Body->getWorldTransform());
}

void PhysicsActor::ForgetContacts()
{
    m_Scene.ForgetContacts(*this);
}

namespace
{
// Shortens the vector but keeps its axis: (0, 6, 8) has length 10, so a maximum of 5 halves it to
// (0, 3, 4). A maximum of 0 stops the spin.
void ClampAngularVelocity(btRigidBody& body, float maximum)
{
    const btVector3 angular = body.getAngularVelocity();
    const btScalar length = angular.length();
    if (length > maximum && length > btScalar(0))
        body.setAngularVelocity(angular * (btScalar(maximum) / length));
}
} // namespace

void PhysicsActor::BeforeStep(float dt)
{
    if (!m_IsDynamic)
        return;
    ApplySleepThresholds();
    ApplyContinuousCollision();
    // Recorded even when dt is 0; SweepContinuousCollision starts from it, so it has to be taken
    // before Bullet moves the body.
    m_StepStartPosition = FromBullet(m_Body->getWorldTransform().getOrigin());
    if (dt <= 0.0f)
        return;
    if (ReadBodyFlag(kPhysicsBodyKinematic))
    {
        if (m_HasKinematicTarget)
        {
            // Bullet takes a kinematic body's velocity from its last pose to its new one, so the
            // bodies it pushes on the way feel the move.
            const btTransform current = m_Body->getWorldTransform();
            m_Body->setInterpolationWorldTransform(current);
            m_Body->setWorldTransform(ToBullet(m_KinematicTarget) * ToBullet(m_MassLocalPose));
            m_Body->activate(true);
            // A target lasts for one step. Kept longer, it would be applied again at every
            // following step.
            m_HasKinematicTarget = false;
        }
        // Damping and the spin limit are for bodies the solver moves; a kinematic one follows its
        // poses.
        return;
    }
    if (!m_Body->isActive())
        return;
    // Dividing by 1 + damping × dt never turns the velocity round. Damping 0.5 and dt 0.02 give a
    // factor of about 0.990, and damping 100 gives 1/3, where 1 - damping × dt would give -1.
    m_Body->setLinearVelocity(m_Body->getLinearVelocity() * btScalar(1.0f / (1.0f + m_LinearDamping * dt)));
    m_Body->setAngularVelocity(m_Body->getAngularVelocity() * btScalar(1.0f / (1.0f + m_AngularDamping * dt)));
    const float maximum = m_MaxAngularVelocity >= 0.0f ? m_MaxAngularVelocity
                                                       : m_Scene.GetSDK().GetParameter(kPhysicsMaxAngularVelocity);
    ClampAngularVelocity(*m_Body, maximum);
}

void PhysicsActor::RememberVelocityBeforeSubstep()
{
    if (m_IsDynamic)
        m_LinearVelocityBeforeSubstep = FromBullet(m_Body->getLinearVelocity());
}

void PhysicsActor::AfterStep(float dt)
{
    if (!m_IsDynamic || dt <= 0.0f || ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    if (m_CCDShape != nullptr)
        SweepContinuousCollision();
    // Contacts solved in the step can spin the body up again, so the limit applied in BeforeStep
    // is applied once more to the result.
    const float maximum = m_MaxAngularVelocity >= 0.0f ? m_MaxAngularVelocity
                                                       : m_Scene.GetSDK().GetParameter(kPhysicsMaxAngularVelocity);
    ClampAngularVelocity(*m_Body, maximum);
}

// Fills a descriptor from the actor's own fields, not from Bullet's, so a kinematic body is saved
// with its real mass although Bullet holds 0. wakeUpCounter and contactReportThreshold are not
// written and keep what the caller had in them. A static actor returns false and leaves the
// descriptor alone.
bool PhysicsActor::SaveBodyToDesc(PhysicsBodyDesc& desc) const
{
    if (!m_IsDynamic)
        return false;
    desc.massLocalPose = m_MassLocalPose;
    desc.massSpaceInertia = m_MassSpaceInertia;
    desc.mass = m_Mass;
    desc.linearVelocity = GetLinearVelocity();
    desc.angularVelocity = GetAngularVelocity();
    desc.linearDamping = m_LinearDamping;
    desc.angularDamping = m_AngularDamping;
    desc.maxAngularVelocity = m_MaxAngularVelocity;
    desc.CCDMotionThreshold = m_CCDMotionThreshold;
    desc.flags = m_BodyFlags;
    desc.sleepLinearVelocity = m_SleepLinearVelocity;
    desc.sleepAngularVelocity = m_SleepAngularVelocity;
    desc.solverIterationCount = m_SolverIterationCount;
    return true;
}
