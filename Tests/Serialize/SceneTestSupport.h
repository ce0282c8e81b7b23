#pragma once

// Shared by the scene tests of this folder.

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/Vector3.h"

namespace scenetest
{
// Each component within 1e-4 of the expected one.
inline ::testing::AssertionResult VectorNear(const Vector3f& expected, const Vector3f& actual)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(expected[i] - actual[i]) <= 1e-4f))
            return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << "), got (" << actual.x << ", " << actual.y << ", "
                                                 << actual.z << ")";
    }
    return ::testing::AssertionSuccess();
}
} // namespace scenetest
