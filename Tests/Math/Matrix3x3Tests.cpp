/*
 * Checks Matrix3x3f: its storage layout, multiplication order, the ways of building a rotation,
 * and inversion. The results are compared with independent routes to the same matrix, such as a
 * quaternion or a transposed inverse, or by multiplying known vectors. A tolerance of 0 marks
 * results that must match exactly. Several operations change the matrix in place, so the tests
 * copy it first wherever the original is needed again.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

TEST(Matrix3x3, IsColumnMajorAndBuildsFromAxesOrRows)
{
    Matrix3x3f m;
    // Axes become columns, so the nine values land in m_Data in order. Get takes row then column
    // and reads index row + 3 * column: Get(0, 2) is element 6, which holds 7.
    m.SetAxes(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.m_Data[i], float(i + 1));
    EXPECT_EQ(m.Get(2, 0), 3.0f);
    EXPECT_EQ(m.Get(0, 2), 7.0f);

    Matrix3x3f rows;
    rows.SetRowsFromAxes(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    // Transposing in place turns the columns into rows, which must equal the matrix built from the
    // same vectors as rows.
    m.Transpose();
    EXPECT_TRUE(MatricesNear(rows, m, 0));

    // Each row is dotted with the vector: (1, 2, 3) gives 1 - 3 = -2, and so do the others. The y
    // unit vector below picks out the middle column.
    EXPECT_EQ(rows.MultiplyVector3(Vector3f(1, 0, -1)), Vector3f(-2, -2, -2));
    EXPECT_EQ(Matrix3x3MultiplyVector3(rows, Vector3f(0, 1, 0)), Vector3f(2, 5, 8));

    Matrix4x4f wide;
    // Distinct values make each element identifiable, so a copy that ignored the four-float column
    // stride or swapped rows and columns would fail.
    for (int i = 0; i < 16; ++i)
        wide.m_Data[i] = float(i);
    Matrix3x3f upper(wide);
    EXPECT_EQ(upper.Get(2, 1), wide.Get(2, 1));
    EXPECT_EQ(upper.Get(1, 2), wide.Get(1, 2));
    EXPECT_EQ(upper.Get(0, 0), 0.0f);
}

TEST(Matrix3x3, MultiplyInPlaceIsThisTimesOther)
{
    Matrix3x3f rotation, scale;
    rotation.SetAxisAngle(Vector3f(0, 0, 1), kHalfPI);
    // Unequal factors make the order visible: rotating first would carry x onto y and then scale
    // it by 3, giving (0, 3, 0) instead of (0, 2, 0).
    scale.SetScale(Vector3f(2, 3, 4));
    Matrix3x3f product = rotation;
    product.MultiplyInPlace(scale);
    // Scale first, then rotate: x scaled by 2 lands on +y.
    EXPECT_TRUE(VectorsNear(product.MultiplyVector3(Vector3f(1, 0, 0)), Vector3f(0, 2, 0), 1e-6f));
    EXPECT_TRUE(MatricesNear(product, rotation * scale, 0));
}

TEST(Matrix3x3, AxisAngleMatchesTheQuaternionOfTheSameTurn)
{
    // The slanted axis is normalized because a rotation built from an axis and angle assumes unit
    // length. The angles cover a negative turn, no turn and a half turn.
    const Vector3f axes[] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), NormalizeVector3(Vector3f(1, -2, 0.5f))};
    for (const Vector3f& axis : axes)
        for (float angle : {-2.0f, 0.0f, 0.4f, kPI})
        {
            Matrix3x3f fromAxisAngle, fromQuaternion;
            fromAxisAngle.SetAxisAngle(axis, angle);
            QuaternionToMatrix3x3(AxisAngleToQuaternion(axis, angle), fromQuaternion);
            EXPECT_TRUE(MatricesNear(fromAxisAngle, fromQuaternion, 1e-6f)) << angle;
        }
}

TEST(Matrix3x3, FromToRotationMapsFromOntoTo)
{
    struct Case
    {
        Vector3f from, to;
    };
    // All vectors have unit length, since a rotation cannot change length; for example 0.48² +
    // 0.6² + 0.64² = 1.
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0)},   {Vector3f(0, 1, 0), Vector3f(0, 0, 1)},
        {Vector3f(0.6f, 0.8f, 0), Vector3f(0, 0.6f, -0.8f)},
        // Opposite vectors, including the ones where the first perpendicular candidate vanishes.
        {Vector3f(1, 0, 0), Vector3f(-1, 0, 0)},  {Vector3f(0, 1, 0), Vector3f(0, -1, 0)},
        {Vector3f(0, 0, 1), Vector3f(0, 0, -1)},  {Vector3f(0.48f, 0.6f, 0.64f), Vector3f(-0.48f, -0.6f, -0.64f)},
    };
    for (const Case& c : cases)
    {
        Matrix3x3f m;
        m.SetFromToRotation(c.from, c.to);
        EXPECT_TRUE(VectorsNear(m.MultiplyVector3(c.from), c.to, 1e-5f))
            << c.from.x << " " << c.from.y << " " << c.from.z;
        // A rotation: orthonormal columns.
        Matrix3x3f transposed = m;
        transposed.Transpose();
        Matrix3x3f identity;
        identity.SetIdentity();
        // For orthonormal columns the transpose is the inverse, so this product must be the
        // identity.
        EXPECT_TRUE(MatricesNear(m * transposed, identity, 1e-5f));
    }

    Matrix3x3f same;
    // Equal vectors must give the identity exactly, with no rounding residue.
    same.SetFromToRotation(Vector3f(0, 0, 1), Vector3f(0, 0, 1));
    Matrix3x3f identity;
    identity.SetIdentity();
    EXPECT_TRUE(MatricesNear(same, identity, 0));
}

TEST(Matrix3x3, InvertAndNormalMatrix)
{
    Matrix3x3f m;
    // The determinant is 2 * 12 - 1 * (0 - 1) = 25, well away from singular.
    m.SetRowsFromAxes(Vector3f(2, 1, 0), Vector3f(0, 3, 1), Vector3f(1, 0, 4));
    Matrix3x3f inverse = m;
    ASSERT_TRUE(inverse.Invert());
    Matrix3x3f identity;
    identity.SetIdentity();
    EXPECT_TRUE(MatricesNear(m * inverse, identity, 1e-6f));

    Matrix3x3f normal = m;
    ASSERT_TRUE(normal.InvertTranspose());
    // Done only after the product check above, which needs the untransposed inverse.
    // InvertTranspose must then match inverting and transposing separately, bit for bit.
    inverse.Transpose();
    EXPECT_TRUE(MatricesNear(normal, inverse, 0));

    // Singular: a zero column, or two equal rows. Left unchanged.
    Matrix3x3f singulars[2];
    singulars[0].SetAxes(Vector3f(1, 2, 3), Vector3f(), Vector3f(4, 5, 6));
    singulars[1].SetRowsFromAxes(Vector3f(1, 2, 3), Vector3f(1, 2, 3), Vector3f(0, 0, 1));
    for (const Matrix3x3f& singular : singulars)
    {
        // The same copy goes through both calls, so the second one relies on the first having left
        // it unchanged.
        Matrix3x3f copy = singular;
        EXPECT_FALSE(copy.Invert());
        EXPECT_TRUE(MatricesNear(copy, singular, 0));
        EXPECT_FALSE(copy.InvertTranspose());
        EXPECT_TRUE(MatricesNear(copy, singular, 0));
    }
}

TEST(Matrix3x3, LookRotationBuildsOrthonormalColumnsOrFailsUntouched)
{
    Matrix3x3f m;
    // Neither input is unit length, so the identity appears only if the function normalizes the
    // axes it builds.
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, 0, 5), Vector3f(0, 2, 0), &m));
    Matrix3x3f identity;
    identity.SetIdentity();
    EXPECT_TRUE(MatricesNear(m, identity, 1e-6f));

    // Forward ends up in the third column and up in the second, so multiplying the z and y unit
    // vectors returns them.
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, -1, 0), Vector3f(0, 0, 1), &m));
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(Vector3f(0, 0, 1)), Vector3f(0, -1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(Vector3f(0, 1, 0)), Vector3f(0, 0, 1), 1e-6f));

    Matrix3x3f untouched;
    untouched.SetScale(Vector3f(7, 7, 7));
    Matrix3x3f out = untouched;
    // Here forward is nearly zero as well as parallel to up; in the next call it is long enough
    // but points opposite to up. Parallel vectors have a zero cross product, which leaves no
    // sideways axis to build, so the output must keep its scale of 7.
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 0.000001f, 0), Vector3f(0, 1, 0), &out));
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 3, 0), Vector3f(0, -1, 0), &out));
    EXPECT_TRUE(MatricesNear(out, untouched, 0));
}
