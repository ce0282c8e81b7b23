// The WheelCollider members. The wheel keeps its fields and passes each change to its live wheel
// shape (waking the body); torques, steering, speed and the ground contact exist only on the live
// wheel and read 0 (or no contact) without one. Values that are not finite would reach the tire
// model's slip computation and spread to the body, so they are refused with an error naming the
// member; radii and suspension travels may not be negative. A mass below 0.00001 is stored as
// 0.00001 by the wheel itself (the shape takes its inverse).

#include <cstring>

#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/Export/PhysicsRecordLayouts.h"
#include "Runtime/Export/WheelBindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"

namespace
{
WheelCollider& UnwrapWheel(MonoObject* self)
{
    return *static_cast<WheelCollider*>(UnwrapSelf(self));
}

bool AcceptCurve(const char* member, const WheelFrictionCurve& curve)
{
    for (float value : {curve.extremumSlip, curve.extremumValue, curve.asymptoteSlip, curve.asymptoteValue,
                        curve.stiffnessFactor})
    {
        if (!AcceptPhysicsValue(member, value))
            return false;
    }
    return true;
}
} // namespace

void WheelCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptPhysicsVector("WheelCollider.center", *value))
        wheel.SetCenter(*value);
}

void WheelCollider_set_radius(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptNonNegativePhysicsValue("WheelCollider.radius", value))
        wheel.SetRadius(value);
}

void WheelCollider_set_suspensionDistance(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptNonNegativePhysicsValue("WheelCollider.suspensionDistance", value))
        wheel.SetSuspensionDistance(value);
}

void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, JointSpring* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kJointSpringRecord))
        *value = wheel.GetSuspensionSpring();
}

void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, JointSpring* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kJointSpringRecord) && AcceptSpring("WheelCollider.suspensionSpring", *value))
        wheel.SetSuspensionSpring(*value);
}

void WheelCollider_set_mass(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    // A negative mass is no error here: like 0 it is the smallest mass.
    if (AcceptPhysicsValue("WheelCollider.mass", value))
        wheel.SetMass(value);
}

void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kWheelFrictionCurveRecord))
        *value = wheel.GetForwardFriction();
}

void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kWheelFrictionCurveRecord) && AcceptCurve("WheelCollider.forwardFriction", *value))
        wheel.SetForwardFriction(*value);
}

void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kWheelFrictionCurveRecord))
        *value = wheel.GetSidewaysFriction();
}

void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (PhysicsRecordLayoutMatches(kWheelFrictionCurveRecord) &&
        AcceptCurve("WheelCollider.sidewaysFriction", *value))
        wheel.SetSidewaysFriction(*value);
}

void WheelCollider_set_motorTorque(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptPhysicsValue("WheelCollider.motorTorque", value))
        wheel.SetMotorTorque(value);
}

void WheelCollider_set_brakeTorque(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptPhysicsValue("WheelCollider.brakeTorque", value))
        wheel.SetBrakeTorque(value);
}

void WheelCollider_set_steerAngle(MonoObject* self, float value)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (AcceptPhysicsValue("WheelCollider.steerAngle", value))
        wheel.SetSteerAngle(value);
}

ScriptingBool WheelCollider_GetGroundHit(MonoObject* self, ScriptWheelHit* hit)
{
    WheelCollider& wheel = UnwrapWheel(self);
    if (!PhysicsRecordLayoutMatches(kWheelHitRecord))
        return ToScriptingBool(false);
    WheelGroundHit ground;
    if (!wheel.GetGroundHit(ground))
        return ToScriptingBool(false);
    hit->point = ground.point;
    hit->normal = ground.normal;
    hit->forwardDir = ground.forwardDir;
    hit->sidewaysDir = ground.sidewaysDir;
    hit->force = ground.force;
    hit->forwardSlip = ground.forwardSlip;
    hit->sidewaysSlip = ground.sidewaysSlip;
    // The record may sit in a managed object on the heap: the reference goes through the
    // collector's write barrier.
    mono_gc_wbarrier_generic_store(&hit->collider, ColliderReferenceForScript(ground.collider));
    return ToScriptingBool(true);
}
