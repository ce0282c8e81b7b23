/*
 * Drives script behaviours through their life from native code and compares the calls their
 * managed scripts recorded, in call order, with an expected string. The tests put behaviours on
 * game objects in two ways, loaded as with a scene or added as by code, and then run whole frames,
 * a single update list or a delayed-call pass by hand to see which step makes which call. Other
 * tests call a behaviour's entry points directly: messages, rendering, GUI events, methods found
 * by name. Warnings and errors are read from a log capture that must exist before the step that
 * reports them. The last tests cover an assembly load, which needs a manager of its own, and the
 * hooks through which other engine code asks about scripts.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace behaviourtest;

namespace
{
// The test framework builds a new fixture for each test, so each one starts with a world of its
// own.
class MonoBehaviourTest : public ::testing::Test
{
protected:
    // Reading empties the record, so a comparison covers only the calls since the previous read. A
    // bare Log() drops what the set-up recorded.
    std::string Log() { return m_World.TakeCallLog(); }

    BehaviourWorld m_World;
};

TEST_F(MonoBehaviourTest, LoadedWithASceneAwakesRunFirstThenStartsThenTheUpdates)
{
    GameObject* gameObject = m_World.NewGameObject("scene object");
    m_World.LoadScript(*gameObject, "AwakeOnly");
    // OnEnable needs its Awake at once; a script without OnEnable waits for the first pass.
    m_World.LoadScript(*gameObject, "WithEnable");
    EXPECT_EQ("WithEnable.Awake WithEnable.OnEnable", Log());

    m_World.RunFrame();
    // The frame first makes up the Awake that AwakeOnly still lacks, then runs both Starts, then
    // FixedUpdate, Update and LateUpdate. Within one step the behaviours keep the order in which
    // they were loaded. WithEnable had its Awake while loading and gets no second one.
    EXPECT_EQ("AwakeOnly.Awake AwakeOnly.Start WithEnable.Start WithEnable.FixedUpdate AwakeOnly.Update "
              "WithEnable.Update WithEnable.LateUpdate",
              Log());
    m_World.RunFrame();
    EXPECT_EQ("WithEnable.FixedUpdate AwakeOnly.Update WithEnable.Update WithEnable.LateUpdate", Log());
}

TEST_F(MonoBehaviourTest, AddingAScriptRunsAwakeAndOnEnableBeforeItReturnsAndStartBeforeTheFirstUpdate)
{
    GameObject* gameObject = m_World.NewGameObject("added to");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "WithEnable");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ("WithEnable.Awake WithEnable.OnEnable", Log());
    EXPECT_TRUE(behaviour->DidAwake());
    // Start is not part of adding: it is left for the first delayed-call pass or the first Update,
    // whichever comes first.
    EXPECT_FALSE(behaviour->DidStart());

    // The Update list comes before the next delayed-call pass here: Start runs first, once.
    GetUpdateBehaviourList().Run();
    EXPECT_EQ("WithEnable.Start WithEnable.Update", Log());
    // This pass would have run Start had Update not done so already; it must find nothing left to
    // do.
    m_World.RunDelayedCalls(kRunStartupFrame | kRunDynamicFrameRate);
    EXPECT_EQ("", Log());

    // An added script gets its Awake at once even without an OnEnable, whereas the same script
    // loaded with a scene waits for the first pass.
    m_World.AddScript(*gameObject, "AwakeOnly");
    EXPECT_EQ("AwakeOnly.Awake", Log());
}

TEST_F(MonoBehaviourTest, DisablingBeforeTheFirstPassCancelsStartUntilTheNextEnable)
{
    GameObject* gameObject = m_World.NewGameObject("switched");
    MonoBehaviour* awakeOnly = m_World.LoadScript(*gameObject, "AwakeOnly");
    MonoBehaviour* withEnable = m_World.LoadScript(*gameObject, "WithEnable");
    // Drops WithEnable's Awake and OnEnable. AwakeOnly has recorded nothing so far, as its Awake
    // is still waiting.
    Log();

    // OnDisable only where Awake ran.
    awakeOnly->SetEnabled(false);
    withEnable->SetEnabled(false);
    EXPECT_EQ("WithEnable.OnDisable", Log());
    // Both Starts were pending when the behaviours were disabled. The frame must skip them and the
    // updates, but still deliver the waiting Awake.
    m_World.RunFrame();
    EXPECT_EQ("AwakeOnly.Awake", Log()) << "Awake runs on a disabled behaviour, Start does not";

    awakeOnly->SetEnabled(true);
    withEnable->SetEnabled(true);
    EXPECT_EQ("WithEnable.OnEnable", Log());
    // Enabling asks for Start again, so both Starts come in this frame, ahead of the first
    // FixedUpdate and Update.
    m_World.RunFrame();
    EXPECT_EQ("AwakeOnly.Start WithEnable.Start WithEnable.FixedUpdate AwakeOnly.Update WithEnable.Update "
              "WithEnable.LateUpdate",
              Log());

    // The same switch once Start has run: OnDisable and OnEnable come as a pair, and the next
    // frame holds updates only.
    withEnable->SetEnabled(false);
    withEnable->SetEnabled(true);
    EXPECT_EQ("WithEnable.OnDisable WithEnable.OnEnable", Log());
    m_World.RunFrame();
    EXPECT_EQ("WithEnable.FixedUpdate AwakeOnly.Update WithEnable.Update WithEnable.LateUpdate", Log())
        << "Start runs once";
}

TEST_F(MonoBehaviourTest, ABehaviourOnAnInactiveObjectWaitsForActivation)
{
    GameObject* gameObject = m_World.NewGameObject("inactive", false);
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "WithEnable");
    ASSERT_NE(nullptr, behaviour);
    // A whole frame goes by, so an Awake that was merely delayed would show up here.
    m_World.RunFrame();
    EXPECT_EQ("", Log());
    EXPECT_FALSE(behaviour->DidAwake());

    // Activation does what adding to an active object does: Awake and OnEnable have run by the
    // time it returns, and Start is left for the next frame.
    gameObject->Activate();
    EXPECT_EQ("WithEnable.Awake WithEnable.OnEnable", Log());
    m_World.RunFrame();
    EXPECT_EQ("WithEnable.Start WithEnable.FixedUpdate WithEnable.Update WithEnable.LateUpdate", Log());
}

TEST_F(MonoBehaviourTest, TheExecutionOrderSortsTheUpdates)
{
    // The orders run against the order of adding. AwakeOnly is added first but has 5, WithEnable
    // is added second but has -5, and the lower number must update first; sorting by time of
    // adding would fail the test.
    m_World.Script("AwakeOnly")->SetExecutionOrder(5);
    m_World.Script("WithEnable")->SetExecutionOrder(-5);
    GameObject* gameObject = m_World.NewGameObject("ordered");
    m_World.AddScript(*gameObject, "AwakeOnly");
    m_World.AddScript(*gameObject, "WithEnable");
    m_World.RunFrame();
    // The frame above got Awake, OnEnable and Start out of the way, so the single list run below
    // records nothing but the two Updates.
    Log();
    GetUpdateBehaviourList().Run();
    EXPECT_EQ("WithEnable.Update AwakeOnly.Update", Log());
}

TEST_F(MonoBehaviourTest, AScriptableObjectGetsOnEnableThenAwakeWhileItIsCreated)
{
    MonoBehaviour* asset = m_World.CreateScriptableObject("ScriptAsset");
    ASSERT_NE(nullptr, asset);
    // The order is the reverse of a behaviour's, which gets Awake before OnEnable.
    EXPECT_EQ("ScriptAsset.OnEnable ScriptAsset.Awake", Log());
    EXPECT_EQ(kScriptKindScriptableObject, asset->GetScriptKind());
    EXPECT_TRUE(asset->DidAwake());

    // Without a game object the behaviour keeps its own name.
    asset->SetName("settings");
    EXPECT_STREQ("settings", asset->GetName());
    EXPECT_TRUE(asset->PrepareUnload());
    EXPECT_EQ("ScriptAsset.OnDisable", Log());

    // PrepareUnload has already called OnDisable once, but the object is still alive. Destroying
    // it calls OnDisable again and then OnDestroy.
    DestroyObjectImmediate(asset);
    EXPECT_EQ("ScriptAsset.OnDisable ScriptAsset.OnDestroy", Log());
}

TEST_F(MonoBehaviourTest, ABehaviourWithoutAUsableScriptStaysWithAWarningAndReceivesNothing)
{
    // The warnings quote a script's own name where it has one, so this one is reported as
    // 'EnemyFile' and not as 'Enemy'. The scripts below set only a class name and are quoted by
    // that.
    MonoScript* renamed = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    renamed->SetName("EnemyFile");
    renamed->SetClassName("Enemy");
    renamed->SetAssemblyName(monomanagertest::kTestAssembly);
    renamed->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    MonoScript* abstractScript = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    abstractScript->SetClassName("AbstractBehaviour");
    abstractScript->SetNameSpace("QuarnBehaviourTests");
    abstractScript->SetAssemblyName(monomanagertest::kTestAssembly);
    abstractScript->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    MonoScript* plain = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    plain->SetClassName("PlainScriptClass");
    plain->SetNameSpace("QuarnBehaviourTests");
    plain->SetAssemblyName(monomanagertest::kTestAssembly);
    plain->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    // AwakeAfterLoad is left out here. A script that has not been through it, or through an
    // assembly load, is not bound to a class, which is a different warning from a class that was
    // looked up and found unusable.
    MonoScript* unbound = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    unbound->SetClassName("NeverBound");

    struct Case
    {
        MonoScript* script;
        const char* warning;
    };
    const Case cases[] = {
        // The game object is named, so that a user finds it.
        {nullptr, "The referenced script on this Behaviour is missing! (game object \"broken scripts\")"},
        {renamed, "The class defined in script file named 'EnemyFile' does not match the file name!"},
        {plain, "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!"},
        {abstractScript, "The class in script file named 'AbstractBehaviour' is abstract. Change script to be not "
                         "abstract!"},
        {unbound, "The class in script file named 'NeverBound' is not yet initialized!"},
    };
    GameObject* gameObject = m_World.NewGameObject("broken scripts");
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.warning);
        LogCapture log;
        MonoBehaviour* behaviour = m_World.LoadBehaviour(*gameObject, testCase.script);
        ASSERT_NE(nullptr, behaviour);
        // Exactly one entry is expected: a second warning for the same behaviour would fail as
        // surely as none.
        ASSERT_EQ(1u, log.GetEntries().size()) << log.Dump();
        EXPECT_EQ(testCase.warning, log.GetEntries()[0].message);
        EXPECT_EQ(kLogModeWarning, log.GetEntries()[0].mode);
        EXPECT_EQ(behaviour->GetInstanceID(), log.GetEntries()[0].context);
        EXPECT_EQ(nullptr, behaviour->GetInstance());
        // Looks the behaviour up by its own index, which shows that it is still among the game
        // object's components although it has no managed instance.
        EXPECT_EQ(behaviour, gameObject->GetComponentAtIndex(gameObject->GetComponentIndex(behaviour)));
    }
    // By now all five broken behaviours sit on the object, so one frame checks that none of them
    // gets a call.
    m_World.RunFrame();
    EXPECT_EQ("", Log());
    // The behaviours refer to the scripts deleted below, so they have to go first.
    DestroyObjectImmediate(gameObject);
    for (MonoScript* script : {renamed, abstractScript, plain, unbound})
        DeleteObject(script);
}

TEST_F(MonoBehaviourTest, DestructionCallsOnDisableAndOnDestroyOnlyAfterAwake)
{
    GameObject* awake = m_World.NewGameObject("awake");
    m_World.AddScript(*awake, "WithEnable");
    // On an inactive object the script never gets its Awake, so its destruction must not call
    // OnDisable or OnDestroy either.
    GameObject* neverAwake = m_World.NewGameObject("never awake", false);
    MonoBehaviour* sleeping = m_World.AddScript(*neverAwake, "WithEnable");
    Log();

    DestroyObjectImmediate(awake);
    EXPECT_EQ("WithEnable.OnDisable WithEnable.OnDestroy", Log());
    // The ID is read while the behaviour exists. Afterwards the pointer must not be used, and a
    // lookup by ID is the way to tell that the object is gone.
    const int32_t sleepingID = sleeping->GetInstanceID();
    DestroyObjectImmediate(neverAwake);
    EXPECT_EQ("", Log());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(sleepingID));
}

TEST_F(MonoBehaviourTest, ASecondDestroyNotificationIsRefused)
{
    GameObject* gameObject = m_World.NewGameObject("destroyed twice");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "WithEnable");
    Log();
    // Called directly, this only notifies the script: OnDestroy comes without the OnDisable that a
    // full destruction calls first, and the behaviour stays alive, so it can be notified a second
    // time.
    behaviour->PrepareDestroy();
    EXPECT_EQ("WithEnable.OnDestroy", Log());
    LogCapture log;
    behaviour->PrepareDestroy();
    EXPECT_TRUE(log.ContainsError(
        "DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour",
        behaviour->GetInstanceID()));
    EXPECT_EQ("", Log());
}

TEST_F(MonoBehaviourTest, AnExceptionInACallbackIsLoggedAndTheNextCallbackStillRuns)
{
    GameObject* gameObject = m_World.NewGameObject("throws");
    // Awake runs inside AddScript, so the capture has to be in place before the script is added.
    monomanagertest::CallbackCapture log;
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "ThrowingAwake");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ("ThrowingAwake.Awake ThrowingAwake.OnEnable", Log());
    // Counts only exception entries that carry the script's own message. One is expected: a second
    // would mean that the exception was reported twice, none that it was lost.
    int exceptions = 0;
    for (const monomanagertest::CallbackCapture::Entry& entry : log.GetEntries())
        exceptions += entry.type == kLogTypeException && entry.message.find("thrown by Awake") != std::string::npos;
    EXPECT_EQ(1, exceptions);
}

TEST_F(MonoBehaviourTest, ABehaviourThatDestroysItselfInStartGetsNoUpdate)
{
    GameObject* gameObject = m_World.NewGameObject("self destroying");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "DestroysItselfInStart");
    ASSERT_NE(nullptr, behaviour);
    ASSERT_TRUE(behaviour->DidAwake());
    // Taken before the run, since the behaviour pointer is dead once Start has destroyed it.
    const int32_t instanceID = behaviour->GetInstanceID();
    SetDestroyTarget(behaviour);
    // Start comes from inside Update here, so Update's own call must notice the destruction.
    GetUpdateBehaviourList().Run();
    // OnDestroy is recorded between Start and AfterDestroy, so the destruction happens in the
    // middle of the script's call and not after it. No Update follows, although the list had
    // already reached this behaviour.
    EXPECT_EQ("DestroysItselfInStart.Start DestroysItselfInStart.OnDestroy DestroysItselfInStart.AfterDestroy", Log());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceID));
    m_World.RunFrame();
    EXPECT_EQ("", Log());
}

TEST_F(MonoBehaviourTest, ABehaviourThatDestroysItselfInOnEnableIsNotAdded)
{
    // A lambda without captures can reach only static data, so the local list is handed to the
    // hook through this vector.
    static std::vector<IntrusiveList*> s_Lists;
    IntrusiveList guiList;
    MonoBehaviourSubsystemHooks hooks = {};
    hooks.getGUIScriptList = []() { return s_Lists[0]; };
    s_Lists = {&guiList};
    SetMonoBehaviourSubsystemHooks(&hooks);

    GameObject* gameObject = m_World.NewGameObject("gone at once");
    // The script is looked up before the target exists; AddComponent's own wake-up destroys it.
    MonoScript* script = m_World.Script("DestroysItselfInOnEnable");
    // Made step by step instead of with AddScript: the script must know which behaviour to destroy
    // before its OnEnable runs, and AddScript would return the pointer too late.
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
    ASSERT_NE(nullptr, behaviour);
    SetDestroyTarget(behaviour);
    gameObject->AddComponentInternal(behaviour);
    // Until now the behaviour had no script and so no OnEnable to run. The behaviour may be gone
    // when this returns, so nothing below touches the pointer.
    behaviour->AssignScript(script);
    // The hook hands out a list that lives on this test's stack, so it is taken out before the
    // test ends.
    SetMonoBehaviourSubsystemHooks(nullptr);

    EXPECT_EQ("DestroysItselfInOnEnable.OnEnable", Log());
    // Enabling must notice that OnEnable destroyed the behaviour and not link it afterwards; a
    // node left in the list would point into a dead object.
    EXPECT_TRUE(guiList.IsEmpty());
    EXPECT_EQ(0, gameObject->GetComponentCount());
    m_World.RunFrame();
    EXPECT_EQ("", Log());
}

TEST_F(MonoBehaviourTest, MessagesReachScriptMethodsWithTheirArgument)
{
    GameObject* gameObject = m_World.NewGameObject("receiver");
    GameObject* other = m_World.NewGameObject("other");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "MessageReceiver");
    ASSERT_NE(nullptr, behaviour);
    Log();
    EXPECT_EQ(0x13, gameObject->GetSupportedMessages());
    // Whether a message is accepted depends on the script: this one has a method for the joint
    // message and none for the trigger message.
    EXPECT_TRUE(MonoBehaviour::CanHandleNotifyMessage(behaviour, kJointBreak.messageID, MessageArgument()));
    EXPECT_FALSE(MonoBehaviour::CanHandleNotifyMessage(behaviour, kTriggerEnter.messageID, MessageArgument()));

    gameObject->DispatchMessage(kJointBreak, MessageArgument::Float(2.5f));
    gameObject->DispatchMessage(kLevelWasLoaded, MessageArgument::Int(3));
    gameObject->DispatchMessage(kApplicationPause, MessageArgument::Bool(true));
    gameObject->DispatchMessage(kParticleCollision, MessageArgument::ObjectOfClass(ClassID::GameObject, other));
    gameObject->DispatchMessage(kWillRenderObject, MessageArgument());
    // The float 2.5 is recorded in hundredths, as 250. The level number arrives as the integer 3,
    // followed by the managed type it had.
    EXPECT_EQ("OnJointBreak 250 OnLevelWasLoaded 3 Int32 OnApplicationPause True OnParticleCollision True "
              "OnWillRenderObject",
              Log());

    // Disabled: the render messages stop, the others still arrive.
    behaviour->SetEnabled(false);
    gameObject->DispatchMessage(kWillRenderObject, MessageArgument());
    // The record carries no collision data; the method is called all the same.
    gameObject->DispatchMessage(kCollisionEnter,
                                MessageArgument::Record(MessageArgument::kCollisionParameter, nullptr));
    EXPECT_EQ("OnCollisionEnter", Log());
}

TEST_F(MonoBehaviourTest, ACallWithOneArgumentConvertsItToTheParameter)
{
    GameObject* gameObject = m_World.NewGameObject("arguments");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "ArgumentTaker");
    ASSERT_NE(nullptr, behaviour);
    MonoDomain* domain = mono_domain_get();
    // Boxing copies the value into a new managed object, so passing the address of the lambda's
    // own parameter is enough.
    const auto boxInt = [domain](int32_t value) { return mono_value_box(domain, mono_get_int32_class(), &value); };
    const auto boxFloat = [domain](float value) { return mono_value_box(domain, mono_get_single_class(), &value); };
    const auto boxDouble = [domain](double value) { return mono_value_box(domain, mono_get_double_class(), &value); };

    struct Case
    {
        const char* method;
        MonoObject* argument;
        const char* logged;
    };
    // Conversion to int cuts the fraction off towards zero: 2.75 becomes 2 and -2.5 becomes -2,
    // not -3. Only floats and doubles are recorded in hundredths, so 1.5 reads 150 while an int or
    // an object reads as it is. An argument for a method without parameters is dropped and the
    // method still runs.
    const Case cases[] = {
        // Numbers are logged in hundredths.
        {"TakesFloat", boxInt(3), "TakesFloat 300"},
        {"TakesFloat", boxDouble(1.5), "TakesFloat 150"},
        {"TakesInt", boxFloat(2.75f), "TakesInt 2"},
        {"TakesInt", boxDouble(-2.5), "TakesInt -2"},
        {"TakesDouble", boxInt(4), "TakesDouble 400"},
        // No engine conversion: the engine assembly converts by reflection.
        {"TakesBool", boxInt(1), "TakesBool True"},
        {"TakesDouble", boxFloat(0.5f), "TakesDouble 50"},
        {"TakesString", reinterpret_cast<MonoObject*>(CreateManagedStringFromCString("text")), "TakesString text"},
        {"TakesObject", boxInt(7), "TakesObject 7"},
        {"TakesNothing", boxInt(1), "TakesNothing"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.method);
        MonoMethod* method = behaviour->FindMethodByName(testCase.method);
        ASSERT_NE(nullptr, method);
        monomanagertest::CallbackCapture log;
        // None of these methods starts a coroutine, so the result is null even though the call
        // succeeds.
        EXPECT_EQ(nullptr, behaviour->InvokeMethodOrCoroutineChecked(method, testCase.argument));
        EXPECT_EQ(testCase.logged, Log());
        // Any captured entry fails the case, so a conversion that delivers the right value but
        // also reports something does not pass.
        for (const monomanagertest::CallbackCapture::Entry& entry : log.GetEntries())
            ADD_FAILURE() << entry.message;
    }

    struct Failure
    {
        const char* method;
        MonoObject* argument;
        const char* message;
    };
    // A null argument counts as no argument at all, so TakesInt with null is refused for its
    // missing parameter and is not called with 0. Too few arguments is an error, unlike the
    // surplus one that TakesNothing accepts above.
    const Failure failures[] = {
        {"TakesTwo", nullptr,
         "Failed to call function TakesTwo of class ArgumentTaker\nCalling function TakesTwo with no parameters but "
         "the function requires 2."},
        {"TakesTwo", boxInt(1),
         "Failed to call function TakesTwo of class ArgumentTaker\nCalling function TakesTwo with 1 parameter but the "
         "function requires 2."},
        {"TakesInt", nullptr,
         "Failed to call function TakesInt of class ArgumentTaker\nCalling function TakesInt with no parameters but "
         "the function requires 1."},
    };
    for (const Failure& failure : failures)
    {
        LogCapture log;
        behaviour->InvokeMethodOrCoroutineChecked(behaviour->FindMethodByName(failure.method), failure.argument);
        EXPECT_TRUE(log.ContainsError(failure.message, behaviour->GetInstanceID())) << log.Dump();
        // The count is checked before the call, so the method's body must not have run.
        EXPECT_EQ("", Log());
    }
    // An unknown name gives null; callers have to check before they invoke.
    EXPECT_EQ(nullptr, behaviour->FindMethodByName("Missing"));
}

TEST_F(MonoBehaviourTest, RenderCallbacksRunStartFirstAndFiltersAreOrderedByComponentIndex)
{
    static IntrusiveList* s_RenderList = nullptr;
    IntrusiveList renderList;
    s_RenderList = &renderList;
    MonoBehaviourSubsystemHooks hooks = {};
    hooks.getOnRenderObjectList = []() { return s_RenderList; };
    SetMonoBehaviourSubsystemHooks(&hooks);

    GameObject* gameObject = m_World.NewGameObject("camera holder");
    m_World.AddScript(*gameObject, "AwakeOnly");
    MonoBehaviour* filter = m_World.AddScript(*gameObject, "RenderImageFilter");
    ASSERT_NE(nullptr, filter);
    Log();
    // A new game object has no components, so AwakeOnly takes index 0 and the filter index 1,
    // which is also its filter order.
    EXPECT_EQ(1, MonoBehaviour::GetFilterOrder(filter));
    // Enabling during AddScript has linked the behaviour's node into the list that the hook
    // returned.
    EXPECT_EQ(&filter->GetOnRenderObjectNode(), renderList.GetFirst());

    // No frame has run, so Start is still due. The first render callback runs it, and the second
    // must not run it again.
    MonoBehaviour::RenderImage(filter, nullptr, nullptr);
    filter->CallOnRenderObject();
    EXPECT_EQ("RenderImageFilter.Start RenderImageFilter.OnRenderImage True True RenderImageFilter.OnRenderObject",
              Log());

    // Disabling has to unlink the node while the hook can still be asked for the list, and before
    // the list itself goes out of scope.
    filter->SetEnabled(false);
    EXPECT_TRUE(renderList.IsEmpty());
    SetMonoBehaviourSubsystemHooks(nullptr);
}

TEST_F(MonoBehaviourTest, OnGUIRunsWithAManagedEventAndReportsWhetherItWasUsed)
{
    static int32_t s_EventType = 0;
    MonoBehaviourSubsystemHooks hooks = {};
    // Ignores the native event and writes the static's value into the managed event, so the test
    // chooses what the script sees by setting s_EventType before each DoGUI.
    hooks.copyInputEventToManaged = [](const GUIInputEvent&, MonoObject* managedEvent) {
        MonoClassField* type = mono_class_get_field_from_name(mono_object_get_class(managedEvent), "m_Type");
        mono_field_set_value(managedEvent, type, &s_EventType);
    };
    SetMonoBehaviourSubsystemHooks(&hooks);
    GameObject* gameObject = m_World.NewGameObject("gui");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "BaseUpdater");
    ASSERT_NE(nullptr, behaviour);
    const GUIInputEvent& event = *reinterpret_cast<const GUIInputEvent*>(&s_EventType);

    s_EventType = 12;
    EXPECT_TRUE(behaviour->DoGUI(event, 0, 0, 0, 0));
    ASSERT_NE(nullptr, behaviour->GetGUIState());
    // Remembered from the first event, to be compared after the second: a state rebuilt for each
    // event would get another handle.
    const uint32_t handle = behaviour->GetGUIState()->idListHandle;
    EXPECT_NE(0u, handle);
    // No frame has run here either: DoGUI itself made up the pending Start.
    EXPECT_TRUE(behaviour->DidStart());
    s_EventType = 0;
    EXPECT_FALSE(behaviour->DoGUI(event, 0, 0, 0, 0));
    EXPECT_EQ(handle, behaviour->GetGUIState()->idListHandle) << "the list is kept between events";
    SetMonoBehaviourSubsystemHooks(nullptr);

    // A script without OnGUI does not take part.
    MonoBehaviour* other = m_World.AddScript(*gameObject, "AwakeOnly");
    EXPECT_FALSE(other->DoGUI(event, 0, 0, 0, 0));
}

TEST_F(MonoBehaviourTest, TheNameIsTheGameObjectsAndTheScriptNamesComeFromTheScript)
{
    GameObject* gameObject = m_World.NewGameObject("hero");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "DerivedUpdater");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_STREQ("hero", behaviour->GetName());
    // A behaviour on a game object has no name of its own: setting it renames the object, while a
    // scriptable object keeps the name it is given.
    behaviour->SetName("renamed");
    EXPECT_STREQ("renamed", gameObject->GetName());
    EXPECT_EQ("DerivedUpdater", behaviour->GetScriptClassName());
    EXPECT_EQ("QuarnBehaviourTests.DerivedUpdater", behaviour->GetScriptFullClassName());
    EXPECT_EQ(behaviour, CastInstanceIDToMonoBehaviour(behaviour->GetInstanceID()));
    // The ID belongs to a live object of another class. The cast checks the class and gives null
    // instead of a wrong pointer.
    EXPECT_EQ(nullptr, CastInstanceIDToMonoBehaviour(gameObject->GetInstanceID()));

    // Assigning the same script again rebuilds nothing.
    MonoObject* instance = behaviour->GetInstance();
    behaviour->AssignScript(behaviour->GetScript());
    EXPECT_EQ(instance, behaviour->GetInstance());
    // The link goes both ways: the behaviour holds the instance, and the instance still holds the
    // native pointer.
    EXPECT_EQ(behaviour, GetWrapperCachedPointer(instance));
}

TEST_F(MonoBehaviourTest, TheEngineLinksTheInstanceBeforeItsConstructorRuns)
{
    GameObject* gameObject = m_World.NewGameObject("constructed");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "Constructed");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ("Constructed.ctor", Log());
    // Kept in a local so that the managed object can still be examined after the behaviour has let
    // go of it.
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(behaviour->GetInstanceID(), GetWrapperInstanceID(instance));
    EXPECT_TRUE(behaviour->IsInstanceLive());

    behaviour->ReleaseMonoInstance();
    EXPECT_EQ(nullptr, behaviour->GetInstance());
    // Releasing clears the managed side too, both ID and pointer, so a script that still holds the
    // object cannot reach the native behaviour through it.
    EXPECT_EQ(0, GetWrapperInstanceID(instance));
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(instance));
    EXPECT_EQ(kScriptKindNotInitialized, behaviour->GetScriptKind());
}

TEST_F(MonoBehaviourTest, OnValidateRunsWhenCodeMakesTheBehaviourButNotWhenItIsLoaded)
{
    GameObject* gameObject = m_World.NewGameObject("validated");
    m_World.AddScript(*gameObject, "Validated");
    EXPECT_EQ("Validated.OnValidate", Log());
    // Same class and same game object as above; only the way the behaviour is made differs.
    m_World.LoadScript(*gameObject, "Validated");
    EXPECT_EQ("", Log());
}

TEST(MonoBehaviourReload, AnAssemblyLoadBindsTheScriptsAndGivesTheirBehavioursInstances)
{
    SetUpEngineForBehaviours();
    // The order of the names matters: the test assembly is third, and the class lookup below asks
    // for the image at index 2.
    monomanagertest::ScopedMonoManager manager(
        {monomanagertest::kEngineAssembly, "", monomanagertest::kTestAssembly}, false);
    MonoScript* script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    ASSERT_NE(nullptr, script);
    script->SetClassName("AwakeOnly");
    script->SetNameSpace("QuarnBehaviourTests");
    script->SetAssemblyName(monomanagertest::kTestAssembly);
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
    ASSERT_NE(nullptr, behaviour);
    {
        LogCapture log;
        // The script is not bound yet, so this only warns and makes no instance. The behaviour
        // still keeps its reference to the script, which is how the load below finds out what to
        // build.
        behaviour->AssignScript(script);
        EXPECT_TRUE(log.Contains("The class in script file named 'AwakeOnly' is not yet initialized!"));
    }
    EXPECT_EQ(nullptr, behaviour->GetInstance());

    // Nothing is assigned again after this: the load binds the script to its class and then gives
    // the waiting behaviour its instance.
    manager->ReloadAssemblies(manager->GetAvailableAssemblies());
    EXPECT_EQ(kScriptKindBehaviour, script->GetScriptKind());
    EXPECT_EQ(kScriptKindBehaviour, behaviour->GetScriptKind());
    ASSERT_NE(nullptr, behaviour->GetInstance());
    // The class is taken from the image loaded just now, so an instance of any other class, even
    // one of the same name, would fail.
    EXPECT_EQ(mono_class_from_name(manager->GetAssemblyImage(2), "QuarnBehaviourTests", "AwakeOnly"),
              mono_object_get_class(behaviour->GetInstance()));
    // Compares addresses: the behaviour points at the script's own table of methods and has no
    // copy.
    EXPECT_EQ(&script->GetMethodSlots(), behaviour->GetMethodSlots());
    // The behaviour points into the script's method table, so it is deleted first.
    DeleteObject(behaviour);
    DeleteObject(script);
}

TEST_F(MonoBehaviourTest, TheScriptComponentHooksAnswerForScriptBehaviours)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    ASSERT_NE(nullptr, hooks);
    GameObject* gameObject = m_World.NewGameObject("hooks");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "DerivedUpdater");
    ASSERT_NE(nullptr, behaviour);
    // The hooks pass classes as ScriptingClass, which is a MonoClass pointer under another type,
    // so results can be compared as plain pointers.
    ScriptingClass* derived = reinterpret_cast<ScriptingClass*>(m_World.Class("DerivedUpdater"));
    ScriptingClass* base = reinterpret_cast<ScriptingClass*>(m_World.Class("BaseUpdater"));

    EXPECT_EQ(behaviour->GetScript(), hooks->findScriptByClassName("DerivedUpdater"));
    EXPECT_EQ(behaviour->GetScript(), hooks->findScriptByClass(derived));
    EXPECT_EQ(behaviour->GetScript(), hooks->getBehaviourScript(behaviour));
    EXPECT_EQ(derived, hooks->getBehaviourInstanceClass(behaviour));
    const ScriptClassification classification = hooks->classifyScript(behaviour->GetScript());
    EXPECT_EQ(kScriptUsableBehaviour, classification.kind);
    EXPECT_EQ(derived, classification.scriptClass);
    EXPECT_TRUE(hooks->isSubclassOf(derived, base));
    // A class counts as a subclass of itself, but a base does not count as a subclass of what
    // derives from it.
    EXPECT_TRUE(hooks->isSubclassOf(derived, derived));
    EXPECT_FALSE(hooks->isSubclassOf(base, derived));
    EXPECT_STREQ("QuarnBehaviourTests", hooks->getClassNamespace(derived));
    EXPECT_STREQ("DerivedUpdater", hooks->getClassName(derived));
    EXPECT_FALSE(hooks->isBehaviourDestructionBegun(behaviour));
    std::vector<ScriptingClass*> required;
    hooks->getRequiredComponentClasses(derived, required);
    EXPECT_TRUE(required.empty());
    ScriptingClass* awakeOnly = reinterpret_cast<ScriptingClass*>(m_World.Class("AwakeOnly"));
    // A class without requirements left the vector empty above, so what it holds now comes from
    // this call alone.
    hooks->getRequiredComponentClasses(reinterpret_cast<ScriptingClass*>(m_World.Class("NeedsAwakeOnly")), required);
    EXPECT_EQ(std::vector<ScriptingClass*>{awakeOnly}, required);
    // A required script is added first.
    m_World.Script("AwakeOnly");
    Log();
    // The object has no AwakeOnly yet, so this one call adds two behaviours, and the required one
    // has finished its Awake before the other begins.
    m_World.AddScript(*gameObject, "NeedsAwakeOnly");
    EXPECT_EQ("AwakeOnly.Awake NeedsAwakeOnly.Awake", Log());

    // Adding by name goes through the hooks.
    m_World.Script("WithEnable");
    std::string error;
    // The class name is enough, without its namespace. On failure the error text is shown by the
    // assertion below.
    Component* byName = AddComponentByName(*gameObject, "WithEnable", &error);
    ASSERT_NE(nullptr, byName) << error;
    EXPECT_EQ(ClassID::MonoBehaviour, byName->GetClassIDOfInstance());
    EXPECT_EQ("WithEnable.Awake WithEnable.OnEnable", Log());
}
} // namespace
