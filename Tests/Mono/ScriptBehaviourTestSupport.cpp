/*
 * Gives script behaviours the engine surroundings they need when no player is running.
 * Process-wide tables and services are set up first; each BehaviourWorld then puts its own time
 * and delayed-call managers into the global manager slots. Tests make objects and behaviours
 * through the world, advance it with RunFrame and read back what the managed classes logged.
 * Objects made are remembered by instance ID and destroyed with the world, which then puts the
 * former managers back. Since the slots are global, overlapping worlds must end in the reverse
 * order of their creation.
 */
#include "Tests/Mono/ScriptBehaviourTestSupport.h"

#include <gtest/gtest.h>

#include "Runtime/Animation/Playback/AnimationPlaybackServices.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Export/TerrainCullingServices.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"

using namespace monomanagertest;

namespace behaviourtest
{
namespace
{
// An instance ID rather than a pointer, so the target is looked up again at the moment managed
// code asks for its destruction; 0 means none is set.
int32_t s_DestroyTarget = 0;

void DestroyTarget()
{
    DestroyObjectImmediate(FindObjectByInstanceID(s_DestroyTarget));
}

const double kFrameTime = 0.02;
} // namespace

void SetUpEngineForBehaviours()
{
    SetUpEngineForScripting();
    static bool s_Done = false;
    // SetUpEngineForScripting runs on every call; what follows runs once per process.
    if (s_Done)
        return;
    s_Done = true;
    MessageHandler& messages = GetMessageHandler();
    // Another test of this executable may have built the tables already.
    if (messages.GetClassCount() == 0)
    {
        // The tables are built last, after the message identifiers and both behaviour classes have
        // been initialised.
        messages.InitializeMessageIdentifiers();
        Behaviour::InitializeClass();
        MonoBehaviour::InitializeClass();
        messages.BuildMessageTables();
    }
    InstallScriptingRuntimeServices();
    InstallAnimationPlaybackServices();
    InstallTerrainCullingServices();
    mono_add_internal_call("QuarnBehaviourTests.TestCalls::DestroyTarget",
                           reinterpret_cast<const void*>(&DestroyTarget));
}

void SetDestroyTarget(Object* object)
{
    s_DestroyTarget = object != nullptr ? object->GetInstanceID() : 0;
}

// The comma expression runs the engine setup before m_Manager, the first member, is constructed.
// The test assembly must stay third in the list because TestImage asks for index 2. The former
// managers are saved here, before the body overwrites their slots.
BehaviourWorld::BehaviourWorld()
    : m_Manager((SetUpEngineForBehaviours(), std::vector<std::string>{kEngineAssembly, "", kTestAssembly})),
      m_Time(nullptr), m_Calls(nullptr), m_PreviousTime(GetGameManagerTable().managers[kTimeManagerSlot]),
      m_PreviousCalls(GetGameManagerTable().managers[kDelayedCallManagerSlot]), m_Clock(1.0)
{
    m_Time = DynamicObjectCast<TimeManager>(CreateObjectOfClass(ClassID::TimeManager));
    m_Calls = DynamicObjectCast<DelayedCallManager>(CreateObjectOfClass(ClassID::DelayedCallManager));
    EXPECT_TRUE(m_Time != nullptr && m_Calls != nullptr);
    GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = m_Calls;
    if (m_Time != nullptr)
    {
        m_Time->SetFixedDeltaTime(static_cast<float>(kFrameTime));
        m_Time->Update();
        // The clock starts at 1.0, so the first RunFrame sets the time to 1.02.
        m_Time->SetTime(m_Clock);
    }
    // The result is dropped: this empties the managed log, so a test doesn't see entries left by
    // an earlier one.
    TakeCallLog();
}

BehaviourWorld::~BehaviourWorld()
{
    // Runs backwards because scripts are inserted at the front of m_Made: with script S and
    // objects A and B the list is S, A, B, and S goes last. m_Manager is a member, so it still
    // exists while this body runs.
    for (auto made = m_Made.rbegin(); made != m_Made.rend(); ++made)
    {
        // A test may have destroyed the object already; its ID then finds nothing and is skipped.
        if (Object* object = FindObjectByInstanceID(*made))
            DestroyObjectImmediate(object);
    }
    DeleteObject(m_Calls);
    DeleteObject(m_Time);
    GetGameManagerTable().managers[kTimeManagerSlot] = m_PreviousTime;
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = m_PreviousCalls;
    SetDestroyTarget(nullptr);
}

MonoClass* BehaviourWorld::Class(const char* className)
{
    return RequireClass(TestImage(), "QuarnBehaviourTests", className);
}

MonoScript* BehaviourWorld::Script(const char* className)
{
    return ScriptForClass(Class(className));
}

MonoScript* BehaviourWorld::ScriptForClass(MonoClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    // One asset per class, as the game's data has.
    if (MonoScript* existing = m_Manager->FindScriptByClass(klass))
        return existing;
    MonoScript* script = CreateMonoScriptForClass(klass);
    EXPECT_NE(nullptr, script);
    // The front position makes the script outlive the behaviours that use it. A script found above
    // is not recorded again.
    if (script != nullptr)
        m_Made.insert(m_Made.begin(), script->GetInstanceID());
    return script;
}

GameObject* BehaviourWorld::NewGameObject(const char* name, bool active)
{
    GameObject* gameObject = CreateGameObject(name);
    EXPECT_NE(nullptr, gameObject);
    if (gameObject == nullptr)
        return nullptr;
    m_Made.push_back(gameObject->GetInstanceID());
    if (!active)
        gameObject->Deactivate(kNormalDeactivate);
    return gameObject;
}

MonoBehaviour* BehaviourWorld::AddScript(GameObject& gameObject, const char* className)
{
    std::string error;
    Component* component = AddComponent(gameObject, ClassID::MonoBehaviour, Script(className), &error);
    EXPECT_NE(nullptr, component) << error;
    return DynamicObjectCast<MonoBehaviour>(component);
}

MonoBehaviour* BehaviourWorld::LoadScript(GameObject& gameObject, const char* className, bool enabled)
{
    return LoadBehaviour(gameObject, Script(className), enabled);
}

MonoBehaviour* BehaviourWorld::LoadBehaviour(GameObject& gameObject, MonoScript* script, bool enabled)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
    EXPECT_NE(nullptr, behaviour);
    if (behaviour == nullptr)
        return nullptr;
    // Not attached yet: switching it off decides nothing.
    behaviour->SetEnabled(enabled);
    // The link is stored on both sides, as instance IDs. The script must be assigned before
    // AwakeAfterLoad, which wakes the behaviour with it.
    behaviour->SetGameObjectInstanceIDAsLoaded(gameObject.GetInstanceID());
    gameObject.AppendComponentAsLoaded(ClassID::MonoBehaviour, behaviour->GetInstanceID());
    behaviour->AssignScript(script);
    behaviour->AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
    return behaviour;
}

MonoBehaviour* BehaviourWorld::CreateScriptableObject(const char* className)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
    EXPECT_NE(nullptr, behaviour);
    if (behaviour == nullptr)
        return nullptr;
    // No game object holds this behaviour, so the world records it directly for destruction.
    m_Made.push_back(behaviour->GetInstanceID());
    behaviour->AssignScript(Script(className));
    behaviour->ResetToDefaults();
    behaviour->ResetFromOwner();
    behaviour->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return behaviour;
}

void BehaviourWorld::RunDelayedCalls(int mask)
{
    if (m_Calls != nullptr)
        m_Calls->Update(mask);
}

void BehaviourWorld::RunFrame()
{
    m_Clock += kFrameTime;
    if (m_Time != nullptr)
    {
        m_Time->Update();
        m_Time->SetTime(m_Clock);
    }
    RunDelayedCalls(kRunStartupFrame);
    GetFixedUpdateBehaviourList().Run();
    RunDelayedCalls(kRunFixedFrameRate);
    GetUpdateBehaviourList().Run();
    RunDelayedCalls(kRunDynamicFrameRate);
    GetLateUpdateBehaviourList().Run();
    // The same mask as after Update, so a call queued during LateUpdate gets a pass within this
    // frame.
    RunDelayedCalls(kRunDynamicFrameRate);
}

std::string BehaviourWorld::TakeCallLog()
{
    // Looked up directly instead of through Class, so a missing log class is not reported as a
    // test failure from here.
    MonoClass* log = TestImage() != nullptr ? mono_class_from_name(TestImage(), "QuarnBehaviourTests", "CallLog")
                                            : nullptr;
    MonoObject* result = nullptr;
    if (log != nullptr)
        InvokeStatic(log, "Take", 0, nullptr, &result);
    return ToStdString(result);
}
} // namespace behaviourtest
