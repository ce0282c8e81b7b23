// The Rigidbody members. The body itself keeps its stored fields and its physics actor in step;
// these bodies refuse what a script hands over that the physics layer must not see (vectors and
// amounts that are not finite, negative masses, drags and densities, unknown force modes) and
// make every member that needs a simulated actor safe without one: a body whose game object is
// inactive has its actor parked in a scene that never steps, and one whose actor could not be made
// has none. Such a body answers neutral values where it has nothing to tell and takes no force,
// wake-up or sleep (a force parked on an unsimulated actor would otherwise fire the moment the
// body is activated again).

#include <cmath>
#include <vector>

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"

namespace
{
// The cast is static and checks no class, so self has to wrap a Rigidbody; a binding for another
// component must not borrow this helper.
Rigidbody& UnwrapRigidbody(MonoObject* self)
{
    return *static_cast<Rigidbody*>(UnwrapSelf(self));
}

// The body when its actor is simulated (exists and steps in the main scene), else null.
Rigidbody* SimulatedBody(MonoObject* self)
{
    // Unwrapping comes before the actor test, so a dead receiver is still reported when the call
    // would otherwise do nothing.
    Rigidbody& body = UnwrapRigidbody(self);
    // Both tests are needed: a body may have no actor at all, or have one that sits parked outside
    // the main scene. Callers must treat null as "do nothing" or as a neutral answer, not as an
    // error.
    return body.GetActor() != nullptr && body.IsInMainScene() ? &body : nullptr;
}

// The body when the force may reach it: simulated, and the vector and mode acceptable.
Rigidbody* PushableBody(MonoObject* self, const char* member, const Vector3f& vector, int32_t mode)
{
    // The simulation test runs first and ends the chain. For an inactive body the vector and the
    // mode are not looked at, so a bad force on it is dropped the same way as a good one.
    Rigidbody* body = SimulatedBody(self);
    if (body == nullptr || !AcceptPhysicsVector(member, vector) || !AcceptForceMode(member, mode))
        return nullptr;
    // A body returned from here has passed all three tests, so the force members can call it
    // straight away. Values beyond the one vector and the mode are still the caller's to check.
    return body;
}
} // namespace

// Velocity does not go through SimulatedBody as the forces do. The body keeps its own stored
// fields, so the value is handed over even while no actor is stepping. A refused vector leaves the
// old velocity in place.
void Rigidbody_INTERNAL_set_velocity(MonoObject* self, Vector3f* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.velocity", *value))
        body.SetVelocity(*value);
}

void Rigidbody_INTERNAL_set_angularVelocity(MonoObject* self, Vector3f* value)
{
    // Unwrapped before the value is checked, so with a dead receiver and a bad vector together it
    // is the receiver that gets reported. The other setters below keep this order.
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.angularVelocity", *value))
        body.SetAngularVelocity(*value);
}

// Drag, angular drag, mass and density share one pattern: a refused number, such as -1, returns
// without touching the body, so the previous setting stays in force.
void Rigidbody_set_drag(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.drag", value))
        body.SetDrag(value);
}

void Rigidbody_set_angularDrag(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.angularDrag", value))
        body.SetAngularDrag(value);
}

void Rigidbody_set_mass(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.mass", value))
        body.SetMass(value);
}

// Density is handed over like a stored property, without asking for a simulated actor, so a script
// can set it on an inactive body.
void Rigidbody_INTERNAL_CALL_SetDensity(MonoObject* self, float density)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.SetDensity", density))
        body.SetDensity(density);
}

// Force and mode reach the body only when PushableBody lets both through. On an unsimulated body
// the call has no effect and nothing is kept for later.
void Rigidbody_INTERNAL_CALL_AddForce(MonoObject* self, Vector3f* force, int32_t mode)
{
    if (Rigidbody* body = PushableBody(self, "Rigidbody.AddForce", *force, mode))
        body->AddForce(*force, mode);
}

void Rigidbody_INTERNAL_CALL_AddRelativeForce(MonoObject* self, Vector3f* force, int32_t mode)
{
    if (Rigidbody* body = PushableBody(self, "Rigidbody.AddRelativeForce", *force, mode))
        body->AddRelativeForce(*force, mode);
}

// The torque takes the place of the force in PushableBody, so it meets the same finite-vector and
// mode checks.
void Rigidbody_INTERNAL_CALL_AddTorque(MonoObject* self, Vector3f* torque, int32_t mode)
{
    if (Rigidbody* body = PushableBody(self, "Rigidbody.AddTorque", *torque, mode))
        body->AddTorque(*torque, mode);
}

void Rigidbody_INTERNAL_CALL_AddRelativeTorque(MonoObject* self, Vector3f* torque, int32_t mode)
{
    if (Rigidbody* body = PushableBody(self, "Rigidbody.AddRelativeTorque", *torque, mode))
        body->AddRelativeTorque(*torque, mode);
}

void Rigidbody_INTERNAL_CALL_AddForceAtPosition(MonoObject* self, Vector3f* force, Vector3f* position, int32_t mode)
{
    // PushableBody checks only one vector, here the force. The position needs its own check below,
    // which runs only once the body, the force and the mode have passed.
    Rigidbody* body = PushableBody(self, "Rigidbody.AddForceAtPosition", *force, mode);
    if (body != nullptr && AcceptPhysicsVector("Rigidbody.AddForceAtPosition", *position))
        body->AddForceAtPosition(*force, *position, mode);
}

void Rigidbody_INTERNAL_CALL_AddExplosionForce(MonoObject* self, float explosionForce, Vector3f* explosionPosition,
                                               float explosionRadius, float upwardsModifier, int32_t mode)
{
    const char* member = "Rigidbody.AddExplosionForce";
    // The force is a plain number here, so the vector given to PushableBody is the explosion's
    // position. The remaining three numbers are checked one by one afterwards.
    Rigidbody* body = PushableBody(self, member, *explosionPosition, mode);
    // Only the radius goes through the non-negative check. A force of -50 or a negative upwards
    // modifier is not refused for its sign, while a radius of -1 stops the whole call.
    if (body != nullptr && AcceptPhysicsValue(member, explosionForce) &&
        AcceptNonNegativePhysicsValue(member, explosionRadius) && AcceptPhysicsValue(member, upwardsModifier))
        body->AddExplosionForce(explosionForce, *explosionPosition, explosionRadius, upwardsModifier, mode);
}

Vector3f Rigidbody_INTERNAL_CALL_ClosestPointOnBounds(MonoObject* self, Vector3f* position)
{
    Rigidbody& body = UnwrapRigidbody(self);
    // A refused position answers the zero vector instead of passing the bad numbers on to the
    // bounds calculation.
    if (!AcceptPhysicsVector("Rigidbody.ClosestPointOnBounds", *position))
        return Vector3f(0.0f, 0.0f, 0.0f);
    return body.ClosestPointOnBounds(*position);
}

Vector3f Rigidbody_INTERNAL_CALL_GetRelativePointVelocity(MonoObject* self, Vector3f* relativePoint)
{
    // There is no SimulatedBody test in the two point-velocity members, so the body is asked even
    // when it has no actor and must be able to answer then.
    Rigidbody& body = UnwrapRigidbody(self);
    if (!AcceptPhysicsVector("Rigidbody.GetRelativePointVelocity", *relativePoint))
        return Vector3f(0.0f, 0.0f, 0.0f);
    return body.GetRelativePointVelocity(*relativePoint);
}

Vector3f Rigidbody_INTERNAL_CALL_GetPointVelocity(MonoObject* self, Vector3f* worldPoint)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (!AcceptPhysicsVector("Rigidbody.GetPointVelocity", *worldPoint))
        return Vector3f(0.0f, 0.0f, 0.0f);
    return body.GetPointVelocity(*worldPoint);
}

void Rigidbody_INTERNAL_set_centerOfMass(MonoObject* self, Vector3f* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.centerOfMass", *value))
        body.SetCenterOfMass(*value);
}

// Rotations have their own check, since a quaternion has four components and the vector check
// takes three. The rotation and MoveRotation members below use it too.
void Rigidbody_INTERNAL_set_inertiaTensorRotation(MonoObject* self, Quaternionf* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsRotation("Rigidbody.inertiaTensorRotation", *value))
        body.SetInertiaTensorRotation(*value);
}

void Rigidbody_INTERNAL_set_inertiaTensor(MonoObject* self, Vector3f* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.inertiaTensor", *value))
        body.SetInertiaTensor(*value);
}

void Rigidbody_INTERNAL_set_position(MonoObject* self, Vector3f* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.position", *value))
        body.SetPosition(*value);
}

void Rigidbody_INTERNAL_set_rotation(MonoObject* self, Quaternionf* value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsRotation("Rigidbody.rotation", *value))
        body.SetRotation(*value);
}

// Applies the same check as the position setter; the two differ only in which method of the body
// receives the vector.
void Rigidbody_INTERNAL_CALL_MovePosition(MonoObject* self, Vector3f* position)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsVector("Rigidbody.MovePosition", *position))
        body.MovePosition(*position);
}

void Rigidbody_INTERNAL_CALL_MoveRotation(MonoObject* self, Quaternionf* rot)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptPhysicsRotation("Rigidbody.MoveRotation", *rot))
        body.MoveRotation(*rot);
}

void Rigidbody_set_interpolation(MonoObject* self, int32_t value)
{
    // Only the low eight bits are kept and no range check follows: 257 becomes 1, 256 becomes 0
    // and -1 becomes 255.
    UnwrapRigidbody(self).SetInterpolation(value & 0xFF);
}

void Rigidbody_INTERNAL_CALL_Sleep(MonoObject* self)
{
    if (Rigidbody* body = SimulatedBody(self))
        body->Sleep();
}

ScriptingBool Rigidbody_INTERNAL_CALL_IsSleeping(MonoObject* self)
{
    Rigidbody* body = SimulatedBody(self);
    // A body without a simulated actor answers false, so a script sees an inactive body as not
    // sleeping.
    return ToScriptingBool(body != nullptr && body->IsSleeping());
}

void Rigidbody_INTERNAL_CALL_WakeUp(MonoObject* self)
{
    if (Rigidbody* body = SimulatedBody(self))
        body->WakeUp();
}

void Rigidbody_set_sleepVelocity(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.sleepVelocity", value))
        body.SetSleepVelocity(value);
}

void Rigidbody_set_sleepAngularVelocity(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.sleepAngularVelocity", value))
        body.SetSleepAngularVelocity(value);
}

void Rigidbody_set_maxAngularVelocity(MonoObject* self, float value)
{
    Rigidbody& body = UnwrapRigidbody(self);
    if (AcceptNonNegativePhysicsValue("Rigidbody.maxAngularVelocity", value))
        body.SetMaxAngularVelocity(value);
}

ScriptingBool Rigidbody_INTERNAL_CALL_SweepTest(MonoObject* self, Vector3f* direction, ScriptRaycastHit* hitInfo,
                                                float distance)
{
    // Cleared before the first return, so on each path that answers false the script's hit holds
    // no collider from an earlier call.
    ClearHitCollider(*hitInfo);
    // The direction is looked at before the receiver: a short one answers no hit even for a
    // destroyed body.
    Vector3f unit = *direction;
    // Works on the copy made above, so the script's own direction vector keeps its length. On
    // success the copy is what the sweep uses.
    if (!NormalizeQueryDirection(unit))
        return ToScriptingBool(false);
    Rigidbody& body = UnwrapRigidbody(self);
    // Only NaN is turned away; an infinite distance is not NaN and goes on to the sweep. The
    // layout test has to come before WriteHitForScript, which fills the script's struct.
    if (std::isnan(distance) || !ManagedRaycastHitLayoutMatches())
        return ToScriptingBool(false);
    RaycastHit hit;
    if (!body.SweepTest(unit, distance, hit))
        return ToScriptingBool(false);
    // Reached only after a real hit, so the script's struct receives data just when the answer is
    // true.
    WriteHitForScript(hit, *hitInfo);
    return ToScriptingBool(true);
}

MonoArray* Rigidbody_INTERNAL_CALL_SweepTestAll(MonoObject* self, Vector3f* direction, float distance)
{
    // Follows the order of SweepTest: direction first, receiver second, distance third. A short
    // direction therefore gives an empty array even for a destroyed body.
    Vector3f unit = *direction;
    if (!NormalizeQueryDirection(unit))
        return CreateEmptyManagedHitArray();
    Rigidbody& body = UnwrapRigidbody(self);
    // Each refusal returns an empty array and not null, so a script can loop over the result
    // without testing it.
    if (std::isnan(distance))
        return CreateEmptyManagedHitArray();
    return CreateManagedHitArray(body.SweepTestAll(unit, distance));
}
