/*
 * Builds the physics world the tests run in, takes it down again, and records the messages that
 * ContactRecorder components receive. SetUp works in a fixed order: classes, message callbacks,
 * class initialisers, message tables, and last the time and physics managers in their slots.
 * During a test, messages arrive in HearMessage, which appends them to the one list behind
 * Heard(). Objects made through Create are remembered by instance ID, and TearDown deletes them
 * before the managers and the class cleanups.
 */
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

QUARN_IMPLEMENT_OBJECT_CLASS(dynamicstest::ContactRecorder)

namespace dynamicstest
{
namespace
{
// One handler serves the collision, trigger, joint and controller messages, and the argument's
// type decides which fields are filled. The rest keep their defaults: a joint break has a float
// argument, which no branch takes, so only its label and name are recorded.
void HearMessage(Object* receiver, int messageID, const MessageArgument& argument)
{
    // The unchecked cast relies on SetUp registering this function for ContactRecorder's class ID
    // alone.
    ContactRecorder* recorder = static_cast<ContactRecorder*>(receiver);
    HeardMessage heard;
    heard.label = recorder->label;
    heard.message = GetMessageHandler().GetMessageName(messageID);
    if (argument.GetType() == MessageArgument::kCollisionParameter)
    {
        const Collision& collision = *static_cast<const Collision*>(argument.GetRecord());
        heard.relativeVelocity = collision.GetRelativeVelocity();
        heard.otherColliderID = collision.GetOtherColliderID();
        heard.otherBodyID = collision.GetOtherRigidbodyID();
        for (size_t i = 0; i < collision.contacts.size(); ++i)
            heard.contacts.push_back(collision.GetContact(i));
    }
    else if (argument.GetType() == ClassID::Collider && argument.GetObject() != nullptr)
    {
        heard.argumentID = argument.GetObject()->GetInstanceID();
    }
    else if (argument.GetType() == MessageArgument::kControllerColliderHitParameter && argument.GetRecord() != nullptr)
    {
        // The tests' converter passes the native hit itself.
        const ControllerColliderHit& hit = *static_cast<const ControllerColliderHit*>(argument.GetRecord());
        // A hit without a collider is recorded as 0, the same as the field's default.
        heard.argumentID = hit.collider != nullptr ? hit.collider->GetInstanceID() : 0;
    }
    // Recorded before the callback runs, so onMessage finds its own message in the list, and any
    // messages it sets off come after it.
    Heard().push_back(heard);
    // Calling an empty std::function throws, and a recorder has no callback unless the test sets
    // one.
    if (recorder->onMessage)
        recorder->onMessage(heard.message);
}
} // namespace

// A function-local static, shared by the tests of the process. SetUp and TearDown both clear it so
// that no message carries over into another test.
std::vector<HeardMessage>& Heard()
{
    static std::vector<HeardMessage> heard;
    return heard;
}

std::vector<std::string> HeardNames()
{
    std::vector<std::string> names;
    for (const HeardMessage& heard : Heard())
        names.push_back(heard.label + ":" + heard.message);
    return names;
}

void DynamicsTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    SetForbidImmediateDestroy(false);
    ResetClassRegistryForTests();
    // A failed ASSERT leaves SetUp at once, and gtest then skips the test body.
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    ASSERT_TRUE(ProvideInputClasses());
    ASSERT_TRUE(ProvideMeshClasses());
    ASSERT_TRUE(ProvideDynamicsClasses());
    // The hook has to run before the next call, which registers the engine's class list with the
    // implementations provided so far.
    ProvideMoreClasses();
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(ContactRecorder::kClassID, &ContactRecorder::RegisterClass, nullptr,
                                            nullptr);
    RegisterTestClasses();
    // Comes after the last registration, the test's own classes included.
    Object::BuildClassRegistry();

    MessageHandler& handler = GetMessageHandler();
    // Drops the callbacks of the previous test before this one registers its own.
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kCollisionEnter, &HearMessage,
                                        MessageArgument::kCollisionParameter);
    GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kCollisionStay, &HearMessage,
                                        MessageArgument::kCollisionParameter);
    GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kCollisionExit, &HearMessage,
                                        MessageArgument::kCollisionParameter);
    // Triggers pass the other collider itself, so the argument type is a class ID and not a record
    // type. HearMessage tests for the same value.
    for (const MessageIdentifier* message : {&kTriggerEnter, &kTriggerStay, &kTriggerExit})
        GameObject::RegisterMessageCallback(ContactRecorder::kClassID, *message, &HearMessage, ClassID::Collider);
    GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kJointBreak, &HearMessage,
                                        MessageArgument::kFloatParameter);
    GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kControllerColliderHit, &HearMessage,
                                        MessageArgument::kControllerColliderHitParameter);
    // Has to precede the class initialisers, which make the SDK. A version of 0 starts the test
    // without one.
    PhysicsManager::SetRequestedSDKVersion(m_WithoutSDK ? 0 : kPhysicsSDKVersion);
    Object::RunClassInitializers();
    // Built once the callbacks above are registered.
    handler.BuildMessageTables();

    m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
    m_Time->ResetToDefaults();
    m_Time->AwakeAfterLoad(0);
    GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
    m_Manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    // The physics manager is in its slot before it is reset and woken, and the time manager is
    // already in place by then.
    GetGameManagerTable().managers[kPhysicsManagerSlot] = m_Manager;
    m_Manager->ResetToDefaults();
    m_Manager->AwakeAfterLoad(0);
    Heard().clear();
}

void DynamicsTest::TearDown()
{
    // Game objects first, with their components; then whatever else is left.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
    {
        // The list holds IDs, not pointers, so an object the test has already destroyed is looked
        // up and never touched through a stale address. Components fail the cast and go with their
        // game object.
        if (GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(*it)))
            DestroyObjectImmediate(gameObject);
    }
    // The second pass takes what belongs to no game object, such as a mesh or a body made by
    // Create alone.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Created.clear();
    // The slot is emptied first, so nothing can find the manager there while it is being deleted.
    GetGameManagerTable().managers[kPhysicsManagerSlot] = nullptr;
    DeleteObject(m_Manager);
    GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
    DeleteObject(m_Time);
    Object::RunClassCleanups();
    // The requested version outlives the fixture, so a test that ran without the SDK must not
    // leave 0 behind.
    PhysicsManager::SetRequestedSDKVersion(kPhysicsSDKVersion);
    GetMessageHandler().Cleanup();
    Heard().clear();
}

Object* DynamicsTest::Create(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    // EXPECT and not ASSERT, because gtest's fatal macros need a function that returns void.
    EXPECT_NE(nullptr, object) << "class " << classID;
    Track(object);
    return object;
}

void DynamicsTest::Track(Object* object)
{
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
}

// The object is returned inactive, so further components can be added and set up before the caller
// activates it.
GameObject& DynamicsTest::MakeGameObject(const std::string& name, const Vector3f& position,
                                         const Quaternionf& rotation)
{
    GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
    gameObject->SetName(name.c_str());
    Transform& transform = Add<Transform>(*gameObject);
    transform.SetPositionAndRotation(position, rotation);
    return *gameObject;
}

ContactRecorder& DynamicsTest::AddRecorder(GameObject& gameObject, const std::string& label, int supportedMask)
{
    ContactRecorder& recorder = Add<ContactRecorder>(gameObject);
    recorder.label = label;
    recorder.supportedMask = supportedMask;
    // Add attached the recorder while its mask was still 0, so the game object has to gather its
    // supported messages again.
    gameObject.SetSupportedMessagesDirty();
    return recorder;
}

GameObject& DynamicsTest::MakeFloor(const std::string& name)
{
    // The box is 1 thick and centred at y = -0.5, which puts its top at -0.5 + 0.5 = 0. Having no
    // Rigidbody, it stays where it is.
    GameObject& floor = MakeGameObject(name, Vector3f(0.0f, -0.5f, 0.0f));
    Add<BoxCollider>(floor).SetSize(Vector3f(40.0f, 1.0f, 40.0f));
    floor.Activate();
    return floor;
}

GameObject& DynamicsTest::MakeFallingBox(const std::string& name, const Vector3f& position, const Vector3f& size)
{
    GameObject& box = MakeGameObject(name, position);
    Add<BoxCollider>(box).SetSize(size);
    Add<Rigidbody>(box);
    box.Activate();
    return box;
}

// Runs the simulation only. A test whose behaviours must act in FixedUpdate has to run their
// update list itself before each step.
void DynamicsTest::Step(int count)
{
    for (int i = 0; i < count; ++i)
        m_Manager->FixedStep();
}

void DynamicsTest::DestroyNow(GameObject& gameObject)
{
    DestroyObjectImmediate(&gameObject);
}
} // namespace dynamicstest
