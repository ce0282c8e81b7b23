#pragma once

// Shared by the tests that run script behaviours without the player: the engine's message tables
// and behaviour lists made once per process, and a small world for one test (a MonoManager with
// the test assemblies, a time manager and a delayed-call manager in their slots) whose frames the
// test drives pass by pass, in the player loop's order.
//
// The scripts are the classes of Tests/Mono/Managed/BehaviourTestClasses.cs; what they record is
// read back with TakeCallLog.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Mono/MonoManagerTestSupport.h"

class DelayedCallManager;
class TimeManager;

namespace behaviourtest
{
// Once per process, after SetUpEngineForScripting: the message numbers, the behaviour lists, the
// script behaviour's catch-all message handler and the message tables; the scripting runtime's
// services (script component hooks) installed; the test's internal calls registered.
void SetUpEngineForBehaviours();

// The object QuarnBehaviourTests.TestCalls.DestroyTarget destroys (DestroyObjectImmediate).
void SetDestroyTarget(Object* object);

class BehaviourWorld
{
public:
    BehaviourWorld();
    ~BehaviourWorld();
    BehaviourWorld(const BehaviourWorld&) = delete;
    BehaviourWorld& operator=(const BehaviourWorld&) = delete;

    MonoManager& Manager() { return *m_Manager; }
    MonoImage* TestImage() { return m_Manager->GetAssemblyImage(2); }
    // A class of namespace QuarnBehaviourTests; a test failure when missing.
    MonoClass* Class(const char* className);
    // A script asset for the class, made as code makes one (CreateMonoScriptForClass).
    MonoScript* Script(const char* className);
    // The same for a class of any test namespace: one asset per class, destroyed with the world,
    // after every behaviour it made. Null (and no failure of its own) for a null class.
    MonoScript* ScriptForClass(MonoClass* klass);

    // An active game object (or an inactive one).
    GameObject* NewGameObject(const char* name, bool active = true);
    // AddComponent of the script, as scripts and tools add one.
    MonoBehaviour* AddScript(GameObject& gameObject, const char* className);
    // The behaviour as a scene load makes it: read (the reader binds the script), attached as
    // loaded and woken with mode 3 after its game object.
    MonoBehaviour* LoadScript(GameObject& gameObject, const char* className, bool enabled = true);
    // The same with any script asset (or none).
    MonoBehaviour* LoadBehaviour(GameObject& gameObject, MonoScript* script, bool enabled = true);
    // A scriptable object as ScriptableObject.CreateInstance makes one.
    MonoBehaviour* CreateScriptableObject(const char* className);

    // One delayed-call pass of the phases.
    void RunDelayedCalls(int mask);
    // One frame in the player loop's order: the clock moves on, the frame-start pass, one fixed
    // step with its pass, the Update list and its pass, the LateUpdate list and its pass.
    void RunFrame();

    // What the scripts recorded since the last call, space-separated.
    std::string TakeCallLog();

private:
    monomanagertest::ScopedMonoManager m_Manager;
    TimeManager* m_Time;
    DelayedCallManager* m_Calls;
    class GameManager* m_PreviousTime;
    class GameManager* m_PreviousCalls;
    double m_Clock;
    std::vector<int32_t> m_Made;
};
} // namespace behaviourtest
