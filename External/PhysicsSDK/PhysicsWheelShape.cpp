#include "External/PhysicsSDK/PhysicsWheelShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::vector<PhysicsWheelShape*>& LiveWheels()
{
    static std::vector<PhysicsWheelShape*> wheels;
    return wheels;
}

// The closest hit that is not on the wheel's own actor.
class GroundReport : public PhysicsRaycastReport
{
public:
    explicit GroundReport(const PhysicsActor& self) : m_Self(self) {}
    bool OnHit(const PhysicsRaycastHit& hit) override
    {
        if (&hit.shape->GetActor() == &m_Self || hit.shape->IsTrigger())
            return true;
        if (found.shape == nullptr || hit.distance < found.distance)
            found = hit;
        return true;
    }
    PhysicsRaycastHit found;

private:
    const PhysicsActor& m_Self;
};

float ClampMagnitude(float value, float limit)
{
    return std::max(-limit, std::min(limit, value));
}

// The tyre's impulse along one direction: the curve's force at the slip over the step, but never
// more than the impulse that ends the slip (stiff curves would otherwise throw the body and the
// wheel past each other).
float TyreImpulse(const PhysicsTireFunctionDesc& curve, float slip, float endingImpulse, float dt)
{
    return ClampMagnitude(endingImpulse, std::fabs(curve.Evaluate(slip)) * dt);
}

// A setter's candidate: the current settings with one field changed, for Accept to check whole.
template<class Value>
PhysicsWheelShapeDesc With(const PhysicsWheelShapeDesc& desc, Value PhysicsWheelShapeDesc::*field, const Value& value)
{
    PhysicsWheelShapeDesc changed = desc;
    changed.*field = value;
    return changed;
}
} // namespace

namespace
{
// Before each of Bullet's sub-steps, ahead of the integration of velocities: the wheels' impulses
// act within that sub-step as a wheel's forces would.
void UpdateWheelsBeforeSubstep(btDynamicsWorld* world, btScalar timeStep)
{
    // Each wheel answers the slip its predecessors left; taking them in turns forwards and
    // backwards keeps the first wheel from always having its way (a car would pull to one side).
    static bool backwards = false;
    backwards = !backwards;
    std::vector<PhysicsWheelShape*>& wheels = LiveWheels();
    const size_t count = wheels.size();
    for (size_t i = 0; i < count; ++i)
    {
        PhysicsWheelShape* wheel = wheels[backwards ? count - 1 - i : i];
        if (&PhysicsLayerAccess::World(wheel->GetActor().GetScene()) == world)
            wheel->Update(static_cast<float>(timeStep));
    }
}
} // namespace

bool PhysicsTireFunctionDesc::IsValid() const
{
    return IsFinite(extremumSlip) && IsFinite(extremumValue) && IsFinite(asymptoteSlip) && IsFinite(asymptoteValue) &&
           IsFinite(stiffnessFactor) && extremumSlip > 0.0f && asymptoteSlip > extremumSlip &&
           extremumValue > 0.0f && asymptoteValue > 0.0f && stiffnessFactor >= 0.0f;
}

float PhysicsTireFunctionDesc::Evaluate(float slip) const
{
    const float magnitude = std::fabs(slip);
    float value;
    if (magnitude <= extremumSlip)
        value = extremumValue * magnitude / extremumSlip;
    else if (magnitude < asymptoteSlip)
        value = extremumValue +
                (asymptoteValue - extremumValue) * (magnitude - extremumSlip) / (asymptoteSlip - extremumSlip);
    else
        value = asymptoteValue;
    value *= stiffnessFactor;
    return slip < 0.0f ? -value : value;
}

bool PhysicsWheelShapeDesc::IsValid() const
{
    return IsValidPhysicsPose(localPose) && IsFinite(radius) && radius > 0.0f && IsFinite(suspensionTravel) &&
           suspensionTravel >= 0.0f && IsFinite(suspension.spring) && suspension.spring >= 0.0f &&
           IsFinite(suspension.damper) && suspension.damper >= 0.0f && IsFinite(suspension.targetValue) &&
           longitudalTireForceFunction.IsValid() && lateralTireForceFunction.IsValid() &&
           IsFinite(inverseWheelMass) && inverseWheelMass > 0.0f && IsFinite(motorTorque) && IsFinite(brakeTorque) &&
           IsFinite(steerAngle) && group < 32;
}

PhysicsWheelShape* PhysicsWheelShape::Create(PhysicsActor& actor, const PhysicsWheelShapeDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("PhysicsWheelShape::Create: the wheel descriptor is not valid");
        return nullptr;
    }
    if (!actor.IsDynamic())
    {
        ErrorString("PhysicsWheelShape::Create: a wheel needs an actor with a body");
        return nullptr;
    }
    return new PhysicsWheelShape(actor, desc);
}

void PhysicsWheelShape::Release(PhysicsWheelShape* wheel)
{
    delete wheel;
}

PhysicsWheelShape::PhysicsWheelShape(PhysicsActor& actor, const PhysicsWheelShapeDesc& desc)
    : m_Actor(actor), m_Desc(desc)
{
    // The world's user pointer is the scene's own, kept as it is.
    btDiscreteDynamicsWorld& world = PhysicsLayerAccess::World(actor.GetScene());
    world.setInternalTickCallback(&UpdateWheelsBeforeSubstep, world.getWorldUserInfo(), true);
    LiveWheels().push_back(this);
}

PhysicsWheelShape::~PhysicsWheelShape()
{
    std::vector<PhysicsWheelShape*>& live = LiveWheels();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool PhysicsWheelShape::Accept(const PhysicsWheelShapeDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("PhysicsWheelShape: the wheel setting is not valid");
        return false;
    }
    m_Desc = desc;
    return true;
}

void PhysicsWheelShape::SetLocalPose(const PhysicsPose& pose)
{
    Accept(With(m_Desc, &PhysicsWheelShapeDesc::localPose, pose));
}

bool PhysicsWheelShape::SetRadius(float radius)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::radius, radius));
}

bool PhysicsWheelShape::SetSuspensionTravel(float travel)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::suspensionTravel, travel));
}

bool PhysicsWheelShape::SetSuspension(const PhysicsSpringDesc& spring)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::suspension, spring));
}

bool PhysicsWheelShape::SetLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::longitudalTireForceFunction, function));
}

bool PhysicsWheelShape::SetLateralTireForceFunction(const PhysicsTireFunctionDesc& function)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::lateralTireForceFunction, function));
}

bool PhysicsWheelShape::SetInverseWheelMass(float inverseMass)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::inverseWheelMass, inverseMass));
}

bool PhysicsWheelShape::SetMotorTorque(float torque)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::motorTorque, torque));
}

bool PhysicsWheelShape::SetBrakeTorque(float torque)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::brakeTorque, torque));
}

bool PhysicsWheelShape::SetSteerAngle(float radians)
{
    return Accept(With(m_Desc, &PhysicsWheelShapeDesc::steerAngle, radians));
}

void PhysicsWheelShape::SetAxleSpeed(float speed)
{
    if (IsFinite(speed))
        m_AxleSpeed = speed;
}

PhysicsShape* PhysicsWheelShape::GetContact(PhysicsWheelContact& outContact) const
{
    outContact = m_Contact;
    return m_Contact.otherShape;
}

float PhysicsWheelShape::EffectiveMass(const Vector3f& point, const Vector3f& direction) const
{
    // What the body weighs to an impulse along the direction at the point: its mass and its
    // inertia about the centre of mass together.
    const float mass = m_Actor.GetMass();
    if (!(mass > 0.0f))
        return 0.0f;
    const Vector3f arm = Cross(point - m_Actor.GetCMassGlobalPosition(), direction);
    const Quaternionf inertiaFrame = m_Actor.GetGlobalOrientation() * m_Actor.GetCMassLocalOrientation();
    const Vector3f local = RotateVectorByQuaternion(Inverse(inertiaFrame), arm);
    const Vector3f inertia = m_Actor.GetMassSpaceInertiaTensor();
    float turning = 0.0f;
    turning += inertia.x > 0.0f ? local.x * local.x / inertia.x : 0.0f;
    turning += inertia.y > 0.0f ? local.y * local.y / inertia.y : 0.0f;
    turning += inertia.z > 0.0f ? local.z * local.z / inertia.z : 0.0f;
    return 1.0f / (1.0f / mass + turning);
}

void PhysicsWheelShape::ApplyBrake(float wheelInertia, float dt)
{
    const float braking = std::fabs(m_Desc.brakeTorque) / wheelInertia * dt;
    m_AxleSpeed = m_AxleSpeed > 0.0f ? std::max(0.0f, m_AxleSpeed - braking) : std::min(0.0f, m_AxleSpeed + braking);
}

void PhysicsWheelShape::Update(float dt)
{
    m_Contact = PhysicsWheelContact();
    if (!(dt > 0.0f) || m_Actor.ReadBodyFlag(kPhysicsBodyKinematic))
        return;
    const PhysicsPose actorPose = m_Actor.GetGlobalPose();
    const Quaternionf wheelRotation = actorPose.rotation * m_Desc.localPose.rotation;
    const Vector3f centre =
        actorPose.position + RotateVectorByQuaternion(actorPose.rotation, m_Desc.localPose.position);
    const Vector3f up = RotateVectorByQuaternion(wheelRotation, Vector3f(0.0f, 1.0f, 0.0f));
    const float halfSteer = m_Desc.steerAngle * 0.5f;
    const Quaternionf steer(0.0f, std::sin(halfSteer), 0.0f, std::cos(halfSteer));
    const Vector3f forward = RotateVectorByQuaternion(wheelRotation * steer, Vector3f(0.0f, 0.0f, 1.0f));
    const float wheelInertia = m_Desc.radius * m_Desc.radius / m_Desc.inverseWheelMass;

    // The motor drives the wheel alone; the ground's answer comes below, then the brake, which
    // stops the wheel but never turns it back.
    m_AxleSpeed += m_Desc.motorTorque / wheelInertia * dt;

    const float reach = m_Desc.suspensionTravel + m_Desc.radius;
    GroundReport report(m_Actor);
    m_Actor.GetScene().RaycastAllShapes(PhysicsRay(centre, -up), report, kPhysicsAllShapes, kPhysicsAllGroups, reach);
    if (report.found.shape == nullptr)
    {
        ApplyBrake(wheelInertia, dt);
        return;
    }
    const PhysicsRaycastHit& ground = report.found;

    // The suspension: compressed by how far the ground is inside the reach.
    const float compression = std::min(m_Desc.suspensionTravel, reach - ground.distance);
    const Vector3f pointVelocity = m_Actor.GetPointVelocity(ground.worldImpact);
    const float compressionRate = -Dot(pointVelocity, up);
    const float springForce = m_Desc.suspension.spring *
                              (compression - m_Desc.suspension.targetValue * m_Desc.suspensionTravel);
    const float load = std::max(0.0f, springForce + m_Desc.suspension.damper * compressionRate);

    const Vector3f normal = ground.worldNormal;
    Vector3f longitudal = forward - normal * Dot(forward, normal);
    const float longitudalLength = Magnitude(longitudal);
    if (!(longitudalLength > 1e-6f))
        return;
    longitudal /= longitudalLength;
    const Vector3f lateral = Cross(normal, longitudal);

    // The tyre's pull is worked out at the height of the centre of mass, straight above the
    // contact: there the slip and the impulse that ends it see the body's travel and yaw but not
    // its roll and pitch, so wheels each ending their own slip do not rock the body into a crawl
    // or a drift. The pull itself acts at the contact (below).
    const Vector3f centreOfMass = m_Actor.GetCMassGlobalPosition();
    const Vector3f pullPoint = ground.worldImpact + normal * Dot(centreOfMass - ground.worldImpact, normal);
    // Slip velocities: the wheel's rim against the ground along the rolling direction, and the
    // sideways slide.
    const Vector3f pullVelocity = m_Actor.GetPointVelocity(pullPoint);
    const float groundSpeed = Dot(pullVelocity, longitudal);
    const float longitudalSlip = m_AxleSpeed * m_Desc.radius - groundSpeed;
    const float lateralSlip = Dot(pullVelocity, lateral);

    // The rolling direction ends its slip against the body and the wheel together, the sideways
    // one against the body alone.
    const float wheelMass = 1.0f / m_Desc.inverseWheelMass;
    const float longitudalMass = EffectiveMass(pullPoint, longitudal);
    const float lateralMass = EffectiveMass(pullPoint, lateral);
    float longitudalImpulse = 0.0f;
    float lateralImpulse = 0.0f;
    if (load > 0.0f && longitudalMass > 0.0f && lateralMass > 0.0f)
    {
        longitudalImpulse = TyreImpulse(m_Desc.longitudalTireForceFunction, longitudalSlip,
                                        longitudalSlip / (1.0f / longitudalMass + 1.0f / wheelMass), dt);
        lateralImpulse = TyreImpulse(m_Desc.lateralTireForceFunction, lateralSlip, -lateralSlip * lateralMass, dt);
    }
    // The load pushes along the ground's normal, so a leaning body is not pushed sideways by it.
    const Vector3f loadImpulse = normal * (load * dt);
    const Vector3f pullImpulse = longitudal * longitudalImpulse + lateral * lateralImpulse;
    if (!IsFiniteVector(loadImpulse) || !IsFiniteVector(pullImpulse))
        return;
    m_Actor.AddForceAtPosition(loadImpulse, ground.worldImpact, kPhysicsImpulse);
    // At the contact: the pull's lever below the centre of mass pitches a braking car forward and
    // rolls a cornering one outwards.
    m_Actor.AddForceAtPosition(pullImpulse, ground.worldImpact, kPhysicsImpulse);
    m_AxleSpeed -= longitudalImpulse / wheelMass / m_Desc.radius;
    ApplyBrake(wheelInertia, dt);

    m_Contact.otherShape = ground.shape;
    m_Contact.contactPoint = ground.worldImpact;
    m_Contact.contactNormal = normal;
    m_Contact.longitudalDirection = longitudal;
    m_Contact.lateralDirection = lateral;
    m_Contact.contactForce = load;
    m_Contact.longitudalSlip = longitudalSlip;
    m_Contact.lateralSlip = lateralSlip;
}
