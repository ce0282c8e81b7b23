#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Filters/Misc/CameraFacingStrip.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// A camera at (10, 0, 0) looking at the origin along −x: world +z is the view's −x.
Matrix4x4f ViewFromXAxis()
{
    Matrix4x4f view;
    view.SetTRInverse(Vector3f(10.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
    return view;
}

std::vector<StripVertex> Build(LineParameters parameters, const std::vector<Vector3f>& points, bool bgra = false)
{
    std::vector<StripVertex> vertices(points.size() * 2);
    parameters.outVertices = vertices.data();
    BuildCameraFacingStrip(parameters, points.data(), static_cast<int>(points.size()), bgra);
    return vertices;
}

float HalfWidthAt(const std::vector<StripVertex>& v, size_t point)
{
    Vector3f d = v[2 * point + 1].position - v[2 * point].position;
    return 0.5f * Magnitude(d);
}
} // namespace

// Geometry: a segment across the view is a rectangle of its width with u from 0 to 1; a segment
// pointing at the camera, or two equal points, pinch the strip to a line.
TEST(CameraFacingStripTest, GeometryFollowsTheScreen)
{
    LineParameters parameters;
    parameters.viewMatrix = ViewFromXAxis();
    MinMaxBounds bounds;
    parameters.outBounds = &bounds;
    std::vector<StripVertex> v = Build(parameters, {Vector3f(0, 0, 0), Vector3f(0, 0, 1)});
    const float expected[4][3] = {{0, -0.5f, -10}, {0, 0.5f, -10}, {-1, -0.5f, -10}, {-1, 0.5f, -10}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected[i][0], v[i].position.x, 1e-5f) << i;
        EXPECT_NEAR(std::fabs(expected[i][1]), std::fabs(v[i].position.y), 1e-5f) << i;
        EXPECT_NEAR(expected[i][2], v[i].position.z, 1e-5f) << i;
    }
    EXPECT_EQ(-v[0].position.y, v[1].position.y); // the two sides of the point
    EXPECT_EQ(v[0].position.y, v[2].position.y);  // a rectangle, not a twisted strip
    EXPECT_EQ(Vector2f(0, 1).x, v[0].uv.x);
    EXPECT_EQ(1.0f, v[0].uv.y);
    EXPECT_EQ(0.0f, v[1].uv.y);
    EXPECT_EQ(1.0f, v[3].uv.x);
    EXPECT_EQ(Vector3f(0, 0, 0), bounds.GetMin()); // the world points, not the view ones
    EXPECT_EQ(Vector3f(0, 0, 1), bounds.GetMax());

    for (const std::vector<Vector3f>& pinched :
         {std::vector<Vector3f>{Vector3f(5, 0, 0), Vector3f(0, 0, 0)}, std::vector<Vector3f>{Vector3f(0, 1, 0), Vector3f(0, 1, 0)}})
    {
        std::vector<StripVertex> line = Build(parameters, pinched);
        EXPECT_EQ(line[0].position, line[1].position);
        EXPECT_EQ(line[2].position, line[3].position);
    }

    parameters.startWidth = 1.0f;
    parameters.endWidth = 0.0f;
    std::vector<StripVertex> narrowing = Build(parameters, {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 2)});
    EXPECT_NEAR(0.5f, HalfWidthAt(narrowing, 0), 1e-5f);
    EXPECT_NEAR(0.25f, HalfWidthAt(narrowing, 1), 1e-5f); // width 0.5 in the middle
    EXPECT_NEAR(0.0f, HalfWidthAt(narrowing, 2), 1e-5f);
}

TEST(CameraFacingStripTest, ColoursFromTheEndsOrTheTable)
{
    LineParameters parameters;
    parameters.viewMatrix = ViewFromXAxis();
    const std::vector<Vector3f> three = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 2)};
    parameters.startColor = ColorRGBA32(255, 0, 0, 255);
    parameters.endColor = ColorRGBA32(0, 0, 255, 255);
    std::vector<StripVertex> v = Build(parameters, three);
    EXPECT_EQ(ColorRGBA32(128, 0, 128, 255), v[2].color);
    EXPECT_EQ(v[2].color, v[3].color);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), v[0].color);
    // Direct3D 9 takes its colours with red and blue exchanged.
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 255), Build(parameters, three, true)[0].color);

    // The trail's default table: white, fading out at key 4, which is approached but not reached.
    const ColorRGBA32 table[5] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
                                  {255, 255, 255, 255}, {255, 255, 255, 0}};
    parameters.colorTable = table;
    v = Build(parameters, three);
    EXPECT_EQ(0, v[4].color.a); // (255 × 1 + 0 × 255) / 256
    EXPECT_EQ(255, v[4].color.r);
    EXPECT_EQ(255, v[2].color.a); // t 0.5: segment 1, fraction 255
    const ColorRGBA32 steps[5] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {200, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    parameters.colorTable = steps;
    v = Build(parameters, three);
    EXPECT_EQ((100 * 1 + 200 * 255) / 256, v[2].color.r); // almost key 2
}
