/*
 * Sets up and takes down the engine state the transform tests need, builds their objects, and
 * compares float results within a tolerance. SetUp fills the class registry before the message
 * tables, because the recorder's callback hangs on its registered class. After that, a transform
 * change reaches RecordTransformChanged, which appends to the one list behind Received(). Objects
 * built through the fixture are noted by instance ID, and TearDown deletes them by that ID before
 * comparing the live count with the one taken at the end of SetUp.
 */
#include "Tests/Graphics/Transform/TransformTestSupport.h"

#include <cmath>
#include <sstream>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/MainThread.h"

namespace transformtest
{
QUARN_IMPLEMENT_OBJECT_CLASS(ChangeRecorder)

std::vector<std::string>& Received()
{
    // Shared by recorders and tests alike and outlives them, so the fixture has to clear it.
    static std::vector<std::string> received;
    return received;
}

namespace
{
void RecordTransformChanged(Object* receiver, int messageID, const MessageArgument& argument)
{
    ChangeRecorder* recorder = static_cast<ChangeRecorder*>(receiver);
    // Label "a" and mask 3 give "a:3". The record comes before the callback, so changes that
    // onChange itself makes are listed after the one that caused them.
    Received().push_back(recorder->label + ":" + std::to_string(argument.GetInt()));
    // Calling an empty std::function throws, and most recorders may have none set.
    if (recorder->onChange)
        recorder->onChange(argument.GetInt());
}
} // namespace

void TransformTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    // Transform's implementation is provided after the registry is emptied and before the engine
    // classes are registered; the registry is built once the recorder is in too.
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(ChangeRecorder::kClassID, &ChangeRecorder::RegisterClass, nullptr,
                                            nullptr);
    Object::BuildClassRegistry();

    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    // Registered between the identifiers and the tables: BuildMessageTables comes last so that it
    // sees this callback.
    GameObject::RegisterMessageCallback(ChangeRecorder::kClassID, kTransformChanged, &RecordTransformChanged,
                                        MessageArgument::kIntParameter);
    handler.BuildMessageTables();

    Received().clear();
    // Taken last, so objects that setup itself left alive do not count as leaks.
    m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
}

void TransformTest::TearDown()
{
    // IDs are kept instead of pointers, so an object the test already deleted leaves no dangling
    // pointer here.
    for (int32_t instanceID : m_Created)
        DeleteObject(FindObjectByInstanceID(instanceID));
    GetMessageHandler().Cleanup();
    EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
    EXPECT_TRUE(GetActiveGameObjectLists().tagged.IsEmpty());
    EXPECT_TRUE(GetActiveGameObjectLists().untagged.IsEmpty());
}

Transform* TransformTest::MakeTransform(const char* name, const char* label, bool active)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    m_Created.push_back(gameObject->GetInstanceID());
    gameObject->SetName(name);
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    m_Created.push_back(transform->GetInstanceID());
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    if (label != nullptr)
    {
        ChangeRecorder* recorder = static_cast<ChangeRecorder*>(CreateObjectOfClass(ChangeRecorder::kClassID));
        m_Created.push_back(recorder->GetInstanceID());
        recorder->label = label;
        gameObject->AddComponentInternal(recorder);
    }
    // Activation waits until the components are attached.
    if (active)
        gameObject->Activate();
    // This empties the shared list, so messages from earlier objects that were not yet taken are
    // lost as well.
    Received().clear();
    return transform;
}

Transform* TransformTest::MakeLooseTransform()
{
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    m_Created.push_back(transform->GetInstanceID());
    transform->ResetToDefaults();
    return transform;
}

ChangeRecorder* TransformTest::RecorderOf(Transform& transform)
{
    return transform.QueryComponent<ChangeRecorder>();
}

std::vector<std::string> TransformTest::TakeReceived()
{
    // A copy is needed, because the next line empties the list that Received() refers to.
    std::vector<std::string> received = Received();
    Received().clear();
    return received;
}

namespace
{
std::string Describe(const float* values, int count)
{
    std::ostringstream text;
    text << "(";
    for (int i = 0; i < count; ++i)
        text << (i != 0 ? ", " : "") << values[i];
    text << ")";
    return text.str();
}

::testing::AssertionResult FloatsNear(const float* expected, const float* actual, int count, float tolerance)
{
    for (int i = 0; i < count; ++i)
    {
        // Written as a negated <= so that NaN fails: a comparison with NaN is false, and a plain >
        // would let it pass.
        if (!(std::fabs(expected[i] - actual[i]) <= tolerance))
        {
            return ::testing::AssertionFailure() << "expected " << Describe(expected, count) << ", got "
                                                 << Describe(actual, count) << " (element " << i << ")";
        }
    }
    return ::testing::AssertionSuccess();
}
} // namespace

::testing::AssertionResult VectorNear(const Vector3f& expected, const Vector3f& actual, float tolerance)
{
    return FloatsNear(expected.GetPtr(), actual.GetPtr(), 3, tolerance);
}

::testing::AssertionResult QuaternionNear(const Quaternionf& expected, const Quaternionf& actual, float tolerance)
{
    // q and -q are the same rotation.
    const Quaternionf flipped = Dot(expected, actual) < 0.0f ? -actual : actual;
    // Reads four floats starting at x, so the quaternion's components must lie one after another.
    // For (0, 0, 0, 1) against (0, 0, 0, -1) the dot product is -1, the actual value is negated,
    // and the two match.
    return FloatsNear(&expected.x, &flipped.x, 4, tolerance);
}

::testing::AssertionResult MatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, float tolerance)
{
    return FloatsNear(expected.GetPtr(), actual.GetPtr(), 16, tolerance);
}

::testing::AssertionResult Matrix3Near(const Matrix3x3f& expected, const Matrix3x3f& actual, float tolerance)
{
    return FloatsNear(expected.GetPtr(), actual.GetPtr(), 9, tolerance);
}

Quaternionf AxisAngleDegrees(const Vector3f& axis, float degrees)
{
    // The axis is normalized first, so callers may pass one of another length, such as (0, 2, 0).
    // An angle of 180 degrees becomes 3.14159265 radians.
    return AxisAngleToQuaternion(NormalizeVector3(axis), degrees * 3.14159265f / 180.0f);
}
} // namespace transformtest
