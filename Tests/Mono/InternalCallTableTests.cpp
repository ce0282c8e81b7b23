// The registered internal calls against the engine's managed assembly, and script code calling
// them through the real runtime: the stubs, a bool crossing both ways, an unregistered call.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/GUIStyleBindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/InternalCallModules.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace internalcalltest
{
namespace
{
// Checks the engine's native call tables against its managed assembly, then exercises some of
// those calls from managed code. The fixture loads the assemblies and publishes their images in
// two file-level pointers, which the free helper functions use to find classes and methods. Most
// checks go through one path: look up a test class, invoke a static method, then unbox or convert
// what comes back. The table check compares two independently gathered lists, one read from the
// native modules and one reported by managed code, while the layout check compares field offsets
// with native structs.
const char kTestNamespace[] = "QuarnBindingTests";

// Borrowed from the fixture's manager and set only while a fixture object exists, so the helpers
// below work only inside a test body.
MonoImage* s_EngineImage = nullptr;
MonoImage* s_TestsImage = nullptr;

// The engine and test assemblies loaded by a MonoManager, as the player loads them.
class InternalCallTest : public ::testing::Test
{
protected:
    // GetAssemblyImage takes a position in this list, so the indices 0 and 2 in the body must
    // change together with the order of the names.
    InternalCallTest() : m_Manager({kEngineAssembly, "", kTestAssembly})
    {
        s_EngineImage = m_Manager->GetAssemblyImage(0);
        s_TestsImage = m_Manager->GetAssemblyImage(2);
    }
    // A destructor's body runs before the members are destroyed, so both pointers are cleared
    // while the manager still exists and never outlive it.
    ~InternalCallTest() override
    {
        s_EngineImage = nullptr;
        s_TestsImage = nullptr;
    }

    ScopedMonoManager m_Manager;
};

// The derived fixtures add nothing; each gives its tests a suite name of their own in reports and
// filters while sharing the same set-up.
class InternalCallTables : public InternalCallTest
{
};
class InternalCallStubs : public InternalCallTest
{
};
class BoolCrossing : public InternalCallTest
{
};

// Reports a missing class as a non-fatal failure and returns null, because googletest's ASSERT
// macros cannot be used in a function that returns a value. Callers have to cope with the null.
MonoClass* TestClass(const char* name)
{
    MonoClass* managedClass = s_TestsImage != nullptr ? mono_class_from_name(s_TestsImage, kTestNamespace, name)
                                                      : nullptr;
    EXPECT_NE(nullptr, managedClass) << name;
    return managedClass;
}

// Runs a static method of a test class; a managed exception fails the test.
MonoObject* CallTestMethod(const char* className, const char* methodName, void** arguments = nullptr,
                           int32_t parameterCount = 0)
{
    MonoClass* managedClass = TestClass(className);
    MonoMethod* method = managedClass != nullptr
                             ? mono_class_get_method_from_name(managedClass, methodName, parameterCount)
                             : nullptr;
    // Also reached when the class itself was not found, so a wrong class name yields two failures:
    // one from TestClass and this one.
    if (method == nullptr)
    {
        ADD_FAILURE() << "no method " << className << "." << methodName;
        return nullptr;
    }
    MonoObject* exception = nullptr;
    // The first null is the object, as the method is static. Value-type results come back boxed; a
    // void method gives null, as does one that returns a null reference. A null alone therefore
    // does not mean failure: an exception is told apart by the out parameter.
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    EXPECT_EQ(nullptr, exception) << className << "." << methodName;
    return result;
}

// Copies sizeof(T) bytes out of the boxed value without checking its managed type, so the caller
// must pick a T with the same size and layout as the method's return type.
template <typename T>
T Unbox(MonoObject* boxed)
{
    // Value-initialised, so a null box returns zero or false after recording a failure, instead of
    // an indeterminate value.
    T value{};
    if (boxed == nullptr)
        ADD_FAILURE() << "expected a boxed value, got null";
    else
        std::memcpy(&value, mono_object_unbox(boxed), sizeof(T));
    return value;
}

struct RegisteredCall
{
    std::string module;
    int parameterCount;
};

// Every registered name with its module and declared native parameter count; a name registered
// twice fails the test.
std::map<std::string, RegisteredCall> RegisteredCalls()
{
    std::map<std::string, RegisteredCall> calls;
    size_t moduleCount = 0;
    const InternalCallModule* const* modules = GetInternalCallModules(moduleCount);
    for (size_t module = 0; module < moduleCount; ++module)
    {
        const InternalCallTable& table = *modules[module]->table;
        // The name array ends with a null entry, and parameterCounts runs parallel to it: the same
        // index must describe the same call in both.
        for (int index = 0; table.names[index] != nullptr; ++index)
        {
            const RegisteredCall call{modules[module]->name, modules[module]->parameterCounts[index]};
            // emplace leaves an existing entry alone and returns false in second, so the first
            // registration of a name is the one kept and reported.
            const bool inserted = calls.emplace(table.names[index], call).second;
            EXPECT_TRUE(inserted) << table.names[index] << " is registered twice";
        }
    }
    return calls;
}

// "Namespace.Class::Method/n" of every internal call the engine assembly declares.
std::vector<std::string> DeclaredCalls()
{
    std::vector<std::string> declared;
    MonoArray* list = reinterpret_cast<MonoArray*>(CallTestMethod("InternalCallLister", "ListEngineInternalCalls"));
    for (uintptr_t index = 0; index < GetManagedArrayLength(list); ++index)
        declared.push_back(ManagedStringToStdString(GetManagedArrayData<MonoString*>(list)[index]));
    return declared;
}
} // namespace

// The checker: the tables and the assembly must describe the same set of internal calls. A name
// the assembly does not declare would never be called; a declaration without a registration
// fails when a script calls it; a different parameter count means the native function reads
// arguments that are not there.
TEST_F(InternalCallTables, EveryRegisteredNameIsExactlyOneInternalCallOfTheEngineAssemblyWithTheSameParameterCount)
{
    const std::map<std::string, RegisteredCall> registered = RegisteredCalls();
    std::map<std::string, std::vector<int>> declaredCounts;
    for (const std::string& call : DeclaredCalls())
    {
        const size_t slash = call.rfind('/');
        // Splits at the last slash: "A.B::C/2" becomes the key "A.B::C" with the count 2. Counts
        // are collected in a vector because overloads share one key, and a second declaration must
        // stay visible rather than overwrite the first.
        declaredCounts[call.substr(0, slash)].push_back(std::stoi(call.substr(slash + 1)));
    }
    // With no registrations the loop below would check nothing, so an empty table has to stop the
    // test here.
    ASSERT_FALSE(registered.empty());
    for (const auto& [name, call] : registered)
    {
        const auto found = declaredCounts.find(name);
        if (found == declaredCounts.end())
        {
            ADD_FAILURE() << name << " (module " << call.module << ") is not declared by the engine assembly";
            continue;
        }
        // Registration goes by name without a signature, so overloads could not be told apart.
        // Exactly one declaration is required before the parameter counts are compared.
        if (found->second.size() != 1)
        {
            ADD_FAILURE() << name << " is declared " << found->second.size() << " times";
            continue;
        }
        EXPECT_EQ(call.parameterCount, found->second[0]) << name;
    }
    // The opposite direction: the loop above finds registrations without a declaration, this one
    // finds declarations without a registration.
    for (const auto& [name, counts] : declaredCounts)
        EXPECT_EQ(1u, registered.count(name)) << name << " is declared as an internal call but not registered";
}

TEST_F(InternalCallStubs, AScriptsConstructorRunsThroughTheMonoBehaviourConstructorStub)
{
    // The field initialiser runs before the base constructor, an instance internal call.
    EXPECT_EQ(7, Unbox<int32_t>(CallTestMethod("StubCalls", "ConstructScript")));
}

TEST_F(InternalCallStubs, ScriptsSeeTheNeutralAnswersOfMembersWithoutFunctionInThePlayer)
{
    struct BoolCase
    {
        const char* method;
        bool expected;
    };
    const BoolCase boolCases[] = {
        {"ApplicationIsEditor", false},         {"ApplicationIsWebPlayer", false},
        {"ApplicationWebSecurityEnabled", false}, {"ProfilerSupported", false},
        {"ProfilerEnabled", false},             {"CachingDeleteFromCache", false},
    };
    for (const BoolCase& testCase : boolCases)
        EXPECT_EQ(testCase.expected, Unbox<bool>(CallTestMethod("StubCalls", testCase.method))) << testCase.method;

    EXPECT_EQ(0, Unbox<int32_t>(CallTestMethod("StubCalls", "ApplicationStreamedBytes")));
    EXPECT_EQ(0u, Unbox<uint32_t>(CallTestMethod("StubCalls", "ProfilerUsedHeapSize")));
    EXPECT_EQ(0.0f, Unbox<float>(CallTestMethod("StubCalls", "PhysicsPenetrationPenaltyForceAfterSet")));
    // Null is the expected answer in these three checks. A call that threw would also return null,
    // but CallTestMethod has already recorded that as a failure.
    EXPECT_EQ(nullptr, CallTestMethod("StubCalls", "ProfilerLogFile"));
    EXPECT_EQ(nullptr, CallTestMethod("StubCalls", "ParticleRendererWidthCurveAfterSet"));
    EXPECT_EQ(nullptr, CallTestMethod("StubCalls", "NothingHappens"));
}

TEST_F(InternalCallStubs, GizmoGettersAnswerTheDefaultsWhateverWasSet)
{
    // Four consecutive floats, the layout Unbox copies the managed colour into; reordering or
    // adding a member would misread it.
    struct Color
    {
        float r, g, b, a;
    };
    const Color color = Unbox<Color>(CallTestMethod("StubCalls", "GizmosColorAfterSet"));
    EXPECT_EQ(1.0f, color.r);
    EXPECT_EQ(1.0f, color.g);
    EXPECT_EQ(1.0f, color.b);
    EXPECT_EQ(1.0f, color.a);

    struct Matrix
    {
        float values[16];
    };
    const Matrix matrix = Unbox<Matrix>(CallTestMethod("StubCalls", "GizmosMatrix"));
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this expects the identity. The
    // check holds for row-major and column-major storage alike.
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(index % 5 == 0 ? 1.0f : 0.0f, matrix.values[index]) << index;
}

TEST_F(InternalCallStubs, TheProfilerSettersSayTheProfilerIsNotSupported)
{
    // Has to exist before the call, so that the message is logged while the capture is active.
    LogCapture log;
    CallTestMethod("StubCalls", "SetProfilerEnabled");
    const std::vector<LogCapture::Entry> entries = log.GetEntries();
    // Fatal on purpose: entries[0] is read next and must exist.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Profiler is not supported in this build", entries[0].message);
    EXPECT_EQ("Runtime/ExportGenerated/StandalonePlayer/BaseClass.cpp", entries[0].file);
    EXPECT_EQ(static_cast<uint32_t>(kLogModeError), entries[0].mode);
}

TEST_F(InternalCallStubs, AnInternalCallWithoutRegistrationRaisesTheRuntimesOwnError)
{
    // The managed method has to catch the error itself and return a string, since an exception
    // that escaped would fail inside CallTestMethod.
    MonoObject* result = CallTestMethod("Unregistered", "CallMissing");
    const std::string exceptionClass = ManagedStringToStdString(reinterpret_cast<MonoString*>(result));
    EXPECT_NE("no exception", exceptionClass);
    EXPECT_FALSE(exceptionClass.empty());
}

namespace
{
// Kept at file level because the runtime calls EchoBool through a plain function pointer, which
// has no access to the test's locals.
std::vector<ScriptingBool> s_BoolsSeen;

ScriptingBool EchoBool(ScriptingBool value)
{
    s_BoolsSeen.push_back(value);
    return value;
}
} // namespace

TEST_F(BoolCrossing, AManagedBoolArrivesAsZeroOrOneAndComesBackAsTheSameBool)
{
    // Registered before the first call compiles the method; the runtime binds it then.
    mono_add_internal_call("QuarnBindingTests.BoolCrossing::Echo", reinterpret_cast<const void*>(&EchoBool));
    // The vector is static and would otherwise keep values from an earlier run in the same
    // process, for example when tests are repeated.
    s_BoolsSeen.clear();

    struct Case
    {
        bool value;
        ScriptingBool native;
    };
    for (const Case& testCase : {Case{true, 1}, Case{false, 0}})
    {
        bool value = testCase.value;
        // mono_runtime_invoke takes value-type arguments as pointers to the raw values, hence the
        // address of a local copy instead of a boxed object.
        void* arguments[] = {&value};
        EXPECT_EQ(testCase.value, Unbox<bool>(CallTestMethod("BoolCrossing", "RoundTrip", arguments, 1)));
        // Calling back() on an empty vector is undefined, so the test stops here if the native
        // function was never reached.
        ASSERT_FALSE(s_BoolsSeen.empty());
        EXPECT_EQ(testCase.native, s_BoolsSeen.back());
    }
    // A bool computed by a comparison (not loaded from memory) crosses the same way.
    int32_t a = 1;
    int32_t b = 2;
    void* arguments[] = {&a, &b};
    EXPECT_TRUE(Unbox<bool>(CallTestMethod("BoolCrossing", "RoundTripOfComparison", arguments, 2)));
    EXPECT_EQ(1, s_BoolsSeen.back());
    // The same two values in reverse order: 1 and 2 must give true and arrive as 1, while 2 and 1
    // must give false and arrive as 0.
    void* swapped[] = {&b, &a};
    EXPECT_FALSE(Unbox<bool>(CallTestMethod("BoolCrossing", "RoundTripOfComparison", swapped, 2)));
    EXPECT_EQ(0, s_BoolsSeen.back());
}

TEST_F(BoolCrossing, ABindingThatAnswersTrueIsTrueInScripts)
{
    ASSERT_NE(nullptr, s_EngineImage);
    MonoClass* gui = mono_class_from_name(s_EngineImage, "QuarnEngine", "GUI");
    ASSERT_NE(nullptr, gui);
    MonoMethod* getter = mono_class_get_method_from_name(gui, "get_usePageScrollbars", 0);
    ASSERT_NE(nullptr, getter);
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(getter, nullptr, nullptr, &exception);
    ASSERT_EQ(nullptr, exception);
    EXPECT_TRUE(Unbox<bool>(result));
}
// The GUI style's members read the managed objects in place: the style's native pointer right
// after the header, and the two drawing records field by field as the native records lay them out.
TEST_F(InternalCallTables, GUIStyleRecordsLieWhereTheNativeSideReadsThem)
{
    ASSERT_NE(nullptr, s_EngineImage);
    struct FieldCase
    {
        const char* className;
        const char* field;
        // Counted from the end of the managed object header, as offsetof counts from the start of
        // the native struct. The header size is added at the comparison, so m_Ptr with 0 is
        // expected exactly at kManagedObjectHeaderSize.
        size_t offset;
    };
    const FieldCase cases[] = {
        {"GUIStyle", "m_Ptr", 0},
        {"Internal_DrawArguments", "text", offsetof(ScriptGUIDrawArguments, text)},
        {"Internal_DrawArguments", "image", offsetof(ScriptGUIDrawArguments, image)},
        {"Internal_DrawArguments", "target", offsetof(ScriptGUIDrawArguments, target)},
        {"Internal_DrawArguments", "position", offsetof(ScriptGUIDrawArguments, position)},
        {"Internal_DrawWithTextSelectionArguments", "target",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, target)},
        {"Internal_DrawWithTextSelectionArguments", "text", offsetof(ScriptGUIDrawWithTextSelectionArguments, text)},
        {"Internal_DrawWithTextSelectionArguments", "image", offsetof(ScriptGUIDrawWithTextSelectionArguments, image)},
        {"Internal_DrawWithTextSelectionArguments", "position",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, position)},
        {"Internal_DrawWithTextSelectionArguments", "firstPos",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, firstPos)},
        {"Internal_DrawWithTextSelectionArguments", "lastPos",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, lastPos)},
        {"Internal_DrawWithTextSelectionArguments", "cursorColor",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, cursorColor)},
        {"Internal_DrawWithTextSelectionArguments", "selectionColor",
         offsetof(ScriptGUIDrawWithTextSelectionArguments, selectionColor)},
    };
    for (const FieldCase& c : cases)
    {
        MonoClass* managed = mono_class_from_name(s_EngineImage, "QuarnEngine", c.className);
        ASSERT_NE(nullptr, managed) << c.className;
        MonoClassField* field = mono_class_get_field_from_name(managed, c.field);
        // A renamed or removed managed field stops the test here with its name, before its offset
        // is asked for.
        ASSERT_NE(nullptr, field) << c.className << "." << c.field;
        // Field offsets count from the object's start, boxed values included.
        EXPECT_EQ(kManagedObjectHeaderSize + c.offset, mono_field_get_offset(field)) << c.className << "." << c.field;
    }
}
} // namespace internalcalltest
