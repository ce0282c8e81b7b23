/*
 * Answers whether a script-side struct matches the engine struct it is copied to or from, by
 * comparing a table of native sizes and field offsets with what the scripting runtime reports. A
 * query picks the table row by enum value, measures it against the first engine assembly image and
 * remembers the verdict together with that image. Later queries reuse the verdict until the image
 * pointer changes. The cache is plain shared state without a lock.
 */
#include "Runtime/Export/PhysicsRecordLayouts.h"

#include <cstdint>

#include "Runtime/Dynamics/JointValueRecords.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/ManagedRecordLayout.h"
#include "Runtime/Export/WheelBindingTypes.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// One row of expectations: the managed class to look up, the native size, and each field's managed
// name with its native offset.
struct RecordLayout
{
    const char* className;
    size_t size;
    // Eight entries is the largest record's need, WheelHit, which fills them all. Shorter rows
    // leave the tail zero-initialized, so JointSpring has three named fields and five with a null
    // name. A ninth field needs a larger array here.
    ManagedRecordField fields[8];
};

#define RECORD_FIELD(type, member, managedName) {managedName, offsetof(type, member)}

// Indexed directly by PhysicsRecord, so the rows must stay in the enum's order; a row out of place
// would measure one record against another's struct. The managed names are spelled as the script
// struct declares them, some with the m_ prefix and some without.
const RecordLayout kLayouts[kPhysicsRecordCount] = {
    {"JointSpring",
     sizeof(JointSpring),
     {RECORD_FIELD(JointSpring, spring, "spring"), RECORD_FIELD(JointSpring, damper, "damper"),
      RECORD_FIELD(JointSpring, targetPosition, "targetPosition")}},
    {"JointMotor",
     sizeof(JointMotor),
     {RECORD_FIELD(JointMotor, targetVelocity, "m_TargetVelocity"), RECORD_FIELD(JointMotor, force, "m_Force"),
      RECORD_FIELD(JointMotor, freeSpin, "m_FreeSpin")}},
    {"JointLimits",
     sizeof(JointLimits),
     {RECORD_FIELD(JointLimits, min, "m_Min"), RECORD_FIELD(JointLimits, minBounce, "m_MinBounce"),
      RECORD_FIELD(JointLimits, minHardness, "m_MinHardness"), RECORD_FIELD(JointLimits, max, "m_Max"),
      RECORD_FIELD(JointLimits, maxBounce, "m_MaxBounce"), RECORD_FIELD(JointLimits, maxHardness, "m_MaxHardness")}},
    {"SoftJointLimit",
     sizeof(SoftJointLimit),
     {RECORD_FIELD(SoftJointLimit, limit, "m_Limit"), RECORD_FIELD(SoftJointLimit, bounciness, "m_Bounciness"),
      RECORD_FIELD(SoftJointLimit, spring, "m_Spring"), RECORD_FIELD(SoftJointLimit, damper, "m_Damper")}},
    {"JointDrive",
     sizeof(JointDrive),
     {RECORD_FIELD(JointDrive, mode, "m_Mode"), RECORD_FIELD(JointDrive, positionSpring, "m_PositionSpring"),
      RECORD_FIELD(JointDrive, positionDamper, "m_PositionDamper"),
      RECORD_FIELD(JointDrive, maximumForce, "m_MaximumForce")}},
    {"WheelFrictionCurve",
     sizeof(WheelFrictionCurve),
     {RECORD_FIELD(WheelFrictionCurve, extremumSlip, "m_ExtremumSlip"),
      RECORD_FIELD(WheelFrictionCurve, extremumValue, "m_ExtremumValue"),
      RECORD_FIELD(WheelFrictionCurve, asymptoteSlip, "m_AsymptoteSlip"),
      RECORD_FIELD(WheelFrictionCurve, asymptoteValue, "m_AsymptoteValue"),
      RECORD_FIELD(WheelFrictionCurve, stiffnessFactor, "m_StiffnessFactor")}},
    {"WheelHit",
     sizeof(ScriptWheelHit),
     {RECORD_FIELD(ScriptWheelHit, point, "m_Point"), RECORD_FIELD(ScriptWheelHit, normal, "m_Normal"),
      RECORD_FIELD(ScriptWheelHit, forwardDir, "m_ForwardDir"),
      RECORD_FIELD(ScriptWheelHit, sidewaysDir, "m_SidewaysDir"), RECORD_FIELD(ScriptWheelHit, force, "m_Force"),
      RECORD_FIELD(ScriptWheelHit, forwardSlip, "m_ForwardSlip"),
      RECORD_FIELD(ScriptWheelHit, sidewaysSlip, "m_SidewaysSlip"),
      RECORD_FIELD(ScriptWheelHit, collider, "m_Collider")}},
    {"ClothSkinningCoefficient",
     sizeof(ClothConstrainCoefficients),
     {RECORD_FIELD(ClothConstrainCoefficients, maxDistance, "maxDistance"),
      RECORD_FIELD(ClothConstrainCoefficients, maxDistanceBias, "maxDistanceBias"),
      RECORD_FIELD(ClothConstrainCoefficients, collisionSphereRadius, "collisionSphereRadius"),
      RECORD_FIELD(ClothConstrainCoefficients, collisionSphereDistance, "collisionSphereDistance")}},
};

#undef RECORD_FIELD

struct MeasuredLayout
{
    MonoImage* image = nullptr;
    bool matches = false;
};

// One verdict per record, starting with a null image so that the first query for a record measures
// it.
MeasuredLayout s_Measured[kPhysicsRecordCount];

bool Measure(MonoImage* image, const RecordLayout& layout)
{
    // The count passed is the full array length, 8, for each row, whatever number of fields the
    // row names.
    return ManagedRecordLayoutMatches(image, layout.className, layout.size, layout.fields,
                                      sizeof(layout.fields) / sizeof(layout.fields[0]));
}
} // namespace

bool PhysicsRecordLayoutMatches(PhysicsRecord record)
{
    if (record < 0 || record >= kPhysicsRecordCount)
        return false;
    MonoManager* manager = GetMonoManager();
    MonoImage* image = manager != nullptr ? manager->GetAssemblyImage(0) : nullptr;
    // Without an image nothing is cached, so a query made too early answers false and a later one
    // can still measure.
    if (image == nullptr)
        return false;
    MeasuredLayout& measured = s_Measured[record];
    // The image pointer is the cache key. A mismatch is remembered just like a match, so a
    // differing struct is measured once per image and not on each call.
    if (measured.image != image)
    {
        measured.image = image;
        measured.matches = Measure(image, kLayouts[record]);
    }
    return measured.matches;
}
