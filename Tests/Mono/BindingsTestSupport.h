#pragma once

// Shared by the binding tests: the engine set up for script behaviours (ScriptBehaviourTestSupport),
// the engine and test assemblies loaded by a MonoManager, the tags and the time and delayed-call
// managers the bindings reach, and the call into a C# scenario of
// Tests/Mono/Managed/BindingsTestClasses*.cs that answers with its report text.
//
// The managers live for one test. The time manager reads a clock the test moves (NextFrame), so
// the delayed calls of scripts (Destroy, Invoke, coroutines) run exactly when a test asks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"

namespace bindingstest
{
const char kScenarioNamespace[] = "QuarnBindingsTests";
// A tag of the game's own, registered for the tests.
const char kTestTag[] = "BindingsTag";

// The report's entries ("name=value", split at "; ").
inline std::vector<std::string> SplitReport(const std::string& report)
{
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= report.size())
    {
        const size_t end = report.find("; ", start);
        entries.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return entries;
}

class BindingsTest : public ::testing::Test
{
protected:
    BindingsTest()
        : m_Manager((behaviourtest::SetUpEngineForBehaviours(),
                     std::vector<std::string>{monomanagertest::kEngineAssembly, "", monomanagertest::kTestAssembly}))
    {
    }

    void SetUp() override
    {
        RegisterDefaultTagsAndLayers();
        RegisterTag(kTestTag, kFirstUserTag);

        s_Now = 100.0;
        SetTimeManagerRealtimeClock(&ReadClock);
        m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        m_Calls = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
        ASSERT_NE(nullptr, m_Time);
        ASSERT_NE(nullptr, m_Calls);
        GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
        GetGameManagerTable().managers[kDelayedCallManagerSlot] = m_Calls;
        m_Time->ResetTime();
    }

    void TearDown() override
    {
        GetGameManagerTable().managers[kDelayedCallManagerSlot] = nullptr;
        GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
        DeleteObject(m_Calls);
        DeleteObject(m_Time);
        SetTimeManagerRealtimeClock(nullptr);
    }

    // A new frame a tenth of a second later, and the delayed calls of the update phase.
    void NextFrame()
    {
        s_Now += 0.1;
        m_Time->Update();
        m_Calls->Update(kRunDynamicFrameRate);
    }

    MonoClass* ScenarioClass(const char* className)
    {
        return monomanagertest::RequireClass(m_Manager->GetAssemblyImage(2), kScenarioNamespace, className);
    }

    // The report of a static scenario method; a managed exception fails the test.
    std::string Run(const char* className, const char* methodName, std::vector<void*> arguments = {})
    {
        MonoClass* scenarioClass = ScenarioClass(className);
        if (scenarioClass == nullptr)
            return "";
        MonoObject* result = nullptr;
        MonoObject* exception = monomanagertest::InvokeStatic(scenarioClass, methodName,
                                                              static_cast<int>(arguments.size()),
                                                              arguments.empty() ? nullptr : arguments.data(), &result);
        EXPECT_EQ(nullptr, exception) << className << "." << methodName << " threw " << Describe(exception);
        return monomanagertest::ToStdString(result);
    }

    // The exception's text with its stack trace, and its message alone.
    std::string Describe(MonoObject* exception) { return AskReport("Describe", exception); }
    std::string MessageOf(MonoObject* exception) { return AskReport("MessageOf", exception); }

    monomanagertest::ScopedMonoManager m_Manager;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;

private:
    std::string AskReport(const char* methodName, MonoObject* exception)
    {
        if (exception == nullptr)
            return "";
        void* arguments[] = {exception};
        MonoObject* text = nullptr;
        if (monomanagertest::InvokeStatic(ScenarioClass("Report"), methodName, 1, arguments, &text) != nullptr)
            return mono_class_get_name(mono_object_get_class(exception));
        return monomanagertest::ToStdString(text);
    }

    static double ReadClock() { return s_Now; }
    static inline double s_Now = 0.0;
};
} // namespace bindingstest
