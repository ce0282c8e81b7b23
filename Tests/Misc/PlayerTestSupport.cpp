/*
 * Builds a fresh engine environment around each test and takes it down again. SetUp registers the
 * classes, runs their initialisers, installs the hand-moved clock and empties the trace. Tests
 * then make objects through Create, which remembers their instance IDs so that TearDown can delete
 * them. Behaviours join the update lists when registered and write to the shared trace as they
 * run.
 */
#include "Tests/Misc/PlayerTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Utilities/MainThread.h"

namespace playertest
{
QUARN_IMPLEMENT_OBJECT_CLASS(RecordingManager)
QUARN_IMPLEMENT_OBJECT_CLASS(RecordingBehaviour)

std::vector<std::string>& Trace()
{
    // One list for the whole program, made on first use, which is why SetUp has to clear it.
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

double& ManualClock::Now()
{
    static double s_Now = 0.0;
    return s_Now;
}

void RecordingBehaviour::RegisterWithManager()
{
    // The flags are read only at registration, so changing one on a behaviour that has already
    // joined has no effect until it registers again.
    if (joinsUpdate)
        GetUpdateBehaviourList().Add(m_UpdateNode, 0);
    if (joinsFixedUpdate)
        GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, 0);
    if (joinsLateUpdate)
        GetLateUpdateBehaviourList().Add(m_LateUpdateNode, 0);
}

void RecordingBehaviour::UnregisterFromManager()
{
    // Leaves all three lists whatever the flags say now, so a flag changed after joining cannot
    // leave a node behind.
    GetUpdateBehaviourList().Remove(m_UpdateNode);
    GetFixedUpdateBehaviourList().Remove(m_FixedUpdateNode);
    GetLateUpdateBehaviourList().Remove(m_LateUpdateNode);
}

void EngineTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideInputClasses());
    ASSERT_TRUE(ProvideSettingsManagerClasses());
    ASSERT_TRUE(ProvideDelayedCallManagerClass());
    RegisterEngineClasses();
    // The recording classes must be registered before BuildClassRegistry, like the engine's own,
    // for the factory to make them.
    Object::RegisterClassLifecycleCallbacks(RecordingManager::kClassID, &RecordingManager::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(RecordingBehaviour::kClassID, &RecordingBehaviour::RegisterClass, nullptr,
                                            nullptr);
    Object::BuildClassRegistry();
    Object::RunClassInitializers();

    // Set before the clock is installed, so no reader sees the time left by an earlier test.
    ManualClock::Now() = 1000.0;
    SetTimeManagerRealtimeClock(&ManualClock::Read);
    ResetPlayerLoopServices();
    Trace().clear();
}

void EngineTest::TearDown()
{
    // Newest first: behaviours go before their game objects, managers empty their slots.
    for (std::vector<int32_t>::reverse_iterator i = m_Created.rbegin(); i != m_Created.rend(); ++i)
        DeleteObject(FindObjectByInstanceID(*i));
    // Runs after the deletions, because unregistering a behaviour still uses the update lists.
    Object::RunClassCleanups();
    SetTimeManagerRealtimeClock(nullptr);
    ResetPlayerLoopServices();
    ShutdownInput();
    SetScreenManager(nullptr);
}

Object* EngineTest::Create(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    EXPECT_NE(nullptr, object) << "class " << classID;
    // Keeps the ID, not the pointer, as the test may delete the object itself before TearDown.
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
    return object;
}

RecordingBehaviour& EngineTest::CreateRunningBehaviour(const std::string& label)
{
    // Created before the behaviour, so deleting newest first removes the behaviour while its game
    // object still exists.
    GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
    RecordingBehaviour* behaviour = static_cast<RecordingBehaviour*>(Create(RecordingBehaviour::kClassID));
    behaviour->label = label;
    gameObject->AddComponentInternal(behaviour);
    // Activated last, once the behaviour is attached, so that it joins its lists.
    gameObject->Activate();
    return *behaviour;
}
} // namespace playertest
