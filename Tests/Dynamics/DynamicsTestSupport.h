#pragma once

// Shared by the physics tests: the engine's classes with the physics ones provided, the SDK made
// by the class initialisers, a physics manager and a time manager in their slots, and a recorder
// component that hears the physics messages. Game objects are built here as a level would hold
// them (a Transform first) and woken by activation. Objects a test makes are deleted at its end.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/Collision.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/TestSupport/LogCapture.h"

namespace dynamicstest
{
const float kInfinity = std::numeric_limits<float>::infinity();
// The force mode scripts pass as ForceMode.VelocityChange.
const int kVelocityChange = 2;
// A layer mask that lets queries see every layer.
const int kAllLayers = -1;

// What a recorder heard: "label:OnCollisionEnter", and for collision messages what its side saw.
struct HeardMessage
{
    std::string label;
    std::string message;
    // Collision messages: this side's view of the record.
    Vector3f relativeVelocity;
    int32_t otherColliderID = 0;
    int32_t otherBodyID = 0;
    std::vector<ContactPointView> contacts;
    // Trigger messages: the collider given.
    int32_t argumentID = 0;
};
std::vector<HeardMessage>& Heard();
// "label:message" of every heard message, in order.
std::vector<std::string> HeardNames();

// Hears the collision, trigger and joint-break messages; its supported-messages mask says which
// collision messages its game object announces (0x1 stay, 0x2 enter or exit).
class ContactRecorder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ContactRecorder, Component, 198)
public:
    ContactRecorder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    int GetSupportedMessageMask() override { return supportedMask; }

    std::string label;
    int supportedMask = 0;
    std::function<void(const std::string& message)> onMessage;
};

class DynamicsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Classes of a test's own, registered before the class registry is built.
    virtual void RegisterTestClasses() {}
    // Engine classes of other subsystems a test needs (their Provide... functions), handed over
    // before the engine's class list is registered.
    virtual void ProvideMoreClasses() {}

    // Set before SetUp runs to start without an SDK.
    bool m_WithoutSDK = false;

    GameObject& MakeGameObject(const std::string& name, const Vector3f& position,
                               const Quaternionf& rotation = Quaternionf::identity());
    template<class T>
    T& Add(GameObject& gameObject)
    {
        T* component = static_cast<T*>(Create(T::kClassID));
        component->ResetToDefaults();
        gameObject.AddComponentInternal(component);
        return *component;
    }
    ContactRecorder& AddRecorder(GameObject& gameObject, const std::string& label, int supportedMask);
    // A static box floor whose top is at y = 0.
    GameObject& MakeFloor(const std::string& name = "floor");
    // An active box with a body; size is the box's full edge lengths.
    GameObject& MakeFallingBox(const std::string& name, const Vector3f& position,
                               const Vector3f& size = Vector3f(1.0f, 1.0f, 1.0f));
    // Fixed steps as the player loop takes them (the time manager's fixed step, 0.02 s).
    void Step(int count);

    Object* Create(int32_t classID);
    void Track(Object* object);
    // Destroys a game object and its components now (not through the tracking list).
    void DestroyNow(GameObject& gameObject);

    PhysicsManager* m_Manager = nullptr;
    TimeManager* m_Time = nullptr;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};
} // namespace dynamicstest
