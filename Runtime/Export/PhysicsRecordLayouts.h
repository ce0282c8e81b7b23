#pragma once

// The value records the joint, wheel, controller and cloth bindings copy whole between a script's struct
// and the engine's: each binding writes or reads the engine's layout straight into the script's
// memory, so the managed struct must have the same fields at the same offsets (references
// pointer-sized) and the same size. The engine assembly's structs are measured through the runtime
// the first time each record crosses (and again after the assembly is reloaded); a record that
// differs is refused with one error and never copied, rather than written past the script's
// struct. Main thread only.

#include <cstddef>

enum PhysicsRecord
{
    kJointSpringRecord,
    kJointMotorRecord,
    kJointLimitsRecord,
    kSoftJointLimitRecord,
    kJointDriveRecord,
    kWheelFrictionCurveRecord,
    kWheelHitRecord,
    kClothSkinningCoefficientRecord,
    kPhysicsRecordCount
};

// Whether the managed struct of the record has the engine's layout.
bool PhysicsRecordLayoutMatches(PhysicsRecord record);
