#pragma once

// Planes of a clip matrix, as every culler of the engine (cameras, shadows, projectors, terrain)
// takes them.

class Matrix4x4f;
class Plane;

enum FrustumPlane
{
    kFrustumPlaneLeft = 0,
    kFrustumPlaneRight,
    kFrustumPlaneBottom,
    kFrustumPlaneTop,
    kFrustumPlaneNear,
    kFrustumPlaneFar,
    kFrustumPlaneCount
};

// The six planes of the clip volume of m in the order above, normals pointing inwards and
// normalized, so a plane's distance to a point is in world units (layer far distances rely on it).
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[kFrustumPlaneCount]);
// The near plane alone, normalized the same way.
void ExtractNearPlane(const Matrix4x4f& m, Plane& outPlane);
