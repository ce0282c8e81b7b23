#pragma once

// What a scene's queries exchange with the engine: rays, capsules, the hits they answer and the
// report objects that hear every hit or shape of an all-hits query.

#include <cstdint>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsShape;

// A ray from `origin` along the unit vector `direction`.
struct PhysicsRay
{
    Vector3f origin;
    Vector3f direction;

    PhysicsRay() = default;
    PhysicsRay(const Vector3f& inOrigin, const Vector3f& inDirection) : origin(inOrigin), direction(inDirection) {}
};

// The segment from point 0 to point 1 with every point within `radius` of it.
struct PhysicsCapsule
{
    Vector3f points[2];
    float radius = 0.0f;
};

// Which shapes a query looks at: those of actors without a body, with one, or both.
enum PhysicsShapesType : int32_t
{
    kPhysicsStaticShapes = 1,
    kPhysicsDynamicShapes = 2,
    kPhysicsAllShapes = 3,
};

// Sweep flags: static and dynamic shapes, and every hit rather than the closest one.
enum PhysicsSweepFlag : uint32_t
{
    kPhysicsSweepStatics = 0x1,
    kPhysicsSweepDynamics = 0x2,
    kPhysicsSweepAllHits = 0x8,
};

const uint32_t kPhysicsAllGroups = 0xFFFFFFFFu;

struct PhysicsRaycastHit
{
    PhysicsShape* shape = nullptr;
    Vector3f worldImpact;
    Vector3f worldNormal;
    // Of a triangle-mesh shape: the hit triangle's index in the cooked mesh and where the impact
    // lies in it (impact = (1 − u − v) × corner 0 + u × corner 1 + v × corner 2). 0 for other shapes.
    uint32_t faceIndex = 0;
    float u = 0.0f;
    float v = 0.0f;
    float distance = 0.0f;
    // The material index at the impact: a height field's triangle's own, else the shape's.
    uint16_t materialIndex = 0;
};

struct PhysicsSweepHit
{
    PhysicsShape* shape = nullptr;
    Vector3f point;
    Vector3f normal;
    uint32_t faceIndex = 0;
    // The part of the motion travelled before the hit, 0 … 1.
    float fraction = 0.0f;
};

class PhysicsRaycastReport
{
public:
    virtual ~PhysicsRaycastReport() = default;
    // False stops the query.
    virtual bool OnHit(const PhysicsRaycastHit& hit) = 0;
};
