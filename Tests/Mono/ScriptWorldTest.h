#pragma once

// A small running world for the tests of coroutines, Invoke and the export utilities: the
// MonoManager with the engine and test assemblies, a time manager and a delayed-call manager in
// their slots, on the engine set up for script behaviours (ScriptBehaviourTestSupport.h), so script
// components of any test class can be added. Frames are driven by hand: BeginFrame sets the clock, RunPass
// runs one delayed-call pass with its phase mask, as the player loop would.
//
// Everything a test makes through the helpers is destroyed at tear-down.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Mono/MonoTypes.h"
#include "Tests/Mono/MonoManagerTestSupport.h"

class DelayedCallManager;
class GameManager;
class GameObject;
class MonoBehaviour;
class MonoScript;
class Object;
class TimeManager;

// The namespace of the classes of Tests/Mono/Managed/ScriptCallTestClasses.cs.
const char kScriptCallTestsNamespace[] = "QuarnScriptCallTests";

class ScriptWorldTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A class of the test assembly.
    MonoClass* TestClass(const char* nameSpace, const char* className);
    // The script asset of the class, made (and bound) when the manager has none.
    MonoScript* ScriptFor(MonoClass* scriptClass);
    // An active game object with a Transform; with a parent, made its child.
    GameObject& MakeGameObject(const std::string& name, GameObject* parent = nullptr);
    // The script added to the game object as a script behaviour (awake; Start pending).
    MonoBehaviour& AddScript(GameObject& gameObject, const char* nameSpace, const char* className);

    // A new frame whose clock reads `time`.
    void BeginFrame(double time);
    // One delayed-call pass with the phase mask.
    void RunPass(int mask);

    // Instance fields of a managed object.
    void SetObjectField(MonoObject* object, const char* name, MonoObject* value);
    void SetFloatField(MonoObject* object, const char* name, float value);
    MonoString* ManagedString(const char* text);

    // The instance method's result (an enumerator for a coroutine method); a managed exception
    // fails the test.
    MonoObject* CallInstanceMethod(MonoObject* instance, const char* methodName, MonoObject* argument = nullptr);

    MonoManager& GetManager() { return **m_Manager; }
    TimeManager& GetTime() { return *m_Time; }
    DelayedCallManager& GetCalls() { return *m_Calls; }

private:
    std::unique_ptr<monomanagertest::ScopedMonoManager> m_Manager;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    GameManager* m_PreviousTime = nullptr;
    GameManager* m_PreviousCalls = nullptr;
    std::vector<int32_t> m_Created;
};
