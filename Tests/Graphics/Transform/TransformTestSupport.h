#pragma once

// Shared by the transform tests: the engine's class list with Transform provided, a component
// class that records every "OnTransformChanged" it receives, and a fixture that builds game
// objects with a transform (and optionally a recorder) and deletes them afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/TestSupport/LogCapture.h"

namespace transformtest
{
// "label:mask" for every "OnTransformChanged" a recorder received, in order.
std::vector<std::string>& Received();

class ChangeRecorder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ChangeRecorder, Component, 199)
public:
    ChangeRecorder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    std::string label;
    // Runs inside the handler, after the record.
    std::function<void(int mask)> onChange;
};

class TransformTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A game object named `name` with a transform and, when `label` is given, a recorder; active
    // unless asked otherwise. The messages its creation caused are forgotten.
    Transform* MakeTransform(const char* name, const char* label = nullptr, bool active = true);
    // A transform on no game object.
    Transform* MakeLooseTransform();
    ChangeRecorder* RecorderOf(Transform& transform);
    // What the recorders received since the last call.
    std::vector<std::string> TakeReceived();

    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

typedef std::vector<std::string> Strings;

::testing::AssertionResult VectorNear(const Vector3f& expected, const Vector3f& actual, float tolerance = 1e-4f);
::testing::AssertionResult QuaternionNear(const Quaternionf& expected, const Quaternionf& actual,
                                          float tolerance = 1e-4f);
::testing::AssertionResult MatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, float tolerance = 1e-4f);
::testing::AssertionResult Matrix3Near(const Matrix3x3f& expected, const Matrix3x3f& actual,
                                       float tolerance = 1e-4f);

Quaternionf AxisAngleDegrees(const Vector3f& axis, float degrees);
} // namespace transformtest
