#pragma once

// Overlap and hit tests between boxes, spheres, planes, segments and rays: the culling, picking
// and shadow code share these. All in 32-bit floats; the tolerances are part of the behaviour.
// Boxes touching along a face do not overlap; a box touching a plane is inside it.

#include <cstdint>

class AABB;
class MinMaxBounds;
class Plane;
class Ray;
class Sphere;
struct Vector3f;

// True when the boxes overlap on every axis (|c1 − c2| < e1 + e2, strictly).
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// True when the squared distance from the centre to the box is below the squared radius.
bool IntersectSphereAABB(const Sphere& sphere, const AABB& box);

// False as soon as the box lies wholly on the negative side of one plane, testing the planes in
// order; true otherwise.
bool IsAABBInsidePlanes(const AABB& box, const Plane planes[6]);
// The same over the planes whose bit is set in mask (bit k selects planes[k]).
bool IsAABBInsideMaskedPlanes(const AABB& box, const Plane* planes, uint32_t mask);
// IsAABBInsideMaskedPlanes over the first count planes. A count of 0 or below tests nothing
// (true); more than 31 planes are tested in order one by one since they do not fit the mask.
bool TestPlanesAABB(const Plane* planes, int count, const AABB& box);

// The point where the segment a-b crosses the plane. False when the segment is parallel to the
// plane (|n·(b − a)| < 0.000001, which includes a segment lying in it) or crosses it outside
// [a, b]; outPoint is written only on success.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint);

// Slab test. On a hit, tNear and tFar are the ray parameters (in units of the direction's
// length) where the ray's line enters and leaves the box; tNear is negative when the origin is
// inside. False when the ray misses or the box lies behind the origin; the outputs are then not
// written.
bool IntersectRayAABBRange(const Ray& ray, const AABB& box, float& outNear, float& outFar);
// IntersectRayAABBRange's tNear.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outT);

// One step of parametric (Liang–Barsky) clipping for the constraint p·t <= q: narrows
// [tEnter, tLeave] and answers false when it becomes empty. |p| <= 1e-10 counts as parallel:
// kept when q >= 0.
bool ClipTest(float p, float q, float& tEnter, float& tLeave);
// The point where the ray origin + direction·t, t >= 0, leaves the bounds; false when the ray
// does not meet them (outPoint not written). A zero direction from inside yields the origin.
bool RayExitPointFromBounds(const Vector3f& direction, const Vector3f& origin, Vector3f& outPoint,
                            const MinMaxBounds& bounds);
