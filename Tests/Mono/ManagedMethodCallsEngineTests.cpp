// Calls into managed code that need the engine assembly loaded by a MonoManager: arguments that
// the engine's SetupCoroutine converts, wrappers as arguments, log entries naming the context
// object, and static calls found through the engine's three namespaces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
class ManagedMethodCallsEngineTest : public ::testing::Test
{
protected:
    ManagedMethodCallsEngineTest() : m_Manager({kEngineAssembly, "", kTestAssembly}) {}

    // The test assembly's class as the manager loaded it.
    MonoClass* LoadedTestClass(const char* name)
    {
        // Index 2 is the test assembly's place in the list given to the constructor above.
        return RequireClass(m_Manager->GetAssemblyImage(2), "QuarnBridgeTests", name);
    }
    MonoObject* NewCallTarget()
    {
        MonoObject* target = CreateManagedObject(LoadedTestClass("CallTarget"));
        // Running the constructor is a step of its own after creating the object; field
        // initialisers take effect only with it.
        InvokeDefaultConstructor(target);
        return target;
    }

    ScopedMonoManager m_Manager;
};
} // namespace

TEST_F(ManagedMethodCallsEngineTest, AnArgumentOfAnotherTypeGoesThroughTheEnginesSetupCoroutine)
{
    // The manager looks these two methods up in the engine assembly. Without them there would be
    // nothing to convert an argument, so the test stops here if either is missing.
    ASSERT_NE(nullptr, m_Manager->GetCommonClasses().setupCoroutineInvokeMember);
    ASSERT_NE(nullptr, m_Manager->GetCommonClasses().setupCoroutineInvokeStatic);
    MonoClass* targetClass = LoadedTestClass("CallTarget");
    MonoObject* seven = bridgetest::Box(mono_get_int32_class(), int32_t(7));
    MonoObject* half = bridgetest::Box(mono_get_single_class(), 0.5f);

    // The same method with a boxed float is called directly, with a boxed integer converted.
    MonoObject* target = NewCallTarget();
    // The last parameter chooses between instance methods (false) and static ones (true).
    MonoMethod* takeFloat = FindMethodInClassHierarchy(targetClass, "TakeFloat", false);
    CallMethodWithArgument(nullptr, target, takeFloat, half, nullptr);
    // The script records the float times 100: 0.5 becomes 50, and the integer 7, once converted to
    // 7.0, becomes 700.
    EXPECT_EQ("float:50", bridgetest::ReadStringField(target, "received"));
    CallMethodWithArgument(nullptr, target, takeFloat, seven, nullptr);
    EXPECT_EQ("float:700", bridgetest::ReadStringField(target, "received"));

    // A static method has no target, so the class is passed in its place.
    CallMethodWithArgument(targetClass, nullptr, FindMethodInClassHierarchy(targetClass, "StaticTakeFloat", true), seven,
                           nullptr);
    EXPECT_EQ("float:700", bridgetest::ReadStaticStringField(targetClass, "staticReceived"));
}

TEST_F(ManagedMethodCallsEngineTest, TheConverterReceivesTheTargetTheMethodNameAndTheArgument)
{
    // A recording stand-in shows exactly what the converter is given.
    MonoClass* recorder = LoadedTestClass("RecordingSetupCoroutine");
    // This is a reference to the manager's own table, so the assignments below redirect the real
    // calls. The table goes with the fixture's manager, and other tests see the engine's methods
    // again.
    CommonManagedClasses& common = m_Manager->GetCommonClasses();
    // The 3 is the parameter count: target, method name and argument.
    common.setupCoroutineInvokeMember = mono_class_get_method_from_name(recorder, "InvokeMember", 3);
    common.setupCoroutineInvokeStatic = mono_class_get_method_from_name(recorder, "InvokeStatic", 3);
    MonoClass* targetClass = LoadedTestClass("CallTarget");
    struct Case
    {
        const char* method;
        bool isStatic;
        MonoObject* argument;
        // What the recorder notes: member or static, then the target's class, the method and, in
        // parentheses, the class of the argument it was given.
        const char* call;
    };
    // Each argument has a type its method does not accept, such as an integer for TakeFloat or a
    // Circle for TakeString, because a fitting one would be passed directly and never reach the
    // recorder.
    const Case cases[] = {
        {"TakeFloat", false, bridgetest::Box(mono_get_int32_class(), int32_t(7)), "member:CallTarget.TakeFloat(Int32)"},
        {"TakeInt", false, bridgetest::Box(mono_get_single_class(), 1.0f), "member:CallTarget.TakeInt(Single)"},
        {"TakeShape", false, reinterpret_cast<MonoObject*>(CreateManagedStringFromCString("x")),
         "member:CallTarget.TakeShape(String)"},
        {"TakeString", false, CreateManagedObject(LoadedTestClass("Circle")), "member:CallTarget.TakeString(Circle)"},
        {"TakePair", false, bridgetest::Box(mono_get_int32_class(), int32_t(1)), "member:CallTarget.TakePair(Int32)"},
        {"TakeArray", false, bridgetest::Box(mono_get_int32_class(), int32_t(1)), "member:CallTarget.TakeArray(Int32)"},
        {"StaticTakeFloat", true, bridgetest::Box(mono_get_int32_class(), int32_t(7)),
         "static:CallTarget.StaticTakeFloat(Int32)"},
    };
    for (const Case& testCase : cases)
    {
        MonoObject* target = NewCallTarget();
        MonoMethod* method = FindMethodInClassHierarchy(targetClass, testCase.method, testCase.isStatic);
        // Class and target are passed in every case, so it is the method itself that decides
        // between the member and the static converter.
        CallMethodWithArgument(targetClass, target, method, testCase.argument, nullptr);
        EXPECT_EQ(testCase.call, bridgetest::ReadStaticStringField(recorder, "lastCall")) << testCase.method;
        // The recorder does not forward the call, so an empty field shows that the target was not
        // called directly as well. A new target per case keeps it from holding an older value.
        EXPECT_EQ("", bridgetest::ReadStringField(target, "received")) << testCase.method;
    }
}

TEST_F(ManagedMethodCallsEngineTest, AWrapperOfADerivedEngineClassIsPassedAsItIs)
{
    Object* transform = CreateObjectOfClass(ClassID::Transform);
    MonoObject* target = NewCallTarget();
    LogCapture log;
    // The wrapper's class derives from the parameter's type, so it needs no conversion. The last
    // argument is the context object, which only log entries would name.
    InvokeManagedMethodByName(target, "TakeComponent", GetManagedWrapper(transform), transform);
    EXPECT_EQ("component:Transform#" + std::to_string(transform->GetInstanceID()),
              bridgetest::ReadStringField(target, "received"));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    DeleteObject(transform);
}

TEST_F(ManagedMethodCallsEngineTest, ErrorsNameTheContextObject)
{
    Object* context = CreateObjectOfClass(ClassID::GameObject);
    MonoClass* targetClass = LoadedTestClass("CallTarget");
    LogCapture log;
    // One argument for a method with two parameters: the count is compared before the call, and
    // the error carries the context's instance ID.
    CallMethodWithArgument(nullptr, NewCallTarget(), FindMethodInClassHierarchy(targetClass, "TakeTwo", false),
                           bridgetest::Box(mono_get_int32_class(), int32_t(1)), context);
    EXPECT_TRUE(log.ContainsError("Failed to call function TakeTwo of class CallTarget\n"
                                  "Calling function TakeTwo with 1 parameter but the function requires 2.",
                                  context->GetInstanceID()))
        << log.Dump();
    // Cleared between the steps so that an earlier error cannot satisfy a later check.
    log.Clear();
    // With no instance there is no class to name, so the message has only the method name.
    InvokeManagedMethodByName(nullptr, "TakeTwo", nullptr, context);
    EXPECT_TRUE(log.ContainsError("Failed to call function TakeTwo because the instance was null",
                                  context->GetInstanceID()))
        << log.Dump();
    // A missing method names no object.
    log.Clear();
    CallMethodWithArgument(nullptr, NewCallTarget(), nullptr, nullptr, context);
    EXPECT_TRUE(log.ContainsError("Failed to call function because it was null", 0)) << log.Dump();
    DeleteObject(context);
}

TEST_F(ManagedMethodCallsEngineTest, StaticCallsSearchTheEngineThenTheEditorThenTheInternalNamespace)
{
    struct Case
    {
        const char* className;
        // The text returned by Where, which tells in which namespace the class was found.
        const char* where;
    };
    const Case cases[] = {
        {"BridgeProbeInAll", "engine"},
        {"BridgeProbeInEditors", "editor"},
        {"BridgeProbeInternalOnly", "internal"},
    };
    for (const Case& testCase : cases)
    {
        // Starts as a non-null address that is never followed, so the check below proves that a
        // successful call sets the exception to null.
        MonoObject* exception = reinterpret_cast<MonoObject*>(&exception);
        MonoObject* result = CallStaticMethodByName(testCase.className, "Where", nullptr, &exception);
        EXPECT_EQ(nullptr, exception);
        EXPECT_EQ(testCase.where, ToStdString(result)) << testCase.className;
    }

    // Reference arguments go into the array as the object pointers themselves, without a further
    // level of address.
    void* arguments[1] = {CreateManagedStringFromCString("hello")};
    EXPECT_EQ("echo:hello", ToStdString(CallStaticMethodByName("BridgeProbeInternalOnly", "Echo", arguments)));

    LogCapture log;
    // The Echo call above finds this class, so only the method is missing here. The call returns
    // null and logs an error without a context object.
    EXPECT_EQ(nullptr, CallStaticMethodByName("BridgeProbeInternalOnly", "Missing", nullptr));
    EXPECT_TRUE(log.ContainsError(
        "Couldn't call method Missing because the class BridgeProbeInternalOnly couldn't be found.", 0))
        << log.Dump();
}
