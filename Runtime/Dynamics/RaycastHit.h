#pragma once

// What a raycast or a sweep of the physics manager answers for one hit. Scripts see the same
// members in the same order, with the collider as a managed reference.

#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider;

struct RaycastHit
{
    Vector3f point = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f normal = Vector3f(0.0f, 0.0f, 0.0f);
    // The hit triangle of a mesh collider; 0 for other shapes.
    uint32_t faceIndex = 0;
    // From the ray origin; for sweeps the part of the sweep travelled times its distance.
    float distance = 0.0f;
    // Where the point lies in the hit triangle; (0, 0) for sweeps and other shapes.
    Vector2f barycentricCoordinate = Vector2f(0.0f, 0.0f);
    Collider* collider = nullptr;
};
