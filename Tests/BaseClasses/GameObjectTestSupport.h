#pragma once

// Shared by the game-object and message tests: a small class registry of its own (no engine
// class list) whose component classes record what happens to them, a stand-in for the persistent
// manager, and a fixture that numbers the engine's messages. Each test registers the handlers it
// needs and then builds the message tables.
//
// Test classes: FakeTransform (4, a plain component), FakeBehaviour (8, abstract),
// RecordingComponent (100), DerivedRecordingComponent (101, derived from 100), TestBehaviour
// (102, derived from 8), ScriptLikeBehaviour (103, derived from 8).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Tests/TestSupport/LogCapture.h"

namespace gameobjecttest
{
// Every call the test classes and handlers receive, in order, as "label:what:value".
std::vector<std::string>& Events();
void RecordEvent(const std::string& label, const char* what, int value);

class FakeTransform : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FakeTransform, Component, 4)
public:
    FakeTransform(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};

class FakeBehaviour : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FakeBehaviour, Component, 8)
public:
    FakeBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};

class TestBehaviour : public FakeBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestBehaviour, FakeBehaviour, 102)
public:
    TestBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : FakeBehaviour(allocator, mode) {}
};

class ScriptLikeBehaviour : public FakeBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ScriptLikeBehaviour, FakeBehaviour, 103)
public:
    ScriptLikeBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : FakeBehaviour(allocator, mode) {}
    // What the can-handle test answers.
    bool canHandle = true;
};

// Records its lifecycle calls; optional hooks run inside AwakeAfterLoad.
class RecordingComponent : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RecordingComponent, Component, 100)
public:
    RecordingComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    void AwakeAfterLoad(int mode) override;
    void DeactivateComponent(int mode) override { RecordEvent(label, "deactivate", mode); }
    void PrepareDestroy() override { RecordEvent(label, "prepare", 0); }
    int GetSupportedMessageMask() override { return supportedMask; }
    void SupportedMessagesChanged(int mask) override { RecordEvent(label, "changed", mask); }

    std::string label;
    int supportedMask = 0;
    std::function<void(RecordingComponent&)> onAwake;
};

class DerivedRecordingComponent : public RecordingComponent
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(DerivedRecordingComponent, RecordingComponent, 101)
public:
    DerivedRecordingComponent(ObjectAllocator& allocator, ObjectCreationMode mode)
        : RecordingComponent(allocator, mode)
    {
    }
};

// Empties the registry and registers GameObject and the test classes.
void RegisterGameObjectTestClasses();

// Stands in for the persistent manager: `available` IDs are reported available; reading gives
// the object in `readable` for an ID (possibly null); every read is recorded.
struct FakeLoader
{
    std::set<int32_t> available;
    std::map<int32_t, Object*> readable;
    std::vector<int32_t> reads;

    void Install();
    static void Uninstall();
};

class GameObjectTestBase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Created objects are deleted at the end of the test unless the test deleted them.
    GameObject* MakeGameObject(const char* name = "Object");
    template <class T>
    T* MakeComponent(const char* label = "")
    {
        T* component = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        Track(component);
        SetLabel(component, label);
        return component;
    }
    // Adds through AddComponentInternal.
    template <class T>
    T* Add(GameObject& gameObject, const char* label = "")
    {
        T* component = MakeComponent<T>(label);
        gameObject.AddComponentInternal(component);
        return component;
    }
    void BuildMessageTables() { GetMessageHandler().BuildMessageTables(); }

    LogCapture m_Log;

private:
    void Track(Object* object) { m_Created.push_back(object->GetInstanceID()); }
    static void SetLabel(Object* object, const char* label);

    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

// A handler that records "label-of-receiver:<message name>:<int argument>".
void RecordingHandler(Object* receiver, int messageID, const MessageArgument& argument);
// A second handler, told apart by "other:" before the record.
void OtherRecordingHandler(Object* receiver, int messageID, const MessageArgument& argument);
// The label of a RecordingComponent, or the class name of any other receiver.
std::string LabelOf(Object* receiver);
} // namespace gameobjecttest
