// TrailRenderer frame by frame with a set game clock: which moves record a point, when a point
// expires, validity at three points, autodestruct, the strip it draws (gradient and widths) and
// the bounds that strip leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Filters/Misc/LineTrail/LineTrailTestSupport.h"

namespace
{
class TrailRendererTest : public LineTrailTest
{
protected:
    TrailRenderer& MakeTrail()
    {
        GameObject& object = MakeGameObject("trail", {"Transform", "TrailRenderer"});
        m_TrailObject = object.GetInstanceID();
        return *object.QueryComponent<TrailRenderer>();
    }

    // One frame at game time t, with the object moved to p first.
    void FrameAt(TrailRenderer& trail, double t, const Vector3f& p)
    {
        trail.QueryComponent<Transform>()->SetPosition(p);
        FrameAt(t);
    }
    void FrameAt(double t)
    {
        m_Time->SetTime(t);
        ProcessPendingRendererUpdates();
    }

    int32_t m_TrailObject = 0;
};
} // namespace

// A move of exactly the minimum distance records nothing, any farther move does; non-finite
// positions are recorded as given and never crash the frame.
TEST_F(TrailRendererTest, OnlyMovesFartherThanTheMinimumDistanceRecordAPoint)
{
    TrailRenderer& trail = MakeTrail();
    trail.SetMinVertexDistance(0.5f);
    FrameAt(trail, 1.0, Vector3f(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(1u, trail.GetPoints().size()) << "the reset counts as a move";
    struct Case
    {
        Vector3f position;
        size_t points;
    };
    const Case cases[] = {
        {Vector3f(0.5f, 0.0f, 0.0f), 1},  // exactly the distance
        {Vector3f(0.0f, 0.3f, 0.4f), 1},  // 0.5 again, on two axes
        {Vector3f(0.0f, 0.0f, 0.51f), 2}, // farther
        {Vector3f(0.0f, 0.0f, 0.51f), 2}, // no move
        {Vector3f(0.0f, 0.0f, 5.0f), 3},
    };
    double t = 1.0;
    for (const Case& c : cases)
    {
        FrameAt(trail, t += 0.1, c.position);
        EXPECT_EQ(c.points, trail.GetPoints().size()) << c.position.x << " " << c.position.y << " " << c.position.z;
    }
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 5.0f), trail.GetPoints().front());
    EXPECT_FLOAT_EQ(1.5f, trail.GetPointTimes().front());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FrameAt(trail, t += 0.1, Vector3f(nan, 0.0f, 0.0f));
    FrameAt(trail, t += 0.1, Vector3f(std::numeric_limits<float>::infinity(), 0.0f, 0.0f));
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    trail.Render(0, ChannelBindings());
}

// A point lives m_Time seconds: recorded at 10 with m_Time 5 it is still there at 15 and gone at the
// first frame after. The trail is valid from three points; with autodestruct, falling back to two
// destroys the object, and setting autodestruct again disarms it.
TEST_F(TrailRendererTest, PointsExpireAfterTheirTimeAndADyingTrailDestroysItsObject)
{
    TrailRenderer& trail = MakeTrail();
    trail.SetAutodestruct(true);
    FrameAt(trail, 10.0, Vector3f(0.0f, 0.0f, 0.0f));
    FrameAt(trail, 11.0, Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(trail.IsInScene());
    EXPECT_EQ(TrailRenderer::kAutodestructOn, trail.GetAutodestructState());
    FrameAt(trail, 12.0, Vector3f(2.0f, 0.0f, 0.0f));
    FrameAt(13.0);
    EXPECT_TRUE(trail.IsInScene());
    EXPECT_EQ(TrailRenderer::kAutodestructArmed, trail.GetAutodestructState());
    // Set on again from a script: disarmed until the trail again holds three points.
    trail.SetAutodestruct(true);
    EXPECT_EQ(TrailRenderer::kAutodestructOn, trail.GetAutodestructState());
    FrameAt(15.0);
    EXPECT_EQ(3u, trail.GetPoints().size()) << "the point of time 10 lives through 15";
    EXPECT_EQ(TrailRenderer::kAutodestructArmed, trail.GetAutodestructState());
    m_Delayed->Update(kRunDynamicFrameRate);
    ASSERT_NE(nullptr, FindObjectByInstanceID(m_TrailObject));
    FrameAt(15.001);
    EXPECT_EQ(2u, trail.GetPoints().size());
    EXPECT_FALSE(trail.IsInScene());
    m_Delayed->Update(kRunDynamicFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(m_TrailObject));
}

TEST_F(TrailRendererTest, ATrailThatNeverReachedThreePointsIsNotDestroyed)
{
    TrailRenderer& trail = MakeTrail();
    trail.SetAutodestruct(true);
    FrameAt(trail, 0.0, Vector3f(0.0f, 0.0f, 0.0f));
    FrameAt(trail, 1.0, Vector3f(1.0f, 0.0f, 0.0f));
    for (double t : {5.5, 6.5})
    {
        FrameAt(t);
        m_Delayed->Update(kRunDynamicFrameRate);
    }
    EXPECT_TRUE(trail.GetPoints().empty());
    EXPECT_NE(nullptr, FindObjectByInstanceID(m_TrailObject));
}

// The draw: the strip starts at the object's current position with gradient key 0 and the start
// width, and ends at the oldest point with almost key 4 and the end width; afterwards the bounds
// are the points' box grown by the larger width on every side. A refused chunk leaves them alone.
TEST_F(TrailRendererTest, DrawsFromTheObjectToTheOldestPointAndWidensItsBounds)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    TrailRenderer& trail = MakeTrail();
    trail.SetStartWidth(1.0f);
    trail.SetEndWidth(3.0f);
    FrameAt(trail, 0.0, Vector3f(0.0f, 0.0f, 10.0f));
    FrameAt(trail, 0.1, Vector3f(2.0f, 0.0f, 10.0f));
    FrameAt(trail, 0.2, Vector3f(4.0f, 0.0f, 10.0f));
    // Moved less than the minimum distance: not recorded, but the strip starts there.
    trail.QueryComponent<Transform>()->SetPosition(Vector3f(4.05f, 0.0f, 10.0f));
    m_Device.ClearCalls();
    trail.Render(0, ChannelBindings());
    ASSERT_EQ(1, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_EQ(4, m_Device.Last(GfxCall::DrawChunk).ints[4]);
    const StripVertex* v = reinterpret_cast<const StripVertex*>(Chunks().GetChunkVertices());
    const Matrix4x4f view = camera.GetWorldToCameraMatrix();
    Vector3f first = (v[0].position + v[1].position) * 0.5f;
    Vector3f expected = view.MultiplyPoint3(Vector3f(4.05f, 0.0f, 10.0f));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(expected[axis], first[axis], 1e-4f);
    EXPECT_NEAR(1.0f, Magnitude(v[1].position - v[0].position), 1e-4f);
    EXPECT_NEAR(3.0f, Magnitude(v[5].position - v[4].position), 1e-4f);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), v[0].color);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 0), v[5].color);

    AABB box;
    trail.GetWorldAABB(box);
    EXPECT_NEAR(0.0f - 3.0f, box.GetMin().x, 1e-4f);
    EXPECT_NEAR(4.05f + 3.0f, box.GetMax().x, 1e-4f);
    EXPECT_NEAR(-3.0f, box.GetMin().y, 1e-4f);
    EXPECT_NEAR(13.0f, box.GetMax().z, 1e-4f);

    Chunks().SetCanLend(false);
    trail.QueryComponent<Transform>()->SetPosition(Vector3f(40.0f, 0.0f, 10.0f));
    trail.Render(0, ChannelBindings());
    AABB unchanged;
    trail.GetWorldAABB(unchanged);
    EXPECT_EQ(box.m_Center, unchanged.m_Center);
    Chunks().SetCanLend(true);
}

// Local bounds: the world box brought back by the object's position and rotation, not its scale.
TEST_F(TrailRendererTest, LocalBoundsIgnoreTheScale)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    TrailRenderer& trail = MakeTrail();
    trail.SetStartWidth(0.0f);
    trail.SetEndWidth(0.0f);
    Transform& transform = *trail.QueryComponent<Transform>();
    transform.SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f));
    FrameAt(trail, 0.0, Vector3f(0.0f, 0.0f, 10.0f));
    FrameAt(trail, 0.1, Vector3f(2.0f, 0.0f, 10.0f));
    trail.Render(0, ChannelBindings());
    AABB local;
    trail.GetLocalAABB(local);
    // World box x from 0 to 2 at the object's position 2: locally 2 units behind, along the
    // rotated axis, unscaled.
    EXPECT_NEAR(1.0f, local.m_Extent.y, 1e-4f);
    EXPECT_NEAR(1.0f, std::fabs(local.m_Center.y), 1e-4f);
    EXPECT_NEAR(0.0f, local.m_Center.x, 1e-4f);
}

// Bad input from scripts, stored as given: non-finite points, negative and NaN widths, negative
// and NaN times and distances. Frames, draws and bounds go on without a fault (this runs under the
// sanitizers), and nothing outside the lists is written.
TEST_F(TrailRendererTest, NonFiniteAndNegativeSettingsNeverFault)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float width, time, distance;
        Vector3f position;
    };
    const Case cases[] = {
        {-1.0f, -5.0f, -1.0f, Vector3f(1.0f, 2.0f, 3.0f)},
        {nan, nan, nan, Vector3f(nan, 0.0f, 5.0f)},
        {inf, inf, inf, Vector3f(inf, -inf, 5.0f)},
        {1e30f, 1e-30f, 0.0f, Vector3f(1e30f, 0.0f, 5.0f)},
    };
    for (const Case& c : cases)
    {
        TrailRenderer& trail = MakeTrail();
        trail.SetStartWidth(c.width);
        trail.SetEndWidth(-c.width);
        trail.SetTime(c.time);
        trail.SetMinVertexDistance(c.distance);
        LineRenderer& line = *MakeGameObject("line", {"Transform", "LineRenderer"}).QueryComponent<LineRenderer>();
        line.SetWidth(c.width, -c.width);
        line.SetVertexCount(3);
        line.SetPosition(1, c.position);
        double t = 0.0;
        for (int frame = 0; frame < 4; ++frame)
        {
            FrameAt(trail, t += 0.5, c.position * static_cast<float>(frame + 1));
            trail.Render(0, ChannelBindings());
            line.Render(0, ChannelBindings());
        }
        AABB box;
        trail.GetWorldAABB(box);
        trail.GetLocalAABB(box);
        line.GetWorldAABB(box);
        line.GetLocalAABB(box);
        EXPECT_EQ(3, line.GetVertexCount());
        EXPECT_EQ(trail.GetPoints().size(), trail.GetPointTimes().size());
    }
}
