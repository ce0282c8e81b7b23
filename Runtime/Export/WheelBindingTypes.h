#pragma once

// A wheel's ground contact as scripts hold it: the engine's contact record with the collider
// reference in the last, pointer-sized slot, which the binding fills with the ground collider's
// managed wrapper.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

struct ScriptWheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    MonoObject* collider;
};
