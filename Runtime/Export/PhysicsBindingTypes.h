#pragma once

// The physics records as scripts hold them. A hit crosses as the engine's RaycastHit with the
// collider reference in the last, pointer-sized slot: the engine writes its Collider there and the
// binding replaces it with the collider's managed wrapper before the script sees the record.

#include <cstddef>
#include <cstdint>

#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

struct ScriptRaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceIndex;
    float distance;
    Vector2f barycentricCoordinate;
    MonoObject* collider;
};

// The script record and the engine's must agree field for field, so a hit is copied as it is and
// only the reference is swapped.
static_assert(sizeof(ScriptRaycastHit) == sizeof(RaycastHit), "hit records differ in size");
static_assert(offsetof(ScriptRaycastHit, faceIndex) == offsetof(RaycastHit, faceIndex), "face index moved");
static_assert(offsetof(ScriptRaycastHit, distance) == offsetof(RaycastHit, distance), "distance moved");
static_assert(offsetof(ScriptRaycastHit, barycentricCoordinate) == offsetof(RaycastHit, barycentricCoordinate),
              "barycentric coordinate moved");
static_assert(offsetof(ScriptRaycastHit, collider) == offsetof(RaycastHit, collider), "collider moved");
