#include <gtest/gtest.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
class InterpolationTest : public DynamicsTest
{
protected:
    // A weightless body moving along x at 1 unit per second.
    Rigidbody& MakeMovingBody(int interpolation)
    {
        GameObject& object = MakeGameObject("mover", Vector3f(0.0f, 0.0f, 0.0f));
        Add<SphereCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        body.SetInterpolation(interpolation);
        object.Activate();
        body.SetUseGravity(false);
        body.SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
        return body;
    }

    // Moves the frame clock to `time` and takes the fixed steps that are due, as the player loop
    // does; the first pass resets the interpolation.
    void RunFrameAt(double time, bool simulate = true)
    {
        m_Time->SetTime(time);
        bool first = true;
        while (m_Time->StepFixedTime())
        {
            if (!simulate)
                continue;
            if (first)
                m_Manager->ResetInterpolation();
            first = false;
            m_Manager->FixedStep();
        }
        m_Manager->Interpolate();
    }

    float X(Rigidbody& body) { return body.GetBodyTransform()->GetPosition().x; }
};

TEST_F(InterpolationTest, InterpolatedBodySitsBetweenItsLastTwoFixedPoses)
{
    Rigidbody& body = MakeMovingBody(Rigidbody::kInterpolate);
    RunFrameAt(0.05);
    RunFrameAt(0.09);
    const float current = body.GetActor()->GetGlobalPosition().x;
    const RigidbodyInterpolationInfo* info = body.GetInterpolationInfo();
    ASSERT_NE(nullptr, info);
    const double fraction = (m_Time->GetCurTime() - m_Time->GetFixedTime()) / m_Time->GetFixedDeltaTime();
    EXPECT_NEAR(info->position.x + (current - info->position.x) * fraction, X(body), 1e-5f);
    EXPECT_LT(X(body), current);
}

// Long into a game the clocks are far from zero, where a float cannot tell apart times a fraction
// of a step apart: the elapsed time since the fixed step is taken before rounding.
TEST_F(InterpolationTest, FractionIsExactLongAfterTheStart)
{
    Rigidbody& body = MakeMovingBody(Rigidbody::kInterpolate);
    RunFrameAt(70000.0, false);
    const double fixedTime = m_Time->GetFixedTime();
    const double step = m_Time->GetFixedDeltaTime();
    RunFrameAt(fixedTime + step + 0.013);
    const float before = body.GetInterpolationInfo()->position.x;
    const float after = body.GetActor()->GetGlobalPosition().x;
    const double fraction = (m_Time->GetCurTime() - m_Time->GetFixedTime()) / step;
    ASSERT_NEAR(0.65, fraction, 0.01);
    EXPECT_NEAR(before + (after - before) * fraction, X(body), 0.0002f);
}

// Frames may run behind the fixed clock or far past it: the body then sits at one of its two fixed
// poses, never beyond.
TEST_F(InterpolationTest, FractionIsClampedToTheTwoFixedPoses)
{
    Rigidbody& body = MakeMovingBody(Rigidbody::kInterpolate);
    RunFrameAt(0.05);
    RunFrameAt(0.09);
    const float before = body.GetInterpolationInfo()->position.x;
    const float after = body.GetActor()->GetGlobalPosition().x;
    ASSERT_LT(before, after);
    m_Time->SetTime(m_Time->GetFixedTime() + 0.5);
    m_Manager->Interpolate();
    EXPECT_FLOAT_EQ(after, X(body));
    m_Time->SetTime(m_Time->GetFixedTime() - 0.5);
    m_Manager->Interpolate();
    EXPECT_FLOAT_EQ(before, X(body));
}

TEST_F(InterpolationTest, ExtrapolatedBodyRunsAheadByItsVelocity)
{
    Rigidbody& body = MakeMovingBody(Rigidbody::kExtrapolate);
    RunFrameAt(0.05);
    RunFrameAt(0.09);
    const float current = body.GetActor()->GetGlobalPosition().x;
    const double elapsed = m_Time->GetCurTime() - m_Time->GetFixedTime();
    EXPECT_NEAR(current + body.GetVelocity().x * elapsed, X(body), 1e-5f);
}

TEST_F(InterpolationTest, TeleportedBodyIsLeftWhereItWasPutUntilTheNextFixedStep)
{
    Rigidbody& body = MakeMovingBody(Rigidbody::kInterpolate);
    RunFrameAt(0.05);
    body.GetBodyTransform()->SetPosition(Vector3f(50.0f, 0.0f, 0.0f));
    RunFrameAt(0.055);
    EXPECT_FLOAT_EQ(50.0f, X(body));
    RunFrameAt(0.09);
    EXPECT_GT(X(body), 50.0f);
    EXPECT_LT(X(body), 50.1f);
}
} // namespace
