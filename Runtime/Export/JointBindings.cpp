// The joint members: Joint, HingeJoint, SpringJoint, CharacterJoint and ConfigurableJoint. The
// joints keep their settings and push each change into their live joint of the physics layer;
// these bodies only refuse what must never reach it. A value that is not a number (or an infinite
// one where only a finite one means something) would poison the solver's constraint rows, so it is
// refused with an error naming the member and the setting stays. Break limits and force limits
// take plus infinity (no limit); the joint hands it to the layer as the largest float. Reversed
// limits, negative forces and unnormalized axes are stored as they are: the joints order limit
// pairs only in the copy the layer gets.
//
// Records cross whole in the engine's layout; PhysicsRecordLayouts refuses a managed struct that
// is laid out otherwise.

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/Export/PhysicsRecordLayouts.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Every value finite.
bool AcceptValues(const char* member, std::initializer_list<float> values)
{
    // Tests run in list order and stop at the first refused value, so the order of the fields in a
    // caller's list decides which one is refused when several are bad.
    for (float value : values)
    {
        if (!AcceptPhysicsValue(member, value))
            return false;
    }
    return true;
}

// A limit or a force bound: any number up to plus infinity (no limit).
bool AcceptBound(const char* member, float value)
{
    // The NaN test has to be separate: NaN compares unequal to everything, so the comparison with
    // minus infinity alone would let it through. Finite values of either sign pass, so -5 is
    // accepted just as 5 is.
    if (!std::isnan(value) && value != -std::numeric_limits<float>::infinity())
        return true;
    // Only NaN and minus infinity get this far, so the two fixed words cover both cases and no
    // number needs formatting.
    ErrorString(FormatString("%s: %s is not a valid value", member, std::isnan(value) ? "NaN" : "-Infinity"));
    return false;
}

// The velocity must be finite, while the force may be plus infinity for a motor without a force
// limit. A refused velocity ends the test before the force is looked at. The free-spin switch is
// not tested here because the motor setter has already reduced it to 0 or 1.
bool AcceptMotor(const char* member, const JointMotor& motor)
{
    return AcceptPhysicsValue(member, motor.targetVelocity) && AcceptBound(member, motor.force);
}

// Each field is tested by itself and the pair is not compared, so min 90 with max -90 passes.
// Unlike a force bound, an angle limit cannot be plus infinity here.
bool AcceptLimits(const char* member, const JointLimits& limits)
{
    return AcceptValues(member, {limits.min, limits.minBounce, limits.minHardness, limits.max, limits.maxBounce,
                                 limits.maxHardness});
}

// The four numbers share the finite-only test, so an infinite limit is refused rather than read as
// unlimited.
bool AcceptSoftLimit(const char* member, const SoftJointLimit& limit)
{
    return AcceptValues(member, {limit.limit, limit.bounciness, limit.spring, limit.damper});
}

// Spring and damper must be finite, and only the maximum force may be plus infinity. A drive with
// spring 100, damper 1 and infinite force passes; the same drive with an infinite spring is
// refused before its force is tested.
bool AcceptDrive(const char* member, const JointDrive& drive)
{
    return AcceptValues(member, {drive.positionSpring, drive.positionDamper}) &&
           AcceptBound(member, drive.maximumForce);
}

// A managed enum can carry any integer, so the value is tested before it reaches the joint. The
// range form relies on the motions being consecutive, with kLocked lowest and kFree highest: -1
// and 3 are refused.
bool AcceptMotion(const char* member, int32_t motion)
{
    if (motion >= ConfigurableJoint::kLocked && motion <= ConfigurableJoint::kFree)
        return true;
    // The numbers and words in this text are literals; a change to the motion constants must be
    // repeated here.
    ErrorString(FormatString("%s: %d is not a joint motion (0 locked, 1 limited, 2 free)", member, motion));
    return false;
}

// Record getters and setters share one shape: unwrap, check the managed layout, copy.
template<class Record, class Component>
void GetRecord(MonoObject* self, Record* out, PhysicsRecord kind, const Record& (Component::*get)() const)
{
    // The object is unwrapped before the layout is looked at, so a call on a bad object takes the
    // same path whether or not the record can be copied.
    Component& component = Unwrap<Component>(self);
    // On a layout mismatch nothing is written and the caller's struct keeps what it held. Copying
    // anyway would put fields at the wrong offsets, or write past the end of a smaller managed
    // struct.
    if (PhysicsRecordLayoutMatches(kind))
        *out = (component.*get)();
}

// The caller supplies the three parts that differ between records: the kind for the layout check,
// the setter and the test for the values. The member name is used only for error text. Any test
// with the signature bool(const char*, const Record&) fits.
template<class Record, class Component>
void SetRecord(MonoObject* self, const Record* value, PhysicsRecord kind, void (Component::*set)(const Record&),
               bool (*accept)(const char*, const Record&), const char* member)
{
    Component& component = Unwrap<Component>(self);
    // The layout check must come first, because accept reads the fields at the engine's offsets
    // and would judge the wrong bytes in a struct laid out otherwise. The setter runs only when
    // both pass, so the joint takes the whole record or none of it.
    if (PhysicsRecordLayoutMatches(kind) && accept(member, *value))
        (component.*set)(*value);
}

// A vector carries no record kind, so there is no layout check on this path. Component names the
// class to unwrap as well as the class whose setter is called.
template<class Component>
void SetVector(MonoObject* self, const Vector3f* value, void (Component::*set)(const Vector3f&), const char* member)
{
    Component& component = Unwrap<Component>(self);
    if (AcceptPhysicsVector(member, *value))
        (component.*set)(*value);
}

// For settings where infinity has no meaning. Settings that accept plus infinity as "no limit"
// must use AcceptBound instead.
template<class Component>
void SetFloat(MonoObject* self, float value, void (Component::*set)(float), const char* member)
{
    Component& component = Unwrap<Component>(self);
    if (AcceptPhysicsValue(member, value))
        (component.*set)(value);
}
} // namespace

// ---- Joint ----

MonoObject* Joint_get_connectedBody(MonoObject* self)
{
    // The joint hands out a reference to the body, not a pointer, so it is resolved on every read
    // before the wrapper is fetched.
    return GetManagedWrapper(Unwrap<Joint>(self).GetConnectedBody().ResolveChecked());
}

void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
    // The joint receives the body's instance ID instead of a pointer, which is why the getter has
    // to resolve it. No value test applies here.
    Unwrap<Joint>(self).SetConnectedBody(InstanceIDOfWrapper(value));
}

void Joint_INTERNAL_set_axis(MonoObject* self, Vector3f* value)
{
    SetVector<Joint>(self, value, &Joint::SetAxis, "Joint.axis");
}

void Joint_INTERNAL_set_anchor(MonoObject* self, Vector3f* value)
{
    SetVector<Joint>(self, value, &Joint::SetAnchor, "Joint.anchor");
}

void Joint_set_breakForce(MonoObject* self, float value)
{
    // Written out instead of using SetFloat, which would refuse plus infinity, the value for a
    // joint that does not break.
    Joint& joint = Unwrap<Joint>(self);
    if (AcceptBound("Joint.breakForce", value))
        joint.SetBreakForce(value);
}

void Joint_set_breakTorque(MonoObject* self, float value)
{
    Joint& joint = Unwrap<Joint>(self);
    if (AcceptBound("Joint.breakTorque", value))
        joint.SetBreakTorque(value);
}

// ---- HingeJoint ----

void HingeJoint_INTERNAL_get_motor(MonoObject* self, JointMotor* value)
{
    // The record type and its kind are separate arguments that the compiler does not tie together.
    // A wrong kind here would compile and check the layout of another struct.
    GetRecord<JointMotor, HingeJoint>(self, value, kJointMotorRecord, &HingeJoint::GetMotor);
}

void HingeJoint_INTERNAL_set_motor(MonoObject* self, JointMotor* value)
{
    // Scripts hold the free-spin switch as a whole word; any nonzero word is on.
    JointMotor motor = *value;
    // The change is made on a local copy, so the script's own struct keeps its word: 256 becomes 1
    // here and 0 stays 0.
    motor.freeSpin = motor.freeSpin != 0 ? 1 : 0;
    SetRecord<JointMotor, HingeJoint>(self, &motor, kJointMotorRecord, &HingeJoint::SetMotor, &AcceptMotor,
                                      "HingeJoint.motor");
}

void HingeJoint_INTERNAL_get_limits(MonoObject* self, JointLimits* value)
{
    GetRecord<JointLimits, HingeJoint>(self, value, kJointLimitsRecord, &HingeJoint::GetLimits);
}

void HingeJoint_INTERNAL_set_limits(MonoObject* self, JointLimits* value)
{
    // The limits are replaced as one record. With min -45 and max NaN the call is refused, and the
    // joint keeps its old min too.
    SetRecord<JointLimits, HingeJoint>(self, value, kJointLimitsRecord, &HingeJoint::SetLimits, &AcceptLimits,
                                       "HingeJoint.limits");
}

void HingeJoint_INTERNAL_get_spring(MonoObject* self, JointSpring* value)
{
    GetRecord<JointSpring, HingeJoint>(self, value, kJointSpringRecord, &HingeJoint::GetSpring);
}

void HingeJoint_INTERNAL_set_spring(MonoObject* self, JointSpring* value)
{
    SetRecord<JointSpring, HingeJoint>(self, value, kJointSpringRecord, &HingeJoint::SetSpring, &AcceptSpring,
                                       "HingeJoint.spring");
}

// ---- SpringJoint ----

void SpringJoint_set_spring(MonoObject* self, float value)
{
    SetFloat<SpringJoint>(self, value, &SpringJoint::SetSpring, "SpringJoint.spring");
}

void SpringJoint_set_damper(MonoObject* self, float value)
{
    SetFloat<SpringJoint>(self, value, &SpringJoint::SetDamper, "SpringJoint.damper");
}

void SpringJoint_set_minDistance(MonoObject* self, float value)
{
    // The two distances arrive in separate calls and are not compared here. A script going from
    // 0..1 to 5..10 that sets the minimum first passes through 5..1 on the way.
    SetFloat<SpringJoint>(self, value, &SpringJoint::SetMinDistance, "SpringJoint.minDistance");
}

void SpringJoint_set_maxDistance(MonoObject* self, float value)
{
    // Plus infinity is refused here, so a script cannot use it to ask for an unlimited distance.
    SetFloat<SpringJoint>(self, value, &SpringJoint::SetMaxDistance, "SpringJoint.maxDistance");
}

// ---- CharacterJoint ----

void CharacterJoint_INTERNAL_set_swingAxis(MonoObject* self, Vector3f* value)
{
    SetVector<CharacterJoint>(self, value, &CharacterJoint::SetSwingAxis, "CharacterJoint.swingAxis");
}

// One use defines a getter and setter pair. Name is pasted into both function names and turned
// into the error text: lowTwistLimit gives CharacterJoint_INTERNAL_get_lowTwistLimit, its set twin
// and "CharacterJoint.lowTwistLimit". It must therefore match the spelling of the declared
// binding.
#define CHARACTER_JOINT_LIMIT(Name, Getter, Setter)                                                                   \
    void CharacterJoint_INTERNAL_get_##Name(MonoObject* self, SoftJointLimit* value)                                 \
    {                                                                                                                 \
        GetRecord<SoftJointLimit, CharacterJoint>(self, value, kSoftJointLimitRecord, &CharacterJoint::Getter);      \
    }                                                                                                                 \
    void CharacterJoint_INTERNAL_set_##Name(MonoObject* self, SoftJointLimit* value)                                 \
    {                                                                                                                 \
        SetRecord<SoftJointLimit, CharacterJoint>(self, value, kSoftJointLimitRecord, &CharacterJoint::Setter,       \
                                                  &AcceptSoftLimit, "CharacterJoint." #Name);                         \
    }

CHARACTER_JOINT_LIMIT(lowTwistLimit, GetLowTwistLimit, SetLowTwistLimit)
CHARACTER_JOINT_LIMIT(highTwistLimit, GetHighTwistLimit, SetHighTwistLimit)
CHARACTER_JOINT_LIMIT(swing1Limit, GetSwing1Limit, SetSwing1Limit)
CHARACTER_JOINT_LIMIT(swing2Limit, GetSwing2Limit, SetSwing2Limit)

#undef CHARACTER_JOINT_LIMIT

void CharacterJoint_INTERNAL_set_targetRotation(MonoObject* self, Quaternionf* value)
{
    // AcceptValues looks only at the four components, not at the length.
    // ConfigurableJoint.targetRotation uses AcceptPhysicsRotation instead, so the two members
    // differ on (0, 0, 0, 0).
    CharacterJoint& joint = Unwrap<CharacterJoint>(self);
    // A zero quaternion is allowed: the joint takes it as the identity.
    if (AcceptValues("CharacterJoint.targetRotation", {value->x, value->y, value->z, value->w}))
        joint.SetTargetRotation(*value);
}

void CharacterJoint_INTERNAL_set_targetAngularVelocity(MonoObject* self, Vector3f* value)
{
    SetVector<CharacterJoint>(self, value, &CharacterJoint::SetTargetAngularVelocity,
                              "CharacterJoint.targetAngularVelocity");
}

void CharacterJoint_INTERNAL_get_rotationDrive(MonoObject* self, JointDrive* value)
{
    GetRecord<JointDrive, CharacterJoint>(self, value, kJointDriveRecord, &CharacterJoint::GetRotationDrive);
}

void CharacterJoint_INTERNAL_set_rotationDrive(MonoObject* self, JointDrive* value)
{
    // AcceptDrive lets the maximum force be plus infinity, so a drive without a force limit can be
    // stored.
    SetRecord<JointDrive, CharacterJoint>(self, value, kJointDriveRecord, &CharacterJoint::SetRotationDrive,
                                          &AcceptDrive, "CharacterJoint.rotationDrive");
}

// ---- ConfigurableJoint ----

void ConfigurableJoint_INTERNAL_set_secondaryAxis(MonoObject* self, Vector3f* value)
{
    SetVector<ConfigurableJoint>(self, value, &ConfigurableJoint::SetSecondaryAxis, "ConfigurableJoint.secondaryAxis");
}

// The motion setters differ only in name and axis number. SetMotion takes the axis as well as the
// value, so the one-value helpers above do not fit.
#define CONFIGURABLE_JOINT_MOTION(Name, Index)                                                                        \
    void ConfigurableJoint_set_##Name(MonoObject* self, int32_t value)                                               \
    {                                                                                                                 \
        ConfigurableJoint& joint = Unwrap<ConfigurableJoint>(self);                                                  \
        if (AcceptMotion("ConfigurableJoint." #Name, value))                                                         \
            joint.SetMotion(Index, value);                                                                            \
    }

// Linear axes are 0 to 2 and angular axes 3 to 5, each in x, y, z order. The numbers must agree
// with what SetMotion expects: a swapped index would still compile, and would change the motion of
// another axis.
CONFIGURABLE_JOINT_MOTION(xMotion, 0)
CONFIGURABLE_JOINT_MOTION(yMotion, 1)
CONFIGURABLE_JOINT_MOTION(zMotion, 2)
CONFIGURABLE_JOINT_MOTION(angularXMotion, 3)
CONFIGURABLE_JOINT_MOTION(angularYMotion, 4)
CONFIGURABLE_JOINT_MOTION(angularZMotion, 5)

#undef CONFIGURABLE_JOINT_MOTION

#define CONFIGURABLE_JOINT_RECORD(Name, Record, Kind, Getter, Setter, Accept)                                         \
    void ConfigurableJoint_INTERNAL_get_##Name(MonoObject* self, Record* value)                                      \
    {                                                                                                                 \
        GetRecord<Record, ConfigurableJoint>(self, value, Kind, &ConfigurableJoint::Getter);                         \
    }                                                                                                                 \
    void ConfigurableJoint_INTERNAL_set_##Name(MonoObject* self, Record* value)                                      \
    {                                                                                                                 \
        SetRecord<Record, ConfigurableJoint>(self, value, Kind, &ConfigurableJoint::Setter, &Accept,                 \
                                             "ConfigurableJoint." #Name);                                             \
    }

CONFIGURABLE_JOINT_RECORD(linearLimit, SoftJointLimit, kSoftJointLimitRecord, GetLinearLimit, SetLinearLimit,
                          AcceptSoftLimit)
CONFIGURABLE_JOINT_RECORD(lowAngularXLimit, SoftJointLimit, kSoftJointLimitRecord, GetLowAngularXLimit,
                          SetLowAngularXLimit, AcceptSoftLimit)
CONFIGURABLE_JOINT_RECORD(highAngularXLimit, SoftJointLimit, kSoftJointLimitRecord, GetHighAngularXLimit,
                          SetHighAngularXLimit, AcceptSoftLimit)
CONFIGURABLE_JOINT_RECORD(angularYLimit, SoftJointLimit, kSoftJointLimitRecord, GetAngularYLimit, SetAngularYLimit,
                          AcceptSoftLimit)
CONFIGURABLE_JOINT_RECORD(angularZLimit, SoftJointLimit, kSoftJointLimitRecord, GetAngularZLimit, SetAngularZLimit,
                          AcceptSoftLimit)
CONFIGURABLE_JOINT_RECORD(xDrive, JointDrive, kJointDriveRecord, GetXDrive, SetXDrive, AcceptDrive)
CONFIGURABLE_JOINT_RECORD(yDrive, JointDrive, kJointDriveRecord, GetYDrive, SetYDrive, AcceptDrive)
CONFIGURABLE_JOINT_RECORD(zDrive, JointDrive, kJointDriveRecord, GetZDrive, SetZDrive, AcceptDrive)
CONFIGURABLE_JOINT_RECORD(angularXDrive, JointDrive, kJointDriveRecord, GetAngularXDrive, SetAngularXDrive,
                          AcceptDrive)
CONFIGURABLE_JOINT_RECORD(angularYZDrive, JointDrive, kJointDriveRecord, GetAngularYZDrive, SetAngularYZDrive,
                          AcceptDrive)
CONFIGURABLE_JOINT_RECORD(slerpDrive, JointDrive, kJointDriveRecord, GetSlerpDrive, SetSlerpDrive, AcceptDrive)

#undef CONFIGURABLE_JOINT_RECORD

void ConfigurableJoint_INTERNAL_set_targetPosition(MonoObject* self, Vector3f* value)
{
    SetVector<ConfigurableJoint>(self, value, &ConfigurableJoint::SetTargetPosition,
                                 "ConfigurableJoint.targetPosition");
}

void ConfigurableJoint_INTERNAL_set_targetVelocity(MonoObject* self, Vector3f* value)
{
    SetVector<ConfigurableJoint>(self, value, &ConfigurableJoint::SetTargetVelocity,
                                 "ConfigurableJoint.targetVelocity");
}

void ConfigurableJoint_INTERNAL_set_targetRotation(MonoObject* self, Quaternionf* value)
{
    // A refused rotation leaves the earlier target in place, so the drive keeps its previous aim.
    ConfigurableJoint& joint = Unwrap<ConfigurableJoint>(self);
    // Stored unnormalized, but a zero quaternion has no orientation for the drive to aim at.
    if (AcceptPhysicsRotation("ConfigurableJoint.targetRotation", *value))
        joint.SetTargetRotation(*value);
}

void ConfigurableJoint_INTERNAL_set_targetAngularVelocity(MonoObject* self, Vector3f* value)
{
    SetVector<ConfigurableJoint>(self, value, &ConfigurableJoint::SetTargetAngularVelocity,
                                 "ConfigurableJoint.targetAngularVelocity");
}

void ConfigurableJoint_set_projectionDistance(MonoObject* self, float value)
{
    SetFloat<ConfigurableJoint>(self, value, &ConfigurableJoint::SetProjectionDistance,
                                "ConfigurableJoint.projectionDistance");
}

void ConfigurableJoint_set_projectionAngle(MonoObject* self, float value)
{
    // The angle is passed on in the unit the script gave; no conversion happens here.
    SetFloat<ConfigurableJoint>(self, value, &ConfigurableJoint::SetProjectionAngle,
                                "ConfigurableJoint.projectionAngle");
}
