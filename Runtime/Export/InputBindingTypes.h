#pragma once

// The records of touch and motion-sensor input as they cross to scripts. This player has neither
// device, so the bindings only ever need their layouts for the return slot of the members that
// would deliver them.

#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// One finger on a touch screen: id, position and motion in pixels, seconds since the last
// change, taps so far and the phase (began, moved, stationary, ended, cancelled).
struct ScriptTouch
{
    int32_t fingerId;
    Vector2f position;
    Vector2f deltaPosition;
    float deltaTime;
    int32_t tapCount;
    int32_t phase;
};

// One accelerometer reading and the seconds it covers.
struct ScriptAccelerationEvent
{
    Vector3f acceleration;
    float deltaTime;
};
