/*
 * Checks plane extraction on a projection simple enough to work out by hand, using signed
 * distances that are positive inside the frustum.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"

namespace
{
TEST(CullingUtilityTests, PerspectivePlanesAreNormalizedAndBoundTheFrustum)
{
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(projection, planes);

    // Only unit normals make the distances below come out in world units.
    for (const Plane& plane : planes)
        EXPECT_NEAR(Magnitude(plane.GetNormal()), 1.0f, 1e-5f);
    // The camera looks down -z: near at 1, far at 100, distances in world units.
    EXPECT_NEAR(planes[kFrustumPlaneNear].GetDistanceToPoint(Vector3f(0, 0, -1)), 0.0f, 1e-4f);
    EXPECT_NEAR(planes[kFrustumPlaneFar].GetDistanceToPoint(Vector3f(0, 0, -100)), 0.0f, 1e-3f);
    EXPECT_NEAR(planes[kFrustumPlaneFar].GetDistanceToPoint(Vector3f(0, 0, -60)), 40.0f, 1e-3f);
    for (const Plane& plane : planes)
        EXPECT_GT(plane.GetDistanceToPoint(Vector3f(0, 0, -50)), 0.0f);
    // At 90 degrees and aspect 1 the half width equals the depth, so at 50 a point 60 to the side
    // is outside.
    EXPECT_LT(planes[kFrustumPlaneLeft].GetDistanceToPoint(Vector3f(-60, 0, -50)), 0.0f);
    EXPECT_LT(planes[kFrustumPlaneTop].GetDistanceToPoint(Vector3f(0, 60, -50)), 0.0f);

    Plane nearPlane;
    ExtractNearPlane(projection, nearPlane);
    // Compared exactly, so both functions must arrive at the same near distance bit for bit.
    EXPECT_EQ(nearPlane.GetDistance(), planes[kFrustumPlaneNear].GetDistance());
}
}
