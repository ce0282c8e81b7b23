/*
 * Supplies tolerance comparisons for vectors, quaternions and matrices, plus small matrix
 * builders, for use by the math tests. The comparisons return an AssertionResult, so EXPECT_TRUE
 * prints the offending values instead of just "false". The typed matrix overloads forward to the
 * one taking raw floats, and SameRotation settles the sign before handing over to QuaternionsNear.
 */
#pragma once

#include <cmath>
#include <gtest/gtest.h>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline ::testing::AssertionResult VectorsNear(const Vector3f& actual, const Vector3f& expected, float tolerance)
{
    // Tolerance applies per component, not to the distance. The negated <= makes NaN fail, since
    // any comparison with NaN is false; a plain > would let it through.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                                 << ") is not within " << tolerance << " of (" << expected.x << ", "
                                                 << expected.y << ", " << expected.z << ")";
    return ::testing::AssertionSuccess();
}

// Compares the four components as stored, so q and -q count as different here.
inline ::testing::AssertionResult QuaternionsNear(const Quaternionf& actual, const Quaternionf& expected,
                                                  float tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                                 << actual.w << ") is not within " << tolerance << " of ("
                                                 << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                                 << expected.w << ")";
    return ::testing::AssertionSuccess();
}

// q and -q are the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternionf& actual, const Quaternionf& expected, float tolerance)
{
    // A negative dot product means the two lie in opposite hemispheres. For (0, 0, 0, -1) against
    // (0, 0, 0, 1) it is -1, so the first is negated and then matches.
    if (Dot(actual, expected) < 0.0f)
        return QuaternionsNear(-actual, expected, tolerance);
    return QuaternionsNear(actual, expected, tolerance);
}

// Both pointers must have at least count floats. The reported index is the storage position: in a
// column-major 3x3 matrix, element 6 is row 0, column 2.
inline ::testing::AssertionResult MatricesNear(const float* actual, const float* expected, int count, float tolerance)
{
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << " is " << actual[i] << ", expected "
                                                 << expected[i] << " within " << tolerance;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatricesNear(const Matrix4x4f& actual, const Matrix4x4f& expected, float tolerance)
{
    return MatricesNear(actual.m_Data, expected.m_Data, 16, tolerance);
}

inline ::testing::AssertionResult MatricesNear(const Matrix3x3f& actual, const Matrix3x3f& expected, float tolerance)
{
    return MatricesNear(actual.m_Data, expected.m_Data, 9, tolerance);
}

// Lets a test write a matrix as it reads on paper; going through Get keeps that independent of the
// storage order.
inline Matrix4x4f MatrixFromRows(const float rows[4][4])
{
    Matrix4x4f m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m.Get(row, column) = rows[row][column];
    return m;
}

inline Matrix4x4f IdentityMatrix4x4()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}
