/*
 * Checks quaternion products, conversions to and from matrices and Euler angles, interpolation,
 * and the builders that aim one direction at another. Many tests go out through one conversion and
 * back through another, or compare with RotateVectorByQuaternion. A quaternion and its negation
 * describe the same rotation, so SameRotation is used where the sign is not determined. Inputs
 * without a usable direction are tested for their fallback: identity, or a false return with the
 * output untouched.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

namespace
{
const Vector3f kAxisX(1, 0, 0);
const Vector3f kAxisY(0, 1, 0);
const Vector3f kAxisZ(0, 0, 1);

// Angular distance between two angles, ignoring whole turns.
float AngleDifference(float a, float b)
{
    // The difference is reduced to one turn and the shorter way round is taken: 6.2 and 0.1 are
    // 6.1 apart, which counts as about 0.18.
    float d = std::fmod(std::fabs(a - b), kTwoPI);
    return std::fmin(d, kTwoPI - d);
}
}

TEST(Quaternion, ProductRotatesByTheRightOperandFirst)
{
    Quaternionf a = AxisAngleToQuaternion(kAxisX, kHalfPI);
    Quaternionf b = AxisAngleToQuaternion(kAxisY, kHalfPI);

    // y-turn takes x to -z, then the x-turn takes -z to +y.
    EXPECT_TRUE(VectorsNear(RotateVectorByQuaternion(a * b, kAxisX), Vector3f(0, 1, 0), 1e-6f));
    // In the reversed order the x-turn comes first and leaves x alone, then the y-turn takes it to
    // -z.
    EXPECT_TRUE(VectorsNear(RotateVectorByQuaternion(b * a, kAxisX), Vector3f(0, 0, -1), 1e-6f));

    const Vector3f v(0.3f, -1.2f, 2.0f);
    EXPECT_TRUE(VectorsNear(RotateVectorByQuaternion(QuaternionMultiply(a, b), v),
                            RotateVectorByQuaternion(a, RotateVectorByQuaternion(b, v)), 1e-5f));

    Quaternionf assigned = a;
    QuaternionMultiplyAssign(assigned, b);
    EXPECT_EQ(assigned, QuaternionMultiply(a, b));
}

TEST(Quaternion, MatrixFormMatchesVectorRotationAndIsColumnMajor)
{
    Quaternionf q = AxisAngleToQuaternion(kAxisZ, kHalfPI);
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    // A quarter turn about z: column 0 is (0, 1, 0), so element (1, 0) is at index 1.
    EXPECT_NEAR(m.m_Data[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m_Data[3], -1.0f, 1e-6f);

    Quaternionf general = NormalizeQuaternion(Quaternionf(0.2f, -0.5f, 0.4f, 0.7f));
    QuaternionToMatrix3x3(general, m);
    Matrix4x4f m4;
    // The matrix starts with a translation so that the checks below prove the conversion replaces
    // the position too, not only the rotation part.
    m4.SetTranslate(Vector3f(9, 9, 9));
    QuaternionToMatrix4x4(general, m4);
    const Vector3f v(1.5f, -0.25f, 3.0f);
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(v), RotateVectorByQuaternion(general, v), 1e-5f));
    EXPECT_TRUE(VectorsNear(m4.MultiplyPoint3(v), RotateVectorByQuaternion(general, v), 1e-5f));
    EXPECT_EQ(m4.GetPosition(), Vector3f());
    EXPECT_EQ(m4.Get(3, 0), 0.0f);
    EXPECT_EQ(m4.Get(3, 3), 1.0f);
}

TEST(Quaternion, NormalizeSafeFallsBackToIdentity)
{
    EXPECT_EQ(NormalizeQuaternionSafe(Quaternionf(0, 0, 0, 0)), Quaternionf::identity());
    // A length of about 1.4e-6 is not zero, but it is too short to normalise and must fall back as
    // well.
    EXPECT_EQ(NormalizeQuaternionSafe(Quaternionf(0.000001f, 0, 0, 0.000001f)), Quaternionf::identity());
    EXPECT_TRUE(QuaternionsNear(NormalizeQuaternionSafe(Quaternionf(1, 1, 1, 1)), Quaternionf(0.5f, 0.5f, 0.5f, 0.5f),
                                1e-7f));
    // Normalising keeps the sign: the result is not flipped to a preferred half of the sphere.
    EXPECT_TRUE(QuaternionsNear(NormalizeQuaternionSafe(Quaternionf(0, 0, -3, 0)), Quaternionf(0, 0, -1, 0), 0));
}

TEST(Quaternion, EulerOfIdentityAndOfNegativeQuarterTurnAboutY)
{
    EXPECT_EQ(EulerFromQuaternion(Quaternionf::identity()), Vector3f(0, 0, 0));
    // -90° about y comes back wrapped into the positive range.
    Vector3f euler = EulerFromQuaternion(AxisAngleToQuaternion(kAxisY, -kHalfPI));
    EXPECT_TRUE(VectorsNear(euler, Vector3f(0, 4.712389f, 0), 1e-5f));
}

TEST(Quaternion, EulerAtPlusOrMinusNinetyPitchFoldsRollIntoYaw)
{
    // At these pitches yaw and roll turn about the same axis, so only their combination survives.
    // At +90° the yaw is 0.5 - 0.3 = 0.2, at -90° it is 0.5 + 0.3 = 0.8, and in the last case 0.1
    // - 0.4 = -0.3 is wrapped by a full turn.
    struct Case
    {
        Vector3f input;
        Vector3f expected;
    };
    // R = Ry(y)·Rx(±90°)·Rz(z) equals Ry(y ∓ z)·Rx(±90°).
    const Case cases[] = {
        {Vector3f(kHalfPI, 0.5f, 0.3f), Vector3f(kHalfPI, 0.2f, 0.0f)},
        {Vector3f(-kHalfPI, 0.5f, 0.3f), Vector3f(4.712389f, 0.8f, 0.0f)},
        {Vector3f(kHalfPI, 0.1f, 0.4f), Vector3f(kHalfPI, 0.1f - 0.4f + kTwoPI, 0.0f)},
    };
    for (const Case& c : cases)
    {
        Quaternionf q = QuaternionFromEuler(c.input);
        Matrix3x3f m;
        QuaternionToMatrix3x3(q, m);
        Vector3f euler;
        // False signals that the split into angles was not unique. The angles are still filled in,
        // with roll set to 0, and the check below shows they rebuild the same rotation.
        EXPECT_FALSE(MatrixToEuler(m, euler));
        EXPECT_EQ(euler.z, 0.0f);
        EXPECT_TRUE(VectorsNear(euler, c.expected, 1e-3f));
        EXPECT_TRUE(SameRotation(QuaternionFromEuler(euler), q, 1e-3f));
    }
}

TEST(Quaternion, EulerRoundTripOverAGridWrapsIntoPositiveRange)
{
    // The pitches stop at ±1.5, short of a quarter turn (about 1.5708), because closer to the pole
    // yaw and roll can no longer be told apart.
    const float pitches[] = {-1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f};
    const float angles[] = {-3.1f, -2.0f, -1.0f, -0.3f, 0.0f, 0.3f, 1.0f, 2.0f, 3.1f};
    for (float x : pitches)
        for (float y : angles)
            for (float z : angles)
            {
                Vector3f input(x, y, z);
                Matrix3x3f m;
                QuaternionToMatrix3x3(QuaternionFromEuler(input), m);
                Vector3f euler;
                ASSERT_TRUE(MatrixToEuler(m, euler)) << x << " " << y << " " << z;
                for (int i = 0; i < 3; ++i)
                {
                    // Angles are compared modulo a full turn, since an input of -1 comes back as
                    // about 5.283.
                    EXPECT_LT(AngleDifference(euler[i], input[i]), 1e-4f) << x << " " << y << " " << z << " axis " << i;
                    // A slightly negative result is accepted, because an angle of 0 may come out
                    // just below 0 through rounding.
                    EXPECT_GE(euler[i], -0.0001f);
                    EXPECT_LT(euler[i], kTwoPI);
                }
                EXPECT_TRUE(VectorsNear(euler, WrapEulerAngles(input), 1e-4f)) << x << " " << y << " " << z;
            }
}

TEST(Quaternion, FromEulerAppliesZThenXThenY)
{
    Vector3f euler(0.3f, -0.7f, 1.1f);
    Quaternionf expected = AxisAngleToQuaternion(kAxisY, euler.y) * AxisAngleToQuaternion(kAxisX, euler.x) *
                           AxisAngleToQuaternion(kAxisZ, euler.z);
    EXPECT_TRUE(QuaternionsNear(QuaternionFromEuler(euler), expected, 1e-6f));
}

TEST(Quaternion, SlerpSwitchesToNormalisedLerpAtDotPointNineFive)
{
    struct Case
    {
        float dot;
        bool expectLinear;
    };
    // The boundary itself belongs to the linear side: 0.95 interpolates linearly, 0.9499
    // spherically.
    const Case cases[] = {{0.95f, true}, {0.9499f, false}, {0.99f, true}, {0.5f, false}};
    const float t = 0.25f;
    const Quaternionf a = Quaternionf::identity();
    for (const Case& c : cases)
    {
        // With identity as the first operand the dot product is simply w, and x is chosen to give
        // unit length. The exact assertion matters because rounding at 0.95 could push the case
        // onto the other path.
        Quaternionf b(std::sqrt(1.0f - c.dot * c.dot), 0.0f, 0.0f, c.dot);
        ASSERT_EQ(Dot(a, b), c.dot);

        Quaternionf linear = NormalizeQuaternion(a + (b - a) * t);
        // This is the angle between the quaternions as four-dimensional vectors, which is half the
        // angle of the rotation between them.
        float angle = std::acos(c.dot);
        Quaternionf spherical = (a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / std::sin(angle);
        // The two paths must differ measurably for the test to tell them apart.
        ASSERT_GT(std::fabs(linear.x - spherical.x), 1e-5f);

        Quaternionf result = SlerpQuaternion(a, b, t);
        EXPECT_TRUE(QuaternionsNear(result, c.expectLinear ? linear : spherical, 1e-6f)) << "dot " << c.dot;
    }
}

TEST(Quaternion, InterpolationTakesTheShorterArc)
{
    Quaternionf a = Quaternionf::identity();
    Quaternionf b = AxisAngleToQuaternion(kAxisX, 1.0f);
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        // Negating b makes its dot product with a negative, about -0.88, so the interpolation has
        // to flip a sign or it would travel the long way round.
        EXPECT_TRUE(QuaternionsNear(SlerpQuaternion(a, -b, t), SlerpQuaternion(a, b, t), 1e-6f));
        EXPECT_TRUE(QuaternionsNear(LerpQuaternion(a, -b, t), LerpQuaternion(a, b, t), 1e-6f));
        // The turn runs from 0 to 1 radian, so t is also the expected angle.
        EXPECT_TRUE(SameRotation(SlerpQuaternion(a, b, t), AxisAngleToQuaternion(kAxisX, t), 1e-6f));
    }
    // The straight midpoint would have length cos(0.25), about 0.97, so the result has to be
    // renormalised.
    EXPECT_NEAR(Magnitude(LerpQuaternion(a, b, 0.5f)), 1.0f, 1e-6f);
}

TEST(Quaternion, FromMatrixRecoversTheRotationOnEveryBranch)
{
    const float kInvSqrt3 = 0.57735026f;
    // The trace is 1 + 2cos(angle). The turn by 2.5 gives about -0.6, and the third-turn about the
    // diagonal gives 0, right at the sign change. The half turn in the xy plane ties the first two
    // diagonal elements.
    const Quaternionf rotations[] = {
        Quaternionf::identity(),
        AxisAngleToQuaternion(kAxisX, kHalfPI),
        AxisAngleToQuaternion(kAxisY, -kHalfPI),
        AxisAngleToQuaternion(kAxisZ, 2.5f),
        // Half turns have trace -1, so the largest diagonal element picks the branch.
        AxisAngleToQuaternion(kAxisX, kPI),
        AxisAngleToQuaternion(kAxisY, kPI),
        AxisAngleToQuaternion(kAxisZ, kPI),
        AxisAngleToQuaternion(Vector3f(kOneOverSqrt2, kOneOverSqrt2, 0), kPI),
        AxisAngleToQuaternion(Vector3f(kInvSqrt3, kInvSqrt3, kInvSqrt3), 2.0943952f),
        NormalizeQuaternion(Quaternionf(0.1f, 0.9f, -0.3f, 0.2f)),
    };
    for (const Quaternionf& q : rotations)
    {
        Matrix3x3f m;
        QuaternionToMatrix3x3(q, m);
        Quaternionf recovered = QuaternionFromMatrix3x3(m);
        EXPECT_TRUE(SameRotation(recovered, q, 1e-5f)) << q.x << " " << q.y << " " << q.z << " " << q.w;
        EXPECT_NEAR(Magnitude(recovered), 1.0f, 1e-6f);

        // The translation must have no influence on the extracted rotation.
        Matrix4x4f m4;
        m4.SetTR(Vector3f(4, 5, 6), q);
        EXPECT_TRUE(SameRotation(MatrixToQuaternion(m4), q, 1e-5f));
    }
}

TEST(Quaternion, FromToRotatesFromOntoTo)
{
    struct Case
    {
        Vector3f from, to;
    };
    // Lengths differ on purpose, since only directions count. For opposite vectors the cross
    // product is zero and gives no axis, so a perpendicular one has to be found some other way.
    // Any such axis will do, which is why the test checks only where from ends up.
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0)},     {Vector3f(2, 0, 0), Vector3f(0, 0, 5)},
        {Vector3f(1, 2, 3), Vector3f(-3, 1, 0.5f)}, {Vector3f(1, 0, 0), Vector3f(1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(-2, 0, 0)},    {Vector3f(0, 0, 1), Vector3f(0, 0, -1)},
        {Vector3f(0, 1, 0), Vector3f(0, -1, 0)},    {Vector3f(0.6f, 0, 0.8f), Vector3f(-0.6f, 0, -0.8f)},
    };
    for (const Case& c : cases)
    {
        Quaternionf q = FromToQuaternion(c.from, c.to);
        EXPECT_TRUE(VectorsNear(RotateVectorByQuaternion(q, NormalizeVector3(c.from)), NormalizeVector3(c.to), 1e-5f))
            << c.from.x << " " << c.from.y << " " << c.from.z << " -> " << c.to.x << " " << c.to.y << " " << c.to.z;
    }
    // A zero or nearly zero vector has no direction, so either argument being too short yields
    // identity.
    EXPECT_EQ(FromToQuaternion(Vector3f(), Vector3f(1, 0, 0)), Quaternionf::identity());
    EXPECT_EQ(FromToQuaternion(Vector3f(1, 0, 0), Vector3f(0.000001f, 0, 0)), Quaternionf::identity());
}

TEST(Quaternion, LookRotationPointsZAlongForwardOrFailsUntouched)
{
    Quaternionf q;
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(0, 0, 3), Vector3f(0, 1, 0), &q));
    EXPECT_TRUE(SameRotation(q, Quaternionf::identity(), 1e-6f));

    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 1, 0), &q));
    EXPECT_TRUE(SameRotation(q, AxisAngleToQuaternion(kAxisY, kHalfPI), 1e-6f));

    // Here up is not perpendicular to forward. Forward takes precedence, so z must still land on
    // it exactly.
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 1, 1), Vector3f(0, 1, 0), &q));
    EXPECT_TRUE(VectorsNear(RotateVectorByQuaternion(q, kAxisZ), NormalizeVector3(Vector3f(1, 1, 1)), 1e-6f));

    // The sentinel is not of unit length, so no valid rotation could be mistaken for it.
    const Quaternionf sentinel(1, 2, 3, 4);
    // Zero forward, forward parallel to up, and zero up: in all three the cross product of up and
    // forward is zero, leaving no sideways axis to build from.
    const Vector3f failures[][2] = {{Vector3f(), Vector3f(0, 1, 0)},
                                    {Vector3f(0, 2, 0), Vector3f(0, 1, 0)},
                                    {Vector3f(0, 0, 1), Vector3f()}};
    for (const auto& input : failures)
    {
        Quaternionf out = sentinel;
        EXPECT_FALSE(LookRotationToQuaternion(input[0], input[1], &out));
        EXPECT_EQ(out, sentinel);
    }
}
