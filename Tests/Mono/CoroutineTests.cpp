/*
 * Checks when script coroutines and delayed method calls run, and when their native records are
 * freed. A test starts work on one probe behaviour, steps frames by hand with chosen times, and
 * compares what the scripts recorded, tagged with frame and pass, against an exact list. Record
 * counts are measured against a baseline taken in SetUp, after leftovers of earlier tests have
 * been finalized and freed. Two derived fixtures put a hand-driven native operation or download
 * behind the managed object that the probe yields, so the test decides when the wait ends. The
 * remaining tests release managed coroutine objects from a second thread and schedule methods by
 * name.
 */
#include "Runtime/Mono/Coroutine.h"

#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/ScriptWorldTest.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
const char kCoroutineTestsNamespace[] = "QuarnCoroutineTests";
const char kProbe[] = "CoroutineProbe";

// The test assembly's way to reach MonoBehaviour::InvokeDelayed with a managed caller that can
// catch what it raises. Nothing with a destructor lives in this frame.
void NativeInvokeDelayed(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    MonoBehaviour* behaviour = CastInstanceIDToMonoBehaviour(GetWrapperInstanceID(self));
    char name[256];
    char* utf8 = mono_string_to_utf8(methodName);
    // The name moves into the stack buffer so that the heap string can be freed before
    // InvokeDelayed, which may raise a managed exception and never return here. A name longer than
    // 255 bytes is cut.
    std::snprintf(name, sizeof(name), "%s", utf8);
    g_free(utf8);
    if (behaviour != nullptr)
        behaviour->InvokeDelayed(name, time, repeatRate);
}

// An operation the test completes by hand.
class ManualOperation : public AsyncOperation
{
public:
    // Setting done wakes nobody: the test must also call InvokeCompletionCallback, so it can tell
    // a resume caused by the callback from one caused by a frame pass.
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.0f; }
    bool done = false;
};

// A download the test finishes by hand.
class ManualDownload : public WWW
{
public:
    // The download carries no data. The tests drive it through done alone, and the other overrides
    // return fixed values or do nothing.
    ManualDownload() : WWW(false, 0) {}
    const uint8_t* GetData() override { return nullptr; }
    size_t GetSize() override { return 0; }
    const uint8_t* GetPartialData() override { return nullptr; }
    size_t GetPartialSize() override { return 0; }
    float GetDownloadEstimate() override { return 0.0f; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override {}
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.0f; }
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override { return nullptr; }
    const char* GetURL() override { return "memory://download"; }
    const char* GetResponseHeaders() override { return ""; }
    void WaitUntilDone() override {}
    void SetThreadPriority(int) override {}
    bool done = false;
};

// Gives each test one active game object with the probe script, a trace that starts empty, and
// record counts relative to the start of the test. The helpers step frames pass by pass and
// collect what the scripts recorded.
class CoroutineTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // Internal calls are registered for the whole process, so the static flag limits this to
        // the first test that runs.
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            mono_add_internal_call("QuarnCoroutineTests.CoroutineProbe::NativeInvokeDelayed",
                                   reinterpret_cast<const void*>(&NativeInvokeDelayed));
        }
        // Managed Coroutine objects of earlier tests are finalized now rather than during this one.
        CollectManagedGarbage();
        // Finalizers only queue their records, so the queue is applied here, before the baselines
        // are read. Otherwise a record left by an earlier test could be freed in the middle of
        // this one and shift its counts.
        FreeCoroutinesReleasedByFinalizer();
        m_BaselineRecords = EngineOwnedRecords();
        m_BaselineKept = Coroutine::GetRecordsKeptForManagedCount();
        m_GameObject = &MakeGameObject("Prober");
        m_Probe = &AddScript(*m_GameObject, kCoroutineTestsNamespace, kProbe);
        // Drops whatever was recorded while the probe was being created, so a test sees only its
        // own entries.
        TakeTrace();
    }
    void TearDown() override
    {
        ScriptWorldTest::TearDown();
        // Compared after the base class has torn its world down, so a record that is still counted
        // here was not freed along with its behaviour.
        EXPECT_EQ(m_BaselineRecords, EngineOwnedRecords()) << "a coroutine record outlived its behaviour";
    }

    // Calls the two System.GC methods through reflection, in this order: the collection finds the
    // dead objects, then the wait lasts until their finalizers have run. A failed ASSERT leaves
    // only this helper, not the test that called it.
    static void CollectManagedGarbage()
    {
        MonoClass* gc = mono_class_from_name(mono_get_corlib(), "System", "GC");
        ASSERT_NE(nullptr, gc);
        for (const char* name : {"Collect", "WaitForPendingFinalizers"})
        {
            // The parameter count of 0 picks the overload of Collect that takes no arguments.
            MonoMethod* method = mono_class_get_method_from_name(gc, name, 0);
            ASSERT_NE(nullptr, method) << name;
            MonoObject* exception = nullptr;
            mono_runtime_invoke(method, nullptr, nullptr, &exception);
            EXPECT_EQ(nullptr, exception) << name;
        }
    }

    // Returns the entries recorded since the last call, joined by commas, and empties the trace.
    // Calling it and ignoring the result is how the tests discard entries they don't want to
    // compare.
    std::string TakeTrace()
    {
        MonoClass* trace = TestClass(kCoroutineTestsNamespace, "CoroutineTrace");
        MonoObject* taken = nullptr;
        EXPECT_EQ(nullptr, InvokeStatic(trace, "Take", 0, nullptr, &taken));
        return ToStdString(taken);
    }

    // Records the engine still holds (running, or done and not yet referenced by a managed object
    // that waits for its finalizer), and those kept only for a managed object; both counted from
    // the start of the test. Managed Coroutine objects of earlier tests are finalized whenever the
    // runtime's collector gets to them, which moves records between the two.
    static size_t EngineOwnedRecords()
    {
        return Coroutine::GetLiveRecordCount() - Coroutine::GetRecordsKeptForManagedCount();
    }
    // Both counts are converted to signed before the subtraction, so falling below the baseline
    // shows as a negative number instead of wrapping to a huge one.
    long LiveRecords() const { return static_cast<long>(EngineOwnedRecords()) - static_cast<long>(m_BaselineRecords); }
    long KeptRecords() const
    {
        return static_cast<long>(Coroutine::GetRecordsKeptForManagedCount()) - static_cast<long>(m_BaselineKept);
    }

    // After a test released a managed Coroutine's record itself, its real finalizer must find nothing.
    void ForgetRecord(MonoObject* managedCoroutine)
    {
        MonoClass* coroutineClass = GetManager().GetCommonClasses().coroutine;
        MonoClassField* pointer = mono_class_get_field_from_name(coroutineClass, "m_Ptr");
        ASSERT_NE(nullptr, pointer);
        // mono_field_set_value takes the address of the value to store, hence a variable holding
        // null rather than null itself.
        void* none = nullptr;
        mono_field_set_value(managedCoroutine, pointer, &none);
    }

    MonoObject* Instance() { return m_Probe->GetInstance(); }
    // Only creates the enumerator. The coroutine begins when the result is handed to
    // StartCoroutineManaged. Without a label, a null argument is passed on to CallInstanceMethod.
    MonoObject* Enumerator(const char* methodName, const char* label = nullptr)
    {
        return CallInstanceMethod(Instance(), methodName,
                                  label != nullptr ? reinterpret_cast<MonoObject*>(ManagedString(label)) : nullptr);
    }
    MonoObject* Label(const char* text) { return reinterpret_cast<MonoObject*>(ManagedString(text)); }

    // The passes of the frame as the player loop runs them, each named "<frame>:<pass>" in `log`
    // with what the scripts recorded in it.
    void RunFrameFrom(int frame, const char* firstPass, std::vector<std::string>& log)
    {
        struct Pass
        {
            const char* name;
            int mask;
        };
        // Update and late run with the same mask on purpose of the log: a coroutine that yields
        // null in the update pass must not step again in the late pass of that frame. If it did,
        // an extra "late" entry would break the exact comparison of the tests.
        const Pass passes[] = {{"start", kRunStartupFrame},
                               {"fixed", kRunFixedFrameRate},
                               {"update", kRunDynamicFrameRate},
                               {"late", kRunDynamicFrameRate},
                               {"end", kEndOfFrame}};
        bool running = false;
        for (const Pass& pass : passes)
        {
            // Once the named pass is reached, the flag stays set for the rest of the frame. A name
            // that matches no pass would run nothing and leave the log unchanged.
            running = running || std::string(pass.name) == firstPass;
            if (!running)
                continue;
            RunPass(pass.mask);
            // The trace is taken after every pass, so an entry is credited to the pass that
            // produced it. A pass in which no script recorded anything adds no line, which is why
            // an empty log means nothing ran.
            const std::string trace = TakeTrace();
            if (!trace.empty())
                log.push_back(std::to_string(frame) + ":" + pass.name + " " + trace);
        }
    }
    // The time is set before the first pass, so all passes of the frame see the same time.
    void RunFrame(int frame, double time, std::vector<std::string>& log)
    {
        BeginFrame(time);
        RunFrameFrom(frame, "start", log);
    }

    size_t m_BaselineRecords = 0;
    size_t m_BaselineKept = 0;
    GameObject* m_GameObject = nullptr;
    MonoBehaviour* m_Probe = nullptr;
};

// ---- Yield kinds ----

struct YieldCase
{
    // The name of the probe method to start; seconds is written to a field of the probe before the
    // start, and resumesIn is the single log entry expected over all frames.
    const char* method;
    float seconds;
    const char* resumesIn;
};

// The start happens just before frame 1's update pass, yet a null, a text or a wait of 0 seconds
// must hold until frame 2. The 0.5 second wait is due at 10.5, so it misses 10.02 and resumes at
// 10.6 in frame 3. Frame 1's fixed pass is already over, so that wait resumes in frame 2, while
// the end-of-frame wait still catches frame 1.
TEST_F(CoroutineTest, EachYieldedValueResumesInItsPass)
{
    // Started during frame 1's Update at t = 10 (after its fixed step); frame 2 at t = 10.02, frame 3
    // at t = 10.6.
    const YieldCase cases[] = {
        {"YieldNull", 0.0f, "2:update resumed"},
        {"YieldSeconds", 0.0f, "2:update resumed"},
        {"YieldSeconds", 0.5f, "3:update resumed"},
        {"YieldFixedUpdate", 0.0f, "2:fixed resumed"},
        {"YieldEndOfFrame", 0.0f, "1:end resumed"},
        {"YieldText", 0.0f, "2:update resumed"},
    };
    for (const YieldCase& yieldCase : cases)
    {
        SCOPED_TRACE(std::string(yieldCase.method) + " " + std::to_string(yieldCase.seconds));
        BeginFrame(10.0);
        // Must come before the start, because the coroutine's first step, which yields the wait,
        // runs inside StartCoroutine.
        SetFloatField(Instance(), "seconds", yieldCase.seconds);
        EXPECT_NE(nullptr, m_Probe->StartCoroutine(yieldCase.method, nullptr));
        TakeTrace();

        std::vector<std::string> log;
        RunFrameFrom(1, "update", log);
        RunFrame(2, 10.02, log);
        RunFrame(3, 10.6, log);
        // One frame more than any case needs, so a coroutine that resumed a second time would add
        // an entry.
        RunFrame(4, 10.7, log);
        EXPECT_EQ(std::vector<std::string>{yieldCase.resumesIn}, log);
        EXPECT_EQ(0, LiveRecords()) << "a finished coroutine is freed";
    }
}

// No pass runs in this test, so the recorded entry can only come from the start call itself. The
// record stays because the coroutine is still waiting.
TEST_F(CoroutineTest, TheFirstStepRunsInsideTheStartCall)
{
    EXPECT_NE(nullptr, m_Probe->StartCoroutine("YieldNull", nullptr));
    EXPECT_EQ("started", TakeTrace());
    EXPECT_EQ(1, LiveRecords());
}

// A null result does not mean that nothing ran: both starts record "finished", but there is no
// waiting coroutine to return, and neither a record nor a delayed call remains.
TEST_F(CoroutineTest, ACoroutineThatFinishesWithoutYieldingLeavesNothing)
{
    EXPECT_EQ(nullptr, m_Probe->StartCoroutineManaged(Enumerator("FinishesAtOnce")));
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("FinishesAtOnce", nullptr));
    EXPECT_EQ("finished,finished", TakeTrace());
    EXPECT_EQ(0, LiveRecords());
    EXPECT_EQ(0u, GetCalls().GetCallCount());
}

// The method is called with its argument as usual. Since it yields no enumerator to step, the
// start returns null and creates no record.
TEST_F(CoroutineTest, AMethodThatIsNoCoroutineRunsAndStartsNothing)
{
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("PlainMethod", Label("plain")));
    EXPECT_EQ("plain ran", TakeTrace());
    EXPECT_EQ(0, LiveRecords());
}

// The first step succeeds, so the start returns a coroutine. The exception comes from the resume
// in the update pass, which must log it once and free the record without scheduling another call.
TEST_F(CoroutineTest, AnExceptionEndsTheCoroutineAndIsLogged)
{
    bridgetest::LogListenerRecorder log;
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("ThrowsWhenResumed", nullptr));
    BeginFrame(10.1);
    RunPass(kRunDynamicFrameRate);
    EXPECT_EQ(1, log.CountOfType(kLogTypeException));
    EXPECT_EQ(0, LiveRecords());
    EXPECT_EQ(0u, GetCalls().GetCallCount());
}

TEST_F(CoroutineTest, StartingOnAnInactiveGameObjectIsRefused)
{
    LogCapture log;
    m_GameObject->Deactivate(kNormalDeactivate);
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("YieldNull", nullptr));
    // A coroutine started from an enumerator has no method name, so its message differs from the
    // one for a start by name.
    EXPECT_EQ(nullptr, m_Probe->StartCoroutineManaged(Enumerator("YieldNull")));
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("NoSuchMethod", nullptr));
    EXPECT_TRUE(log.ContainsError(
        "Coroutine 'YieldNull' couldn't be started because the the game object 'Prober' is inactive!",
        m_Probe->GetInstanceID()))
        << log.Dump();
    EXPECT_TRUE(log.ContainsError("Coroutine couldn't be started because the the game object 'Prober' is inactive!",
                                  m_Probe->GetInstanceID()))
        << log.Dump();
    TakeTrace();

    // With the object active again, the missing method is reported as such instead of the inactive
    // object being blamed.
    m_GameObject->Activate();
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("NoSuchMethod", nullptr));
    EXPECT_TRUE(log.ContainsError("Coroutine 'NoSuchMethod' couldn't be started!", m_Probe->GetInstanceID()))
        << log.Dump();
    EXPECT_EQ(0, LiveRecords());
}

TEST_F(CoroutineTest, AnObjectWithoutMoveNextIsNoCoroutine)
{
    LogCapture log;
    EXPECT_EQ(nullptr, m_Probe->StartCoroutineManaged(Label("not an enumerator")));
    // ASSERT rather than EXPECT, because the next lines read the first log entry and need it to
    // exist.
    ASSERT_EQ(1, log.CountOf("Coroutine couldn't be started!")) << log.Dump();
    EXPECT_EQ(static_cast<uint32_t>(kLogModeLog), log.GetEntries()[0].mode);
    EXPECT_EQ(m_Probe->GetInstanceID(), log.GetEntries()[0].context);
}

// ---- Waiting for another coroutine ----

TEST_F(CoroutineTest, AWaitingCoroutineResumesInTheStepThatFinishesTheOther)
{
    MonoObject* inner = m_Probe->StartCoroutineManaged(Enumerator("Counted", "inner"));
    ASSERT_NE(nullptr, inner);
    // The probe yields whatever this field holds, so it has to be set before a waiting coroutine
    // is started.
    SetObjectField(Instance(), "awaited", inner);
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldAwaited", Label("first")));
    // Only one coroutine may wait for another: the second one ends.
    LogCapture log;
    // The second waiter does run its first step, hence "second waits" in the trace, but it is
    // ended when it yields, so the start returns null.
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("YieldAwaited", Label("second")));
    ASSERT_EQ(1, log.CountOf("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                             "coroutine can wait for another coroutine!"))
        << log.Dump();
    EXPECT_EQ(static_cast<uint32_t>(kLogModeLog), log.GetEntries()[0].mode);
    EXPECT_EQ("first waits,second waits", TakeTrace());

    std::vector<std::string> log2;
    RunFrame(2, 10.1, log2);
    RunFrame(3, 10.2, log2);
    RunFrame(4, 10.3, log2);
    // Inner ends in its second resume, in frame 3, and the waiter continues within that same step
    // instead of a frame later. Frame 4 adds nothing, so neither runs again.
    EXPECT_EQ((std::vector<std::string>{"2:update inner 1", "3:update inner 2,first resumed"}), log2);

    // The finished coroutine's record lives on for its managed object; yielding it continues at once.
    EXPECT_EQ(0, LiveRecords());
    EXPECT_EQ(1, KeptRecords());
    // Yielding a finished coroutine does not wait, so this one runs to its end inside the start
    // call and null comes back.
    EXPECT_EQ(nullptr, m_Probe->StartCoroutine("YieldAwaited", Label("late")));
    EXPECT_EQ("late waits,late resumed", TakeTrace());
}

// Here the script starts the inner coroutine itself; the timing must match the test above, where
// native code starts both.
TEST_F(CoroutineTest, ScriptsNestCoroutinesThroughTheManagedApi)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("Outer", nullptr));
    EXPECT_EQ("outer", TakeTrace());
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_EQ((std::vector<std::string>{"2:update inner 1", "3:update inner 2,outer resumed"}), log);
}

// ---- Stopping ----

TEST_F(CoroutineTest, StopCoroutineByNameLeavesCoroutinesStartedFromAnEnumerator)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("Counted", Label("by name")));
    ASSERT_NE(nullptr, m_Probe->StartCoroutineManaged(Enumerator("Counted", "by enumerator")));
    // Both coroutines run the same method, but only the one started by name is found under it. The
    // call with an unrelated name must leave the other one running as well.
    m_Probe->StopCoroutine("Counted");
    m_Probe->StopCoroutine("Other");

    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_EQ((std::vector<std::string>{"2:update by enumerator 1", "3:update by enumerator 2"}), log);
}

TEST_F(CoroutineTest, StopAllCoroutinesEndsEveryWait)
{
    MonoObject* inner = m_Probe->StartCoroutineManaged(Enumerator("Counted", "inner"));
    SetObjectField(Instance(), "awaited", inner);
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldAwaited", Label("waiter")));
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldEndOfFrame", nullptr));
    // The three are the counted one, the one waiting for it, and the one waiting for the end of
    // the frame.
    EXPECT_EQ(3, LiveRecords());
    TakeTrace();

    m_Probe->StopAllCoroutines();
    EXPECT_EQ(0u, GetCalls().GetCallCount());
    EXPECT_TRUE(m_Probe->GetActiveCoroutines().IsEmpty());
    // Only the record the managed Coroutine object refers to is left, for its finalizer.
    EXPECT_EQ(0, LiveRecords());
    EXPECT_EQ(1, KeptRecords());
    std::vector<std::string> log;
    // Starts at the update pass and goes on through the end pass, where the end-of-frame wait
    // would resume if it had survived.
    RunFrameFrom(1, "update", log);
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_EQ(std::vector<std::string>{}, log);
}

struct DeactivationCase
{
    // Shown in the failure trace to tell the cases apart.
    const char* what;
    int mode; // -1: the behaviour is disabled instead
    bool stops;
};

// Only the normal deactivation stops the coroutine. After the level-unload mode, and with the
// behaviour disabled, it still resumes in frame 2.
TEST_F(CoroutineTest, DeactivatingTheGameObjectStopsCoroutinesButDisablingDoesNot)
{
    const DeactivationCase cases[] = {
        {"a script deactivates the game object", kNormalDeactivate, true},
        {"the level load deactivates everything", kWillUnloadLevelDeactivate, false},
        {"the behaviour is disabled", -1, false},
    };
    for (const DeactivationCase& deactivation : cases)
    {
        SCOPED_TRACE(deactivation.what);
        BeginFrame(10.0);
        ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldNull", nullptr));
        TakeTrace();
        if (deactivation.mode >= 0)
            m_GameObject->Deactivate(deactivation.mode);
        else
            m_Probe->SetEnabled(false);

        std::vector<std::string> log;
        RunFrame(2, 10.1, log);
        EXPECT_EQ(deactivation.stops ? std::vector<std::string>{} : std::vector<std::string>{"2:update resumed"}, log);
        // Holds in each case for different reasons: the coroutine was either stopped, or resumed
        // and ran to its end.
        EXPECT_EQ(0, LiveRecords());
        // Both are restored whatever the case changed, since a start on an inactive game object is
        // refused and the next case would fail.
        m_GameObject->Activate();
        m_Probe->SetEnabled(true);
    }
}

TEST_F(CoroutineTest, DestroyingTheBehaviourStopsItsCoroutines)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("Counted", Label("doomed")));
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldEndOfFrame", nullptr));
    // This destroys the probe along with its game object, so m_Probe must not be used afterwards;
    // the checks below read only global counts.
    DestroyObjectImmediate(m_GameObject);
    EXPECT_EQ(0, LiveRecords());
    EXPECT_EQ(0u, GetCalls().GetCallCount());
}

// ---- Asynchronous operations ----

class CoroutineOperationTest : public CoroutineTest
{
protected:
    // Builds the managed operation by hand: a new object whose m_Ptr is set to the native
    // operation, stored in the probe's field for the script to yield. The test keeps the
    // operation's first reference itself.
    void SetUp() override
    {
        CoroutineTest::SetUp();
        m_Operation = new ManualOperation;
        MonoClass* operationClass = GetManager().GetCommonClasses().asyncOperation;
        ASSERT_NE(nullptr, operationClass);
        MonoObject* managed = mono_object_new(mono_domain_get(), operationClass);
        MonoClassField* pointer = mono_class_get_field_from_name(operationClass, "m_Ptr");
        ASSERT_NE(nullptr, pointer);
        AsyncOperation* native = m_Operation;
        mono_field_set_value(managed, pointer, &native);
        SetObjectField(Instance(), "operation", managed);
    }
    void TearDown() override
    {
        CoroutineTest::TearDown();
        // The base teardown has ended the coroutines by now, so only the test's own reference may
        // be left; the Release below gives that one up.
        EXPECT_EQ(1, m_Operation->GetRetainCount()) << "the coroutines let go of the operation";
        m_Operation->Release();
    }

    ManualOperation* m_Operation = nullptr;
};

TEST_F(CoroutineOperationTest, ACoroutineResumesWhenTheOperationCompletes)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldOperation", Label("loader")));
    EXPECT_TRUE(m_Operation->HasCompletionCallback());
    // One reference is the test's, the other belongs to the waiting coroutine.
    EXPECT_EQ(2, m_Operation->GetRetainCount());
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    EXPECT_TRUE(log.empty());

    m_Operation->done = true;
    // The coroutine resumes inside this call. No pass runs between it and the trace below, and the
    // frame above showed that passes alone don't wake it.
    m_Operation->InvokeCompletionCallback();
    EXPECT_EQ("loader resumed", TakeTrace());
    EXPECT_EQ(0, LiveRecords());
}

TEST_F(CoroutineOperationTest, ASecondWaiterOrADoneOperationWaitsOneFrame)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldOperation", Label("first")));
    LogCapture errors;
    // The second waiter is not ended, unlike a second waiter on a coroutine: after the error it
    // waits one frame, as if it had yielded null, and the first keeps the callback.
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldOperation", Label("second")));
    EXPECT_TRUE(errors.ContainsError("This asynchronous operation is already being yielded from another coroutine. An "
                                     "asynchronous operation can only be yielded once.",
                                     0))
        << errors.Dump();
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    EXPECT_EQ(std::vector<std::string>{"2:update second resumed"}, log);

    m_Operation->done = true;
    m_Operation->InvokeCompletionCallback();
    EXPECT_EQ("first resumed", TakeTrace());
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldOperation", Label("after")));
    // An operation that is already done gets no callback, as nothing would call it any more; the
    // coroutine resumes in the next frame's update pass instead.
    EXPECT_FALSE(m_Operation->HasCompletionCallback());
    log.clear();
    RunFrame(3, 10.2, log);
    EXPECT_EQ(std::vector<std::string>{"3:update after resumed"}, log);
}

TEST_F(CoroutineOperationTest, StoppingAWaitingCoroutineWithdrawsItsCallback)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldOperation", Label("stopped")));
    m_Probe->StopAllCoroutines();
    EXPECT_FALSE(m_Operation->HasCompletionCallback());
    EXPECT_EQ(1, m_Operation->GetRetainCount());
    EXPECT_EQ(0, LiveRecords());
    m_Operation->done = true;
    // With the callback withdrawn, completing the operation must not reach the stopped coroutine,
    // whose record is already freed.
    m_Operation->InvokeCompletionCallback();
    EXPECT_EQ("", TakeTrace());
}

// ---- Downloads ----

class CoroutineDownloadTest : public CoroutineTest
{
protected:
    void SetUp() override
    {
        CoroutineTest::SetUp();
        m_Download = new ManualDownload;
        // Gives the test a reference of its own, so the count is 1 while no coroutine waits.
        // Teardown expects to find that value again.
        m_Download->Retain();
        MonoClass* downloadClass = TestClass(kCoroutineTestsNamespace, "FakeDownload");
        // Makes the test's class count as the download class, so that yielding an instance of it
        // is treated as yielding a download.
        GetManager().GetCommonClasses().www = downloadClass;
        m_Managed = mono_object_new(mono_domain_get(), downloadClass);
        SetDownloadPointer(m_Download);
        SetObjectField(Instance(), "download", m_Managed);
    }
    void TearDown() override
    {
        CoroutineTest::TearDown();
        EXPECT_EQ(1, m_Download->GetRefCount()) << "the coroutines let go of the download";
        m_Download->Release();
    }
    // Passes the address of the parameter, since the field receives the pointer value itself. Null
    // turns the object into one without a native download.
    void SetDownloadPointer(WWW* download)
    {
        MonoClassField* pointer = mono_class_get_field_from_name(mono_object_get_class(m_Managed), "m_Ptr");
        ASSERT_NE(nullptr, pointer);
        mono_field_set_value(m_Managed, pointer, &download);
    }

    ManualDownload* m_Download = nullptr;
    MonoObject* m_Managed = nullptr;
};

TEST_F(CoroutineDownloadTest, ACoroutineResumesInTheFirstUpdatePassAfterTheDownloadIsDone)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldDownload", nullptr));
    EXPECT_EQ(2, m_Download->GetRefCount()) << "the poll holds the download";
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_TRUE(log.empty());
    // Setting the flag is enough here, as the coroutine polls the download instead of waiting for
    // a callback. Frame 4's update pass notices it, and frame 5 shows that the poll has ended.
    m_Download->done = true;
    RunFrame(4, 10.3, log);
    RunFrame(5, 10.4, log);
    EXPECT_EQ(std::vector<std::string>{"4:update resumed"}, log);
    EXPECT_EQ(0, LiveRecords());
}

TEST_F(CoroutineDownloadTest, StopAllCoroutinesEndsThePoll)
{
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldDownload", nullptr));
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    m_Probe->StopAllCoroutines();
    EXPECT_EQ(1, m_Download->GetRefCount());
    // The poll is a delayed call, so stopping must remove it from the queue as well as give back
    // its reference to the download.
    EXPECT_EQ(0u, GetCalls().GetCallCount());
    m_Download->done = true;
    RunFrame(3, 10.2, log);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0, LiveRecords());
}

TEST_F(CoroutineDownloadTest, ADownloadObjectWithoutNativeDownloadWaitsOneFrame)
{
    // There is nothing to poll without a native download, so the yield behaves like a null and
    // resumes in frame 2.
    SetDownloadPointer(nullptr);
    ASSERT_NE(nullptr, m_Probe->StartCoroutine("YieldDownload", nullptr));
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    EXPECT_EQ(std::vector<std::string>{"2:update resumed"}, log);
}

// ---- The managed object's finalizer ----

TEST_F(CoroutineTest, AFinalizedCoroutineIsFreedOnTheMainThread)
{
    MonoObject* running = m_Probe->StartCoroutineManaged(Enumerator("Counted", "running"));
    MonoObject* finished = m_Probe->StartCoroutineManaged(Enumerator("YieldEndOfFrame"));
    ASSERT_NE(nullptr, running);
    ASSERT_NE(nullptr, finished);
    // Pinned, so the collector's own finalizer cannot run for them during the test.
    const uint32_t runningHandle = mono_gchandle_new(running, 1);
    const uint32_t finishedHandle = mono_gchandle_new(finished, 1);
    // Only the end pass runs, so one coroutine finishes while the counted one has not been resumed
    // yet.
    RunPass(kEndOfFrame);
    EXPECT_EQ("resumed", TakeTrace());
    EXPECT_EQ(1, LiveRecords());
    const long kept = KeptRecords();
    EXPECT_EQ(1, kept) << "done, but the managed object still refers to it";

    // Stands in for the runtime's finalizer thread. The join makes sure both releases are queued
    // before the counts are compared.
    std::thread finalizer([&] {
        ReleaseManagedCoroutine(running);
        ReleaseManagedCoroutine(finished);
    });
    finalizer.join();
    EXPECT_EQ(kept, KeptRecords()) << "the finalizer thread only queues";

    FreeCoroutinesReleasedByFinalizer();
    // The count goes from 1 to 0 for the finished coroutine. The running one loses just its
    // managed reference and is freed when it ends, in frame 3.
    EXPECT_EQ(kept - 1, KeptRecords()) << "the finished one is freed on the main thread";
    EXPECT_EQ(1, LiveRecords()) << "the running one keeps going";
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_EQ((std::vector<std::string>{"2:update running 1", "3:update running 2"}), log);
    EXPECT_EQ(0, LiveRecords()) << "no longer referenced, it is freed when it ends";

    // Both native records are freed by now. The pointers must be cleared before the handles are
    // released, because from then on the collector may finalize the objects and release the
    // records a second time.
    ForgetRecord(running);
    ForgetRecord(finished);
    mono_gchandle_free(runningHandle);
    mono_gchandle_free(finishedHandle);
}

TEST_F(CoroutineTest, TheNextCoroutineOperationAppliesQueuedReleases)
{
    MonoObject* finished = m_Probe->StartCoroutineManaged(Enumerator("YieldEndOfFrame"));
    ASSERT_NE(nullptr, finished);
    const uint32_t handle = mono_gchandle_new(finished, 1);
    RunPass(kEndOfFrame);
    const long kept = KeptRecords();
    std::thread finalizer([&] { ReleaseManagedCoroutine(finished); });
    finalizer.join();
    EXPECT_EQ(kept, KeptRecords());
    // Nothing is running, so the call has no coroutine to stop; it is made for its side effect of
    // applying the queued release.
    m_Probe->StopAllCoroutines();
    EXPECT_EQ(kept - 1, KeptRecords());
    ForgetRecord(finished);
    mono_gchandle_free(handle);
}

// ---- Invoke ----

TEST_F(CoroutineTest, InvokeCallsOnceWhenDueInAFixedOrUpdatePass)
{
    m_Probe->InvokeDelayed("Ping", 1.0f, 0.0f);
    EXPECT_TRUE(m_Probe->IsInvoking("Ping"));
    EXPECT_TRUE(m_Probe->IsInvokingAll());
    EXPECT_FALSE(m_Probe->IsInvoking("Pong"));

    std::vector<std::string> log;
    RunFrame(2, 10.5, log);
    RunFrame(3, 11.0, log);
    RunFrame(4, 12.0, log);
    // The call is not yet due at 10.5 and is due at exactly 11.0. The fixed pass comes before the
    // update pass and so makes the call, and frame 4 shows that it isn't repeated.
    EXPECT_EQ(std::vector<std::string>{"3:fixed ping"}, log);
    EXPECT_FALSE(m_Probe->IsInvokingAll());
}

TEST_F(CoroutineTest, InvokeRepeatingRepeatsUntilCancelled)
{
    m_Probe->InvokeDelayed("Ping", 0.5f, 0.25f);
    m_Probe->InvokeDelayed("Pong", 0.5f, 0.25f);
    std::vector<std::string> log;
    RunFrame(2, 10.5, log);
    RunFrame(3, 10.75, log);
    m_Probe->CancelInvoke("Ping");
    EXPECT_FALSE(m_Probe->IsInvoking("Ping"));
    EXPECT_TRUE(m_Probe->IsInvoking("Pong"));
    RunFrame(4, 11.0, log);
    m_Probe->CancelInvokeAll();
    RunFrame(5, 11.25, log);
    // The first call comes after 0.5 seconds and the next ones 0.25 apart: 10.5, 10.75, 11.0. Ping
    // is cancelled after the second, and by 11.25 both are gone.
    EXPECT_EQ((std::vector<std::string>{"2:fixed ping,pong", "3:fixed ping,pong", "4:fixed pong"}), log);
    EXPECT_EQ(0u, GetCalls().GetCallCount());
}

TEST_F(CoroutineTest, InvokeOfAMissingMethodIsSkippedSilently)
{
    LogCapture log;
    // Scheduling accepts any name. The method is looked for when the call is due, and a missing
    // one is dropped without a log entry.
    m_Probe->InvokeDelayed("NoSuchMethod", 0.0f, 0.0f);
    RunPass(kRunDynamicFrameRate);
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    EXPECT_FALSE(m_Probe->IsInvokingAll());
}

struct RepeatRateCase
{
    // The rate to try and the exact text the script returns for it: "scheduled", or the exception
    // it caught.
    float repeatRate;
    const char* result;
};

TEST_F(CoroutineTest, TheRepeatRateMustBeZeroOrAboveTheMinimum)
{
    const char* const raised = "QuarnException: Invoke repeat rate has to be larger than 0.00001F)";
    // NaN has its own row because each ordered comparison with it is false: a check that only asks
    // whether the rate is below the minimum would let it through.
    const RepeatRateCase cases[] = {
        {0.000001f, raised},
        {-1.0f, raised},
        {std::numeric_limits<float>::quiet_NaN(), raised},
        {0.0f, "scheduled"},
        {0.5f, "scheduled"},
    };
    MonoClass* probeClass = mono_object_get_class(Instance());
    // The call goes through the script because the exception is raised into managed code, where
    // the script can catch it and return it as text.
    MonoMethod* tryInvoke = mono_class_get_method_from_name(probeClass, "TryInvokeDelayed", 3);
    ASSERT_NE(nullptr, tryInvoke);
    for (const RepeatRateCase& rateCase : cases)
    {
        SCOPED_TRACE(rateCase.repeatRate);
        float time = 0.0f;
        float rate = rateCase.repeatRate;
        // mono_runtime_invoke takes value types by address but strings as the object itself.
        void* arguments[] = {ManagedString("Ping"), &time, &rate};
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(tryInvoke, Instance(), arguments, &exception);
        ASSERT_EQ(nullptr, exception);
        EXPECT_EQ(rateCase.result, ToStdString(result));
        // Removes the call that an accepted rate scheduled, so it cannot show up in the frames run
        // after the loop.
        m_Probe->CancelInvokeAll();
    }

    // A rate of 0 calls once.
    float time = 0.0f;
    float rate = 0.0f;
    void* arguments[] = {ManagedString("Ping"), &time, &rate};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(tryInvoke, Instance(), arguments, &exception);
    std::vector<std::string> log;
    RunFrame(2, 10.1, log);
    RunFrame(3, 10.2, log);
    EXPECT_EQ(std::vector<std::string>{"2:fixed ping"}, log);
}
} // namespace
