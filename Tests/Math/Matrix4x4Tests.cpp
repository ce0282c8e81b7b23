/*
 * Checks the storage layout, builders, inverses, projections and array transforms of Matrix4x4f.
 * Expected values are either worked out by hand or reached by a second route through the math
 * code, with MatrixProduct4x4Scalar as the usual reference product. A tolerance of 0 is passed
 * where two results must agree exactly, and a small one where rounding may differ. The tests build
 * their own matrices and share no state, so they can run in any order.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

TEST(Matrix4x4, ElementRowColumnLivesAtColumnTimesFourPlusRow)
{
    Matrix4x4f m;
    // The value encodes its own position, so swapped indices show up: cell (1, 2) holds 12 and
    // must sit at index 2 * 4 + 1 = 9, while cell (2, 1) holds 21 at index 6.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m.Get(row, column) = float(row * 10 + column);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(m.m_Data[column * 4 + row], float(row * 10 + column));

    // Translation fills the first three elements of the last column, indices 12 to 14. Points pick
    // it up and directions do not, hence (6, 7, 8) against an unchanged (1, 1, 1).
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(5, 6, 7));
    EXPECT_EQ(translate.m_Data[12], 5.0f);
    EXPECT_EQ(translate.m_Data[13], 6.0f);
    EXPECT_EQ(translate.m_Data[14], 7.0f);
    EXPECT_EQ(translate.m_Data[15], 1.0f);
    EXPECT_EQ(translate.MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(6, 7, 8));
    EXPECT_EQ(translate.MultiplyVector3(Vector3f(1, 1, 1)), Vector3f(1, 1, 1));
}

TEST(Matrix4x4, IdentityConstantAndIsIdentityStrictness)
{
    EXPECT_TRUE(MatricesNear(Matrix4x4f::identity, IdentityMatrix4x4(), 0));
    EXPECT_TRUE(Matrix4x4f::identity.IsIdentity());

    Matrix4x4f nearly = IdentityMatrix4x4();
    // One off-diagonal and one diagonal element are disturbed, because the first is measured
    // against 0 and the second against 1. Element (2, 1) equals the epsilon passed explicitly
    // below, so a comparison that accepted equality would fail the test.
    nearly.Get(2, 1) = 0.000009f;
    nearly.Get(3, 3) = 1.000009f;
    EXPECT_TRUE(nearly.IsIdentity());
    EXPECT_FALSE(nearly.IsIdentity(0.000009f));  // strictly less than epsilon
    nearly.Get(0, 3) = 0.00002f;
    EXPECT_FALSE(nearly.IsIdentity());

    Matrix4x4f a = IdentityMatrix4x4(), b = IdentityMatrix4x4();
    // 0.5 is exact in binary, so the difference lands precisely on the first limit and must be
    // rejected there.
    b.m_Data[7] = 0.5f;
    EXPECT_FALSE(CompareApproximately(a, b, 0.5f));
    EXPECT_TRUE(CompareApproximately(a, b, 0.50001f));
}

TEST(Matrix4x4, BuildersFromAxesAndThreeByThree)
{
    Matrix4x4f m;
    // The axes become columns and describe a quarter turn about z. The point (1, 0, 0) turns into
    // (0, 1, 0), and adding the position gives (1, 3, 3).
    m.SetPositionAndAxes(Vector3f(1, 2, 3), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1));
    EXPECT_EQ(m.GetAxisX(), Vector3f(0, 1, 0));
    EXPECT_EQ(m.GetPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(m.MultiplyPoint3(Vector3f(1, 0, 0)), Vector3f(1, 3, 3));
    EXPECT_EQ(m.Get(3, 3), 1.0f);

    Matrix4x4f rows;
    // The same axes written as rows give the transposed rotation: the 1 moves from cell (1, 0) to
    // (0, 1), and the -1 goes the other way.
    rows.SetRowsFromAxes(Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1));
    EXPECT_EQ(rows.Get(0, 1), 1.0f);
    EXPECT_EQ(rows.Get(1, 0), -1.0f);
    EXPECT_EQ(rows.GetPosition(), Vector3f());
    EXPECT_EQ(rows.Get(3, 3), 1.0f);

    Matrix3x3f small;
    small.SetScale(Vector3f(2, 3, 4));
    // Widening has to supply the fourth row and column of an identity, or the exact match with a
    // 4x4 scale matrix fails.
    Matrix4x4f wide(small);
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 3, 4));
    EXPECT_TRUE(MatricesNear(wide, scale, 0));
}

TEST(Matrix4x4, ScaleAndTranslateMultiplyOnTheRight)
{
    Matrix4x4f base;
    base.SetTRS(Vector3f(1, -2, 3), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f), Vector3f(1, 2, 3));
    base.Get(3, 0) = 0.25f;  // a projective row so all four rows are exercised

    Matrix4x4f scale, translate, expected;
    scale.SetScale(Vector3f(2, -1, 0.5f));
    translate.SetTranslate(Vector3f(4, 5, -6));

    // Scaling on the right multiplies the first three columns of base by 2, -1 and 0.5 and leaves
    // the position column alone. Scaling on the left would change rows instead.
    Matrix4x4f scaled = base;
    scaled.Scale(Vector3f(2, -1, 0.5f));
    MatrixProduct4x4Scalar(base, scale, expected);
    EXPECT_TRUE(MatricesNear(scaled, expected, 1e-5f));

    // Translating on the right moves along the axes of base and also reaches the bottom row:
    // element (3, 3) becomes 0.25 * 4 + 1 = 2. Code that updated only the first three rows would
    // miss that.
    Matrix4x4f translated = base;
    translated.Translate(Vector3f(4, 5, -6));
    MatrixProduct4x4Scalar(base, translate, expected);
    EXPECT_TRUE(MatricesNear(translated, expected, 1e-5f));
}

TEST(Matrix4x4, TRSAppliesScaleThenRotationThenTranslation)
{
    const Vector3f t(1, 2, 3), s(2, 0.5f, -1);
    const Quaternionf q = NormalizeQuaternion(Quaternionf(0.3f, -0.2f, 0.5f, 0.8f));
    Matrix4x4f trs;
    trs.SetTRS(t, q, s);
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(-2, 3, 0.5f)};
    // The expectation is composed from vector operations, independent of the matrix. The origin
    // isolates the translation, and (1, 0, 0) is stretched to (2, 0, 0) before it is rotated.
    for (const Vector3f& p : points)
        EXPECT_TRUE(VectorsNear(trs.MultiplyPoint3(p), t + RotateVectorByQuaternion(q, Scale(s, p)), 1e-5f));
    EXPECT_EQ(trs.Get(3, 3), 1.0f);
    EXPECT_EQ(trs.Get(3, 1), 0.0f);
}

TEST(Matrix4x4, TRInverseUndoesTR)
{
    struct Case
    {
        Vector3f t;
        Quaternionf q;
    };
    const Case cases[] = {
        {Vector3f(0, 0, 0), Quaternionf::identity()},
        {Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.0f)},
        {Vector3f(-5, 0.5f, 10), NormalizeQuaternion(Quaternionf(0.3f, -0.2f, 0.5f, 0.8f))},
    };
    for (const Case& c : cases)
    {
        // The inverse has to carry the translation rotated back and negated, not just negated. The
        // identity rotation cannot reveal that mistake, but the other two cases can.
        Matrix4x4f tr, inverse, product;
        tr.SetTR(c.t, c.q);
        inverse.SetTRInverse(c.t, c.q);
        MatrixProduct4x4(tr, inverse, product);
        EXPECT_TRUE(product.IsIdentity());
        MatrixProduct4x4(inverse, tr, product);
        EXPECT_TRUE(product.IsIdentity());
        EXPECT_TRUE(VectorsNear(inverse.MultiplyPoint3(c.t), Vector3f(), 1e-5f));
    }
}

TEST(Matrix4x4, GeneralInverseOfInvertibleMatrices)
{
    // Zeros on the diagonal mean that elimination without row swaps would divide by a zero pivot,
    // at the first column and again at the third.
    const float swapNeeded[4][4] = {{0, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 3}, {0, 0, 4, 0}};
    const float dense[4][4] = {{4, 7, 2, 3}, {0, 5, 1, 9}, {8, 1, 6, 2}, {3, 3, 2, 1}};
    // The bottom row is (0, 0, -1, 0), so an inverse that assumed an affine matrix would be wrong
    // here.
    const float projective[4][4] = {{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1.002f, -0.2002f}, {0, 0, -1, 0}};
    std::vector<Matrix4x4f> matrices = {IdentityMatrix4x4(), MatrixFromRows(swapNeeded), MatrixFromRows(dense),
                                        MatrixFromRows(projective)};
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(3, -1, 2), NormalizeQuaternion(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f)), Vector3f(2, 3, 0.5f));
    matrices.push_back(trs);

    for (const Matrix4x4f& m : matrices)
    {
        Matrix4x4f inverse, product;
        ASSERT_TRUE(InvertMatrix4x4General(m, inverse));
        MatrixProduct4x4Scalar(m, inverse, product);
        EXPECT_TRUE(product.IsIdentity(1e-5f));

        // In place gives the same answer.
        Matrix4x4f inPlace = m;
        // Source and destination are one object, so the input must be fully read before any of it
        // is overwritten.
        ASSERT_TRUE(InvertMatrix4x4General(inPlace, inPlace));
        EXPECT_TRUE(MatricesNear(inPlace, inverse, 0));
    }
}

TEST(Matrix4x4, GeneralInverseOfSingularMatrixLeavesOutUntouched)
{
    // Singular for different reasons: column 1 is all zeros here, and rows 0 and 1 are identical
    // in the next matrix. A default-constructed matrix is expected to be rejected too.
    const float zeroColumn[4][4] = {{1, 0, 2, 3}, {4, 0, 5, 6}, {7, 0, 8, 9}, {1, 0, 1, 1}};
    const float equalRows[4][4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    const Matrix4x4f singulars[] = {MatrixFromRows(zeroColumn), MatrixFromRows(equalRows), Matrix4x4f()};
    for (const Matrix4x4f& singular : singulars)
    {
        // The sixteen distinct values 100 to 115 expose even a partial write made before the
        // singularity is noticed.
        Matrix4x4f out;
        for (int i = 0; i < 16; ++i)
            out.m_Data[i] = 100.0f + i;
        const Matrix4x4f before = out;
        EXPECT_FALSE(InvertMatrix4x4General(singular, out));
        EXPECT_TRUE(MatricesNear(out, before, 0));
    }
}

TEST(Matrix4x4, AffineInverseMatchesGeneralAndZeroesWhenNearSingular)
{
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(3, -1, 2), NormalizeQuaternion(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f)), Vector3f(2, 3, 0.5f));
    Matrix4x4f affineInverse, generalInverse;
    ASSERT_TRUE(InvertMatrix3x4(trs, affineInverse));
    ASSERT_TRUE(InvertMatrix4x4General(trs, generalInverse));
    EXPECT_TRUE(MatricesNear(affineInverse, generalInverse, 1e-5f));
    EXPECT_EQ(affineInverse.Get(3, 0), 0.0f);
    EXPECT_EQ(affineInverse.Get(3, 3), 1.0f);

    Matrix4x4f inPlace = trs;
    ASSERT_TRUE(InvertMatrix3x4(inPlace, inPlace));
    EXPECT_TRUE(MatricesNear(inPlace, affineInverse, 0));

    struct Case
    {
        float scale;
        bool invertible;
    };
    // det = scale³: 1e-5 gives det² = 1e-30, below the 1e-25 limit; 1e-4 gives 1e-24.
    const Case cases[] = {{1e-5f, false}, {1e-4f, true}, {0.0f, false}};
    for (const Case& c : cases)
    {
        Matrix4x4f scale;
        scale.SetScale(Vector3f(c.scale, c.scale, c.scale));
        scale.SetPosition(Vector3f(1, 2, 3));
        // Starting from identity proves that a failed affine inverse overwrites its output, unlike
        // the general inverse, which leaves it as it was. Callers cannot rely on the old contents
        // after a false return.
        Matrix4x4f out = IdentityMatrix4x4();
        EXPECT_EQ(InvertMatrix3x4(scale, out), c.invertible) << c.scale;
        if (c.invertible)
        {
            // The expected element is about 10000, so a tolerance of 1 allows a relative error of
            // 1e-4.
            EXPECT_NEAR(out.Get(0, 0), 1.0f / c.scale, 1.0f);
        }
        else
        {
            EXPECT_TRUE(MatricesNear(out, Matrix4x4f(), 0));
        }
    }
}

TEST(Matrix4x4, PerspectiveAndOrthoProjectTheirVolumeOntoTheUnitCube)
{
    Matrix4x4f perspective;
    // Arguments are the vertical field of view in degrees, aspect, near and far. The aspect halves
    // the x scale: 1 / 2 = 0.5.
    perspective.SetPerspective(90.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(perspective.Get(1, 1), 1.0f, 1e-6f);  // cot(45°)
    EXPECT_NEAR(perspective.Get(0, 0), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(perspective.Get(2, 2), 102.0f / -100.0f);
    EXPECT_FLOAT_EQ(perspective.Get(2, 3), 2.0f * 101.0f / -100.0f);
    EXPECT_EQ(perspective.Get(3, 2), -1.0f);
    EXPECT_EQ(perspective.Get(3, 3), 0.0f);

    Vector3f projected;
    ASSERT_TRUE(perspective.PerspectiveMultiplyPoint3(Vector3f(0, 0, -1), projected));
    EXPECT_TRUE(VectorsNear(projected, Vector3f(0, 0, -1), 1e-5f));
    // The far top right corner: x and y both become 101, z becomes 1.02 * 101 - 2.02 = 101, and w
    // is 101, so the division yields (1, 1, 1).
    ASSERT_TRUE(perspective.PerspectiveMultiplyPoint3(Vector3f(202, 101, -101), projected));
    EXPECT_TRUE(VectorsNear(projected, Vector3f(1, 1, 1), 1e-5f));

    // A point on the camera plane has w = 0: no projection, and a zero result.
    projected = Vector3f(7, 7, 7);
    EXPECT_FALSE(perspective.PerspectiveMultiplyPoint3(Vector3f(3, 4, 0), projected));
    EXPECT_EQ(projected, Vector3f(0, 0, 0));

    Matrix4x4f ortho;
    // Arguments run left, right, bottom, top, near, far. The view looks down negative z, so the
    // near distance 0.5 corresponds to z = -0.5 and maps to -1.
    ortho.SetOrtho(-2, 6, 1, 5, 0.5f, 10.5f);
    EXPECT_TRUE(VectorsNear(ortho.MultiplyPoint3(Vector3f(-2, 1, -0.5f)), Vector3f(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(VectorsNear(ortho.MultiplyPoint3(Vector3f(6, 5, -10.5f)), Vector3f(1, 1, 1), 1e-6f));
    EXPECT_EQ(ortho.Get(3, 3), 1.0f);
    EXPECT_EQ(ortho.Get(3, 0), 0.0f);
}

TEST(Matrix4x4, ArrayTransformsMatchSinglePointsForEveryRemainder)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(NormalizeVector3(Vector3f(1, 1, 0)), 0.8f), Vector3f(2, 1, 3));
    // Counts 0 to 9 cover every remainder of a division by four, with and without full groups
    // before it.
    for (int count = 0; count <= 9; ++count)
    {
        std::vector<Vector3f> in(count), points(count + 1, Vector3f(-9, -9, -9)), directions(count + 1, Vector3f(-9, -9, -9));
        for (int i = 0; i < count; ++i)
            in[i] = Vector3f(float(i), float(i) * 0.5f - 1.0f, 2.0f - float(i));
        TransformPointArray3x4(m, in.data(), points.data(), count);
        TransformDirectionArray3x3(m, in.data(), directions.data(), count);
        for (int i = 0; i < count; ++i)
        {
            // Exact equality: the array versions must round just as the single-point ones do.
            EXPECT_EQ(points[i], m.MultiplyPoint3(in[i]));
            EXPECT_EQ(directions[i], m.MultiplyVector3(in[i]));
        }
        // Nothing past the end is written.
        EXPECT_EQ(points[count], Vector3f(-9, -9, -9));
        EXPECT_EQ(directions[count], Vector3f(-9, -9, -9));

        std::vector<Vector3f> inPlace = in;
        TransformPointArray3x4(m, inPlace.data(), inPlace.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(inPlace[i], points[i]);
    }
}
