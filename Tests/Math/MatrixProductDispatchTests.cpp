/*
 * Checks that the scalar and SSE matrix routines agree, and that the dispatched functions give the
 * same answers whichever path the processor flag selects. ProductCases supplies a table of
 * matrices that the tests pick from by index. The flag is global state, so the fixture saves it
 * before a test and puts it back afterwards. The dispatch tests first set the flag, then call the
 * dispatched function, then compare with results built from MatrixProduct4x4Scalar.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/ProcessorSSE.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

namespace
{
// CPUID leaf 1 reports SSE in bit 25 of EDX.
const int kSSEBit = 1 << 25;

// The order is part of the contract: tests take entries 2, 3 and 5 by index, and the array test
// reads entries 2 to 6. Add new matrices at the end.
std::vector<Matrix4x4f> ProductCases()
{
    std::vector<Matrix4x4f> cases;
    cases.push_back(IdentityMatrix4x4());
    cases.push_back(Matrix4x4f());
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, -2, 3), NormalizeQuaternion(Quaternionf(0.3f, -0.2f, 0.5f, 0.8f)), Vector3f(2, 0.5f, -1));
    cases.push_back(m);
    m.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    cases.push_back(m);
    m.SetOrtho(-4, 4, -3, 3, -1, 100);
    cases.push_back(m);
    // An asymmetric fill whose values are exact in float: index 0 gives -5, index 1 gives 7 - 5 +
    // 0.125 = 2.125.
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = float((i * 7) % 11) - 5.0f + 0.125f * float(i);
    cases.push_back(m);
    // Mixes magnitudes nine orders apart with alternating signs, so large terms can cancel and
    // small ones get lost in the sums.
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = (i % 3 == 0 ? 1e6f : 1e-3f) * (i % 2 ? -1.0f : 1.0f);
    cases.push_back(m);
    return cases;
}

// Restores the processor flag so each test may force a path.
class MatrixDispatch : public ::testing::Test
{
protected:
    void SetUp() override { m_SavedFlag = GetProcessorSSEFlag(); }
    void TearDown() override { SetProcessorSSEFlag(m_SavedFlag); }

    int m_SavedFlag = -1;
};
}

TEST_F(MatrixDispatch, ProbeReportsTheSSEFeatureBit)
{
    // Setting -1 discards the stored answer, so the next read has to detect the processor again.
    // The second read must then repeat that result.
    SetProcessorSSEFlag(-1);
    int flag = GetProcessorSSEFlag();
    // Every x86-64 processor has SSE; the flag is the bit itself, not a boolean.
    EXPECT_EQ(flag, kSSEBit);
    EXPECT_EQ(GetProcessorSSEFlag(), flag);
}

TEST_F(MatrixDispatch, ScalarAndSSEProductsAgreeOnATable)
{
    const std::vector<Matrix4x4f> cases = ProductCases();
    for (size_t i = 0; i < cases.size(); ++i)
        for (size_t j = 0; j < cases.size(); ++j)
        {
            Matrix4x4f scalar, sse;
            MatrixProduct4x4Scalar(cases[i], cases[j], scalar);
            MultiplyMatrices4x4SSE(cases[i], cases[j], sse);
            // The tolerance grows with the largest element of the product. The last entry times
            // itself reaches about 1e12, where a float cannot resolve 1e-6, so a fixed limit would
            // be meaningless.
            float tolerance = 1e-6f;
            for (float value : scalar.m_Data)
                tolerance = std::max(tolerance, std::fabs(value) * 1e-6f);
            EXPECT_TRUE(MatricesNear(sse, scalar, tolerance)) << i << " x " << j;
        }
}

TEST_F(MatrixDispatch, ScalarProductIsRowTimesColumn)
{
    // Small integers keep the products exact. Element (0, 1) is row (1, 2, 0, 0) times column (0,
    // 3, 0, 0) = 6, whereas the reversed order would give 4.
    const float aRows[4][4] = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    const float bRows[4][4] = {{2, 0, 0, 1}, {0, 3, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 1}};
    const float productRows[4][4] = {{2, 6, 0, 1}, {0, 3, 0, 0}, {1, 0, 1, 3}, {0, 0, 0, 1}};
    Matrix4x4f product;
    MatrixProduct4x4Scalar(MatrixFromRows(aRows), MatrixFromRows(bRows), product);
    EXPECT_TRUE(MatricesNear(product, MatrixFromRows(productRows), 0));
    MultiplyMatrices4x4SSE(MatrixFromRows(aRows), MatrixFromRows(bRows), product);
    EXPECT_TRUE(MatricesNear(product, MatrixFromRows(productRows), 0));
}

TEST_F(MatrixDispatch, DispatchedOperationsGiveTheSameAnswerOnBothPaths)
{
    const std::vector<Matrix4x4f> cases = ProductCases();
    const Matrix4x4f& a = cases[2];
    const Matrix4x4f& b = cases[5];
    Matrix4x4f expected;
    MatrixProduct4x4Scalar(a, b, expected);
    Matrix4x4f expectedTranspose = a;
    expectedTranspose.Transpose();

    // 0 forces the scalar path and the SSE bit the vector one. Assertions print the flag to tell
    // which path failed.
    for (int flag : {0, kSSEBit})
    {
        SetProcessorSSEFlag(flag);
        Matrix4x4f product;
        MatrixProduct4x4(a, b, product);
        EXPECT_TRUE(MatricesNear(product, expected, 1e-4f)) << flag;

        // The output may be either operand.
        Matrix4x4f left = a;
        MatrixProduct4x4(left, b, left);
        EXPECT_TRUE(MatricesNear(left, expected, 1e-4f)) << flag;
        Matrix4x4f right = b;
        MatrixProduct4x4(a, right, right);
        EXPECT_TRUE(MatricesNear(right, expected, 1e-4f)) << flag;
        // The hardest aliasing case: both operands and the output are one object, so no input
        // element may be overwritten while it is still needed.
        Matrix4x4f square = a, squareExpected;
        MatrixProduct4x4Scalar(a, a, squareExpected);
        MatrixProduct4x4(square, square, square);
        EXPECT_TRUE(MatricesNear(square, squareExpected, 1e-4f)) << flag;

        Matrix4x4f inPlace = a;
        // The argument goes on the right, so the matrix becomes a * b, not b * a.
        inPlace.MultiplyInPlace(b);
        EXPECT_TRUE(MatricesNear(inPlace, expected, 1e-4f)) << flag;

        Matrix4x4f transposed;
        TransposeMatrix4x4(a, transposed);
        EXPECT_TRUE(MatricesNear(transposed, expectedTranspose, 0)) << flag;
        Matrix4x4f transposedInPlace = a;
        TransposeMatrix4x4(transposedInPlace, transposedInPlace);
        EXPECT_TRUE(MatricesNear(transposedInPlace, expectedTranspose, 0)) << flag;
    }
}

TEST_F(MatrixDispatch, ArrayWithBaseMultipliesBaseThenEachPair)
{
    const std::vector<Matrix4x4f> cases = ProductCases();
    const Matrix4x4f& base = cases[3];
    const int count = 5;
    // The two ranges overlap but are shifted by two, so element i pairs entry i with entry i + 2
    // and a mix-up of the arrays changes the result.
    std::vector<Matrix4x4f> a(cases.begin(), cases.begin() + count);
    std::vector<Matrix4x4f> b(cases.begin() + 2, cases.begin() + 2 + count);

    for (int flag : {0, kSSEBit})
    {
        SetProcessorSSEFlag(flag);
        // The extra last element stays identity unless the routine writes past count.
        std::vector<Matrix4x4f> out(count + 1, IdentityMatrix4x4());
        MultiplyMatrixArrayWithBase4x4(base, a.data(), b.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
        {
            Matrix4x4f first, expected;
            // The expectation follows the order base * a[i] * b[i], grouped from the left.
            MatrixProduct4x4Scalar(base, a[i], first);
            MatrixProduct4x4Scalar(first, b[i], expected);
            float tolerance = 1e-5f;
            for (float value : expected.m_Data)
                tolerance = std::max(tolerance, std::fabs(value) * 1e-5f);
            EXPECT_TRUE(MatricesNear(out[i], expected, tolerance)) << "flag " << flag << " element " << i;
        }
        EXPECT_TRUE(MatricesNear(out[count], IdentityMatrix4x4(), 0));

        // A count of 0 touches nothing, even through null arrays.
        Matrix4x4f untouched = cases[5];
        MultiplyMatrixArrayWithBase4x4(base, a.data(), b.data(), &untouched, 0);
        EXPECT_TRUE(MatricesNear(untouched, cases[5], 0));
        MultiplyMatrixArrayWithBase4x4(base, nullptr, nullptr, nullptr, 0);
    }
}
