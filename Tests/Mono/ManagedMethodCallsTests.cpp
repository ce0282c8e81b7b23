// Calling managed methods from engine code against the real runtime: argument matching, the error
// texts, exceptions, and the method searches. The calls that need the engine assembly (the
// SetupCoroutine route, the static search through the engine's namespaces) are in
// ManagedMethodCallsEngineTests.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace bridgetest;

namespace
{
// Creating the object and running its constructor are two separate steps, so both are done here.
// Tests ask for a new target whenever they need to know that the text in its "received" field came
// from one particular call.
MonoObject* NewCallTarget()
{
    MonoObject* target = CreateManagedObject(TestClass("CallTarget"));
    InvokeDefaultConstructor(target);
    return target;
}

// Gives the class that declares the method, which can be a base of the class that was searched. A
// null method becomes "none", so a table row can expect a failed search and still be compared as a
// string.
const char* DefiningClassName(MonoMethod* method)
{
    return method != nullptr ? mono_class_get_name(mono_method_get_class(method)) : "none";
}
} // namespace

// Each row names a method, a boxed argument and the text the method must leave in the target's
// "received" field. That text shows that the right method ran and that the value arrived
// unchanged.
TEST(ManagedMethodCalls, AnArgumentThatFitsTheParameterIsPassedDirectly)
{
    MonoClass* targetClass = TestClass("CallTarget");
    MonoClass* pairClass = TestClass("Pair");
    ASSERT_NE(nullptr, targetClass);
    // Must match the managed Pair field for field, because its raw bytes become the boxed value.
    // With {1, 2} the managed side reports "pair:1,2"; swapped or resized fields would change that
    // text.
    struct Pair
    {
        int32_t first;
        int32_t second;
    };
    struct Case
    {
        const char* method;
        MonoObject* argument;
        const char* received;
    };
    // The numbers in the float and double texts are the value times 100, cut to a whole number:
    // 2.5 gives 250, and 0.125 gives 12 rather than 12.5. The bool is boxed from a single byte,
    // the size of a managed bool.
    const Case cases[] = {
        {"TakeFloat", Box(mono_get_single_class(), 2.5f), "float:250"},
        {"TakeInt", Box(mono_get_int32_class(), int32_t(7)), "int:7"},
        {"TakeBool", Box<uint8_t>(mono_get_boolean_class(), 1), "bool:True"},
        {"TakeDouble", Box(mono_get_double_class(), 0.125), "double:12"},
        {"TakePair", Box(pairClass, Pair{1, 2}), "pair:1,2"},
        // A class parameter takes an argument of a derived class as it is.
        {"TakeShape", CreateManagedObject(TestClass("Circle")), "shape:Circle"},
        {"TakeShape", CreateManagedObject(TestClass("Shape")), "shape:Shape"},
        {"TakeString", reinterpret_cast<MonoObject*>(CreateManagedStringFromCString("hi")), "string:hi"},
        // An object parameter takes anything, boxed values included.
        {"TakeObject", CreateManagedObject(TestClass("Circle")), "object:Circle"},
        {"TakeObject", Box(mono_get_int32_class(), int32_t(3)), "object:Int32"},
        // A method without parameters ignores the argument.
        {"NoArguments", Box(mono_get_int32_class(), int32_t(3)), "none"},
    };
    for (const Case& testCase : cases)
    {
        // Capture and target are made anew for each row, so neither a log entry nor a received
        // text can carry over from the row before.
        LogCapture log;
        MonoObject* target = NewCallTarget();
        MonoMethod* method = FindMethodInClassHierarchy(targetClass, testCase.method, false);
        ASSERT_NE(nullptr, method) << testCase.method;
        // These methods give no result, so null is also what a successful call returns here. Since
        // a failed call returns null as well, only the received text and the empty log below tell
        // the two apart.
        EXPECT_EQ(nullptr, CallMethodWithArgument(nullptr, target, method, testCase.argument, nullptr));
        EXPECT_EQ(testCase.received, ReadStringField(target, "received")) << testCase.method;
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }

    // A method that does return something hands its object back to the caller. The class is passed
    // as null because an instance method is called through its instance.
    MonoObject* result =
        CallMethodWithArgument(nullptr, NewCallTarget(), TestMethod(targetClass, "Answer", 0), nullptr, nullptr);
    EXPECT_EQ("answer", ManagedStringToStdString(reinterpret_cast<MonoString*>(result)));

    // A static method runs on its class; the instance is ignored.
    MonoObject* target = NewCallTarget();
    CallMethodWithArgument(targetClass, target, FindMethodInClassHierarchy(targetClass, "StaticTakeFloat", true),
                           Box(mono_get_single_class(), 4.0f), nullptr);
    EXPECT_EQ("float:400", ReadStaticStringField(targetClass, "staticReceived"));
    // The instance was passed too, so its empty field shows that the call wrote only to the static
    // one.
    EXPECT_EQ("", ReadStringField(target, "received"));
}

// Each row breaks one precondition, and the expected message tells which check must catch it: the
// method, then the instance or the class, then the parameter count, then the argument's type.
TEST(ManagedMethodCalls, CallsThatCannotBeMadeLogTheirErrorAgainstTheContext)
{
    MonoClass* targetClass = TestClass("CallTarget");
    ASSERT_NE(nullptr, targetClass);
    // One target serves all the rows, because none of the calls may reach a managed method. The
    // check after the loop relies on this: a single call that got through would leave text in
    // "received".
    MonoObject* target = NewCallTarget();
    // An int does not fit TakeFloat's float parameter, which is what the conversion row needs. In
    // the other rows that pass it, the call fails for a reason that has nothing to do with its
    // type.
    MonoObject* one = Box(mono_get_int32_class(), int32_t(1));
    MonoMethod* takeFloat = TestMethod(targetClass, "TakeFloat", 1);
    MonoMethod* takeTwo = TestMethod(targetClass, "TakeTwo", 2);
    MonoMethod* staticTakeFloat = TestMethod(targetClass, "StaticTakeFloat", 1);

    // Without a context object the entries name no object (the engine tests give one).
    struct Case
    {
        MonoClass* managedClass;
        MonoObject* instance;
        MonoMethod* method;
        MonoObject* argument;
        const char* message;
    };
    // The class is null in the instance method rows from TakeTwo on, and they still get as far as
    // the parameter checks. Only the static method is refused for a missing class, even though it
    // is given an instance.
    const Case cases[] = {
        {targetClass, target, nullptr, one, "Failed to call function because it was null"},
        {targetClass, nullptr, takeFloat, one, "Failed to call function TakeFloat because the instance was null"},
        {nullptr, target, staticTakeFloat, one, "Failed to call function StaticTakeFloat because the class was null"},
        {nullptr, target, takeTwo, one,
         "Failed to call function TakeTwo of class CallTarget\n"
         "Calling function TakeTwo with 1 parameter but the function requires 2."},
        {nullptr, target, takeTwo, nullptr,
         "Failed to call function TakeTwo of class CallTarget\n"
         "Calling function TakeTwo with no parameters but the function requires 2."},
        {nullptr, target, takeFloat, nullptr,
         "Failed to call function TakeFloat of class CallTarget\n"
         "Calling function TakeFloat with no parameters but the function requires 1."},
        // An argument that needs converting, while no engine assembly is loaded to convert it.
        {nullptr, target, takeFloat, one,
         "Failed to call function TakeFloat of class CallTarget\n"
         "The argument needs a conversion, but the engine assembly's SetupCoroutine is not loaded."},
    };
    for (const Case& testCase : cases)
    {
        LogCapture log;
        EXPECT_EQ(nullptr, CallMethodWithArgument(testCase.managedClass, testCase.instance, testCase.method,
                                                  testCase.argument, nullptr));
        // The 0 stands for no object, to match the null context passed as the last argument.
        EXPECT_TRUE(log.ContainsError(testCase.message, 0)) << log.Dump();
        // A message of two lines must arrive as one entry, not as one entry per line.
        EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
    }
    EXPECT_EQ("", ReadStringField(target, "received"));
}

// Covers both routes into managed code: the instance call, which has no out-value for the
// exception, and the static call, which has an optional one. Either way the engine code gets null
// and the log gets exactly one exception entry.
TEST(ManagedMethodCalls, AManagedExceptionIsLoggedOnceAndGivesNull)
{
    MonoClass* targetClass = TestClass("CallTarget");
    LogCapture log;
    LogListenerRecorder entries;
    EXPECT_EQ(nullptr,
              CallMethodWithArgument(nullptr, NewCallTarget(), TestMethod(targetClass, "Throw", 0), nullptr, nullptr));
    EXPECT_EQ(1, entries.CountOfType(kLogTypeException));

    // Cleared before each further call, so that a count of 1 belongs to that call alone.
    entries.Clear();
    MonoObject* exception = nullptr;
    EXPECT_EQ(nullptr, InvokeStaticManagedMethod(TestMethod(targetClass, "StaticThrow", 0), nullptr, &exception));
    // Stops the test here if there is no exception, since the next line reads the object's class.
    ASSERT_NE(nullptr, exception);
    EXPECT_STREQ("InvalidOperationException", mono_class_get_name(mono_object_get_class(exception)));
    EXPECT_EQ(1, entries.CountOfType(kLogTypeException));

    // Without an out-value the exception is still caught and logged.
    entries.Clear();
    EXPECT_EQ(nullptr, InvokeStaticManagedMethod(TestMethod(targetClass, "StaticThrow", 0), nullptr));
    EXPECT_EQ(1, entries.CountOfType(kLogTypeException));
}

TEST(ManagedMethodCalls, StaticCallsPassTheirArgumentArray)
{
    MonoClass* targetClass = TestClass("CallTarget");
    float value = 1.5f;
    // The runtime's convention for raw argument arrays: a value type is passed as a pointer to the
    // plain value, not as a boxed object as in CallMethodWithArgument.
    void* arguments[1] = {&value};
    // Starts as a non-null marker, its own address, so the null check below proves that the call
    // reset it. It is no real object and must not be used as one.
    MonoObject* exception = reinterpret_cast<MonoObject*>(&exception);
    InvokeStaticManagedMethod(TestMethod(targetClass, "StaticTakeFloat", 1), arguments, &exception);
    EXPECT_EQ(nullptr, exception);
    // 1.5 gives 150. The static field outlives a single call, so the value differs from the 4.0
    // used in the other static call, whose text would be "float:400".
    EXPECT_EQ("float:150", ReadStaticStringField(targetClass, "staticReceived"));

    LogCapture log;
    EXPECT_EQ(nullptr, InvokeStaticManagedMethod(nullptr, nullptr));
    EXPECT_TRUE(log.ContainsError("Failed to call function because it was null", 0)) << log.Dump();
}

TEST(ManagedMethodCalls, AMethodIsCalledByNameOnTheInstancesClassAndItsBases)
{
    LogCapture log;
    MonoObject* target = NewCallTarget();
    InvokeManagedMethodByName(target, "TakeFloat", Box(mono_get_single_class(), 0.5f), nullptr);
    EXPECT_EQ("float:50", ReadStringField(target, "received"));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    MonoObject* derived = CreateManagedObject(TestClass("HierarchyDerived"));
    // The search starts at the object's own class and goes on to its base, where this method is
    // found. "Shared" exists in both classes, and there the derived one must win.
    MonoObject* result = InvokeManagedMethodByName(derived, "OnlyInBase", nullptr, nullptr);
    EXPECT_EQ("base", ManagedStringToStdString(reinterpret_cast<MonoString*>(result)));
    result = InvokeManagedMethodByName(derived, "Shared", nullptr, nullptr);
    EXPECT_EQ("derived", ManagedStringToStdString(reinterpret_cast<MonoString*>(result)));

    // A failed search hands on a null method, so the error is the general one and does not contain
    // the name "Missing".
    EXPECT_EQ(nullptr, InvokeManagedMethodByName(target, "Missing", nullptr, nullptr));
    EXPECT_TRUE(log.ContainsError("Failed to call function because it was null", 0)) << log.Dump();
    // Static methods are not instance methods of that name.
    log.Clear();
    // The search by name looks for instance methods only, so this ends like the missing name. The
    // message is the same too, which is why the log is cleared first.
    EXPECT_EQ(nullptr, InvokeManagedMethodByName(target, "StaticTakeFloat", nullptr, nullptr));
    EXPECT_TRUE(log.ContainsError("Failed to call function because it was null", 0)) << log.Dump();
    log.Clear();
    // Without an instance there is no class to search, yet the message can still name the method,
    // because the name comes from the caller.
    EXPECT_EQ(nullptr, InvokeManagedMethodByName(nullptr, "TakeFloat", nullptr, nullptr));
    EXPECT_TRUE(log.ContainsError("Failed to call function TakeFloat because the instance was null", 0)) << log.Dump();
}

TEST(ManagedMethodCalls, SearchesWalkTheClassBeforeItsBasesAndTheDerivedNameWins)
{
    MonoClass* base = TestClass("HierarchyBase");
    MonoClass* derived = TestClass("HierarchyDerived");
    ASSERT_NE(nullptr, derived);
    struct Case
    {
        MonoClass* managedClass;
        const char* name;
        bool isStatic;
        const char* definingClass;
    };
    // "StaticInBase" and "OnlyInBase" are each searched with both flags: a method of the other
    // kind is not a match. "shared" finds nothing because the case of the letters counts.
    const Case cases[] = {
        {derived, "OnlyInBase", false, "HierarchyBase"},
        {derived, "Shared", false, "HierarchyDerived"},
        {base, "Shared", false, "HierarchyBase"},
        {derived, "StaticInBase", true, "HierarchyBase"},
        {derived, "StaticInBase", false, "none"},
        {derived, "OnlyInBase", true, "none"},
        {derived, "shared", false, "none"},
        // Up to the core library's root class.
        {derived, "GetHashCode", false, "Object"},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_STREQ(testCase.definingClass,
                     DefiningClassName(FindMethodInClassHierarchy(testCase.managedClass, testCase.name, testCase.isStatic)))
            << testCase.name;
    }

    // Only the end of the name is given, and it finds "OnCollisionEnter".
    MonoMethod* bySuffix = FindInstanceMethodBySuffix(derived, "CollisionEnter");
    ASSERT_NE(nullptr, bySuffix);
    EXPECT_STREQ("OnCollisionEnter", mono_method_get_name(bySuffix));
    // The suffix has to match up to the last letter: "InBase" would end "OnlyInBase", but
    // "InBaseX" does not. The next check uses the full name of a static method, which this search
    // must pass over.
    EXPECT_EQ(nullptr, FindInstanceMethodBySuffix(derived, "InBaseX"));
    EXPECT_EQ(nullptr, FindInstanceMethodBySuffix(derived, "StaticInBase"));

    // Parameterless: the derived overload without parameters, none in the base.
    EXPECT_STREQ("HierarchyDerived", DefiningClassName(FindParameterlessInstanceMethod(derived, "WithParameter")));
    // The search goes from a class to its bases and never down, so the derived overload is not
    // seen from the base.
    EXPECT_EQ(nullptr, FindParameterlessInstanceMethod(base, "WithParameter"));
    EXPECT_EQ(nullptr, FindParameterlessInstanceMethod(derived, "StaticInBase"));
}

TEST(ManagedMethodCalls, AStaticCallToAMissingClassLogsThatItCouldNotBeFound)
{
    LogCapture log;
    // Non-null at first, so that the null check below shows the call reset it. A missing class is
    // reported through the log and not as a managed exception.
    MonoObject* exception = reinterpret_cast<MonoObject*>(&exception);
    EXPECT_EQ(nullptr, CallStaticMethodByName("NoSuchClass", "Run", nullptr, &exception));
    EXPECT_EQ(nullptr, exception);
    EXPECT_TRUE(log.ContainsError("Couldn't call method Run because the class NoSuchClass couldn't be found.", 0))
        << log.Dump();
}
