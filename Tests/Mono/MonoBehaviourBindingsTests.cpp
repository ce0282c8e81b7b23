// The MonoBehaviour bindings, driven by C# scenarios
// (Tests/Mono/Managed/BindingsTestClassesMonoBehaviour.cs) in the real runtime: delayed calls by
// name and coroutines, with the delayed calls run between the scenario's steps.

#include <gtest/gtest.h>

#include <string>

#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
const char kMonoBehaviourScenarios[] = "MonoBehaviourScenarios";
const char kRepeatRateTooSmall[] = "QuarnException:Invoke repeat rate has to be larger than 0.00001F)";

class MonoBehaviourBindings : public BindingsTest
{
};
} // namespace

TEST_F(MonoBehaviourBindings, InvokeSchedulesByNameAndCancelMatchesTheWholeName)
{
    const std::string tooSmall = kRepeatRateTooSmall;
    EXPECT_EQ("nothing pending=false; pending=true; any pending=true; other name=false; cancelled=false; "
              "longer name stays=true; repeat rate too small=" +
                  tooSmall + "; negative repeat rate=" + tooSmall + "; repeat rate 0=none; ran at once=",
              Run(kMonoBehaviourScenarios, "InvokeBegin"));
    NextFrame();
    // Due at once, in the order they were scheduled; the repeat rate 0 made a single call.
    EXPECT_EQ("ran=TickLonger,Tick,Tick; pending=false; repeating pending=true; all cancelled=false",
              Run(kMonoBehaviourScenarios, "InvokeAfterPass"));
}

TEST_F(MonoBehaviourBindings, CoroutinesRunTheirFirstStepAtOnceAndTheNextOnesFrameByFrameUntilStopped)
{
    LogCapture log;
    EXPECT_EQ("by name=Coroutine; first step at once=step 1; by name with a value=Coroutine; "
              "counted first step=counted 1; finished at once=null; quick ran=quick; "
              "null routine=NullReferenceException:; no such method=null; useGUILayout=true; "
              "useGUILayout off=false",
              Run(kMonoBehaviourScenarios, "CoroutinesBegin"));
    EXPECT_TRUE(log.Contains("Coroutine 'NoSuchMethod' couldn't be started!"));
    NextFrame();
    EXPECT_EQ("second steps=step 2,counted 2", Run(kMonoBehaviourScenarios, "CoroutinesAfterFirstFrame"));
    NextFrame();
    EXPECT_EQ("third step, counted stopped=step 3", Run(kMonoBehaviourScenarios, "CoroutinesAfterSecondFrame"));
    NextFrame();
    EXPECT_EQ("nothing after StopAllCoroutines=", Run(kMonoBehaviourScenarios, "CoroutinesAfterStop"));
}

TEST_F(MonoBehaviourBindings, ACoroutineOnAnInactiveGameObjectDoesNotStartAndSaysWhy)
{
    LogCapture log;
    EXPECT_EQ("by routine=null; ran=", Run(kMonoBehaviourScenarios, "CoroutineOnInactive"));
    EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the the game object 'Sleeper' is inactive!"));
}

TEST_F(MonoBehaviourBindings, StartingACoroutineOnABehaviourWithoutObjectRaisesANullReferenceWithAnEmptyMessage)
{
    // A behaviour made with `new` stands for no engine object. (A null receiver never gets this far:
    // C# and the runtime's invoke both refuse to call an instance member on null.)
    MonoClass* behaviourClass = mono_class_from_name(m_Manager->GetAssemblyImage(0), "QuarnEngine", "MonoBehaviour");
    ASSERT_NE(nullptr, behaviourClass);
    MonoMethod* start = mono_class_get_method_from_name(behaviourClass, "StartCoroutine_Auto", 1);
    ASSERT_NE(nullptr, start);
    struct Case
    {
        const char* name;
        MonoObject* receiver;
        MonoObject* routine;
    };
    MonoObject* unlinked = CreateManagedObject(behaviourClass);
    MonoObject* someObject = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("not a routine"));
    const Case cases[] = {
        {"null routine and a receiver without object", unlinked, nullptr},
        {"a routine and a receiver without object", unlinked, someObject},
    };
    for (const Case& testCase : cases)
    {
        void* arguments[] = {testCase.routine};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(start, testCase.receiver, arguments, &exception);
        ASSERT_NE(nullptr, exception) << testCase.name;
        EXPECT_STREQ("NullReferenceException", mono_class_get_name(mono_object_get_class(exception))) << testCase.name;
        EXPECT_EQ("", MessageOf(exception)) << testCase.name;
    }
}
