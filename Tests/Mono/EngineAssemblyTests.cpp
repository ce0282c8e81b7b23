// What the native side requires of the engine's managed assembly: the classes and support methods
// it looks up by name, the layouts it reads, and the managed support code itself (stack-trace
// text, calls by name with converted arguments, attribute questions, GUI keyboard control).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"

using namespace monomanagertest;

namespace engineassemblytest
{
namespace
{
const char kEngineNamespaceName[] = "QuarnEngine";
const char kTestsFile[] = "Tests/Mono/Managed/BindingTestClasses.cs";

// Both images are set by LoadedAssemblies and are null outside its life. The lookup helpers below
// read them, so a test has to create a LoadedAssemblies before it calls any of them.
MonoImage* s_EngineImage = nullptr;
MonoImage* s_TestsImage = nullptr;

// The engine and test assemblies loaded by a MonoManager, as the player loads them, for the life
// of a test.
class LoadedAssemblies
{
public:
    // The position in this list is the image index. The empty name keeps place 1 occupied, so the
    // engine assembly is image 0 and the test assembly is image 2.
    LoadedAssemblies() : m_Manager({kEngineAssembly, "", kTestAssembly})
    {
        s_EngineImage = m_Manager->GetAssemblyImage(0);
        s_TestsImage = m_Manager->GetAssemblyImage(2);
        EXPECT_NE(nullptr, s_EngineImage);
        EXPECT_NE(nullptr, s_TestsImage);
    }
    ~LoadedAssemblies()
    {
        // A destructor's body runs before its members are destroyed, so the pointers are cleared
        // while the manager still exists and do not outlive the images it loaded.
        s_EngineImage = nullptr;
        s_TestsImage = nullptr;
    }
    // Copying is ruled out because the images are shared statics: the first copy to be destroyed
    // would clear them for the other.
    LoadedAssemblies(const LoadedAssemblies&) = delete;
    LoadedAssemblies& operator=(const LoadedAssemblies&) = delete;

private:
    ScopedMonoManager m_Manager;
};

MonoImage* EngineImage()
{
    return s_EngineImage;
}

MonoImage* TestsImage()
{
    return s_TestsImage;
}

MonoClass* EngineClass(const char* name)
{
    return RequireClass(EngineImage(), kEngineNamespaceName, name);
}

MonoClass* TestClass(const char* name)
{
    return RequireClass(TestsImage(), "QuarnBindingTests", name);
}

// Finds a method by name and parameter count. A null class or a missing method fails the test but
// still returns null, which Invoke accepts, so the test can go on to report more.
MonoMethod* Method(MonoClass* managedClass, const char* name, int32_t parameterCount)
{
    MonoMethod* method =
        managedClass != nullptr ? mono_class_get_method_from_name(managedClass, name, parameterCount) : nullptr;
    EXPECT_NE(nullptr, method) << name << "/" << parameterCount;
    return method;
}

// The exception's class and text ("" for none).
std::string DescribeException(MonoObject* exception)
{
    if (exception == nullptr)
        return "";
    // ToString is taken from the base exception class. mono_runtime_invoke runs exactly the method
    // it is given, without virtual dispatch, so an override in the exception's own class is not
    // used.
    MonoMethod* toString = mono_class_get_method_from_name(mono_get_exception_class(), "ToString", 0);
    MonoObject* nested = nullptr;
    MonoObject* text = mono_runtime_invoke(toString, exception, nullptr, &nested);
    // If ToString itself throws, the class name of the original exception stands in for its text.
    return nested == nullptr ? ToStdString(text) : mono_class_get_name(mono_object_get_class(exception));
}

// Invokes a method; returns the result, or fails the test on a managed exception.
MonoObject* Invoke(MonoMethod* method, void* instance, void** arguments)
{
    // Method has already failed the test for a missing method, so this just avoids invoking null.
    if (method == nullptr)
        return nullptr;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, instance, arguments, &exception);
    // An exception is recorded as a failure without stopping the test, so callers that use the
    // result check it for null first.
    EXPECT_EQ(nullptr, exception) << mono_method_get_name(method) << " threw " << DescribeException(exception);
    return result;
}

// The class name of the exception the method throws ("" when none).
std::string InvokeForException(MonoMethod* method, void* instance, void** arguments)
{
    // The counterpart of Invoke for calls that are meant to fail: the exception is handed back as
    // a class name to compare, and the method's result is dropped.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, arguments, &exception);
    return exception != nullptr ? mono_class_get_name(mono_object_get_class(exception)) : "";
}

MonoString* String(const char* text)
{
    return mono_string_new_wrapper(text);
}

// Joins a path to the source folder named by the environment. With QUARN_SOURCE_DIR set to /src,
// "a.cs" gives "/src/a.cs" and "" gives "/src/", the form with a trailing separator that the tests
// pass to SetProjectFolder.
std::string SourcePath(const char* relative)
{
    const char* sourceFolder = std::getenv("QUARN_SOURCE_DIR");
    return std::string(sourceFolder != nullptr ? sourceFolder : "") + "/" + relative;
}

// Expected line numbers are found by searching the C# source for a marker, so editing that file
// does not break the stack trace tests as long as the markers stay on their lines.
int LineOf(const char* marker)
{
    return FindLineOf(SourcePath(kTestsFile), marker);
}

std::string FirstLine(const std::string& text)
{
    // Without a line break find returns npos, and substr then gives the whole text.
    return text.substr(0, text.find('\n'));
}

// The engine hands the project folder over with "\" separators and a trailing one.
void SetProjectFolder(const std::string& folder)
{
    // Turns "/src/" into "\src\". The traces are still expected to match paths written with "/",
    // so the managed side has to cope with both separators.
    std::string windowsForm = folder;
    for (char& character : windowsForm)
        character = character == '/' ? '\\' : character;
    void* arguments[] = {String(windowsForm.c_str())};
    Invoke(Method(EngineClass("StackTraceUtility"), "SetProjectFolder", 1), nullptr, arguments);
}

// The two texts that the managed extraction returns through its out parameters, copied out of
// managed strings.
struct ExceptionText
{
    std::string message;
    std::string stackTrace;
};

ExceptionText ExtractStringFromException(MonoObject* exception)
{
    MonoString* message = nullptr;
    MonoString* stackTrace = nullptr;
    // The exception is passed as the object itself, but the out parameters are passed as the
    // addresses of the two string pointers, which the method fills in.
    void* arguments[] = {exception, &message, &stackTrace};
    Invoke(Method(EngineClass("StackTraceUtility"), "ExtractStringFromExceptionInternal", 3), nullptr, arguments);
    return ExceptionText{ManagedStringToStdString(message), ManagedStringToStdString(stackTrace)};
}

// Boxing copies the value into a new managed object, so the caller's variable need not outlive the
// call. The const_cast is there because Mono's signature takes a non-const pointer.
MonoObject* Box(MonoClass* valueClass, const void* value)
{
    return mono_value_box(mono_domain_get(), valueClass, const_cast<void*>(value));
}

MonoObject* NewTestObject(const char* className)
{
    // mono_object_new only allocates zeroed memory; the constructor runs in
    // mono_runtime_object_init, and without it field initialisers would not have been applied.
    MonoObject* object = mono_object_new(mono_domain_get(), TestClass(className));
    mono_runtime_object_init(object);
    return object;
}

// Mono copies the field's raw bytes into the value, so T must have the field's size: MonoObject*
// for a reference, int32_t for an enum based on int. A missing field fails the test and yields a
// zero value.
template <typename T>
T ReadField(MonoObject* object, const char* name)
{
    T value{};
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    EXPECT_NE(nullptr, field) << name;
    if (field != nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

// Gives the System.Type object of a class, the form in which managed methods take a class as an
// argument.
MonoReflectionType* TypeObject(MonoClass* managedClass)
{
    return mono_type_get_object(mono_domain_get(), mono_class_get_type(managedClass));
}
} // namespace

// ---- What the native side looks up ----

TEST(EngineAssembly, HasEveryClassAndSupportMethodTheEngineLooksUpByName)
{
    // Declared first because the image helpers give null until it exists; its destructor releases
    // the assemblies when the test ends.
    LoadedAssemblies assemblies;
    // The classes whose absence the engine reports when the assemblies load.
    const char* const classes[] = {
        "Component", "ScriptableObject", "Vector2", "Vector3", "Vector4", "Rect", "Quaternion", "Matrix4x4",
        "Resolution", "Particle", "Color", "Camera", "RenderTexture", "LayerMask", "SerializeField",
        "WaitForSeconds", "WaitForFixedUpdate", "WaitForEndOfFrame", "Coroutine", "Event", "Object",
        "HideInInspector", "SerializePrivateVariables", "GUIStyle", "AnimationCurve", "Keyframe", "BoneWeight",
        "DetailPrototype", "TreePrototype", "TreeInstance", "SplatPrototype", "AnimationEvent",
        "AssetBundleRequest", "AsyncOperation", "CacheIndex", "IDList", "RPC", "QuarnException", "MonoBehaviour",
        "GameObject", "Transform", "Behaviour",
    };
    // The lookup goes straight to Mono with EXPECT, so a run lists all missing classes instead of
    // stopping at the first.
    for (const char* name : classes)
        EXPECT_NE(nullptr, mono_class_from_name(EngineImage(), kEngineNamespaceName, name)) << name;

    struct MethodCase
    {
        const char* className;
        const char* methodName;
        int32_t parameterCount;
    };
    // The parameter count is part of each requirement: a method of the right name with another
    // number of parameters does not satisfy the lookup.
    const MethodCase methods[] = {
        {"SetupCoroutine", "InvokeMember", 3},
        {"SetupCoroutine", "InvokeStatic", 3},
        {"AttributeHelperEngine", "GetRequiredComponents", 1},
        {"AttributeHelperEngine", "CheckIsEditorScript", 1},
        {"StackTraceUtility", "ExtractStackTrace", 0},
        {"StackTraceUtility", "ExtractStringFromExceptionInternal", 3},
        {"StackTraceUtility", "PostprocessStacktrace", 2},
        {"StackTraceUtility", "SetProjectFolder", 1},
        {"GUIUtility", "Internal_GetKeyboardControl", 0},
        {"GUIUtility", "Internal_SetKeyboardControl", 1},
        {"Application", "CallLogCallback", 3},
        {"ClassLibraryInitializer", "Init", 0},
    };
    for (const MethodCase& method : methods)
    {
        MonoClass* managedClass = EngineClass(method.className);
        // A null class would be passed on to the method lookup, so this stops the test here.
        ASSERT_NE(nullptr, managedClass) << method.className;
        EXPECT_NE(nullptr, mono_class_get_method_from_name(managedClass, method.methodName, method.parameterCount))
            << method.className << "." << method.methodName;
    }

    // The 0 leaves interfaces out of the question. Together the lines below fix the chain from
    // MonoBehaviour through Behaviour and Component to Object, so a class inserted between them is
    // fine but a broken link is not.
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("QuarnException"), mono_get_exception_class(), 0));
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("MonoBehaviour"), EngineClass("Behaviour"), 0));
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("Behaviour"), EngineClass("Component"), 0));
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("Component"), EngineClass("Object"), 0));
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("ScriptableObject"), EngineClass("Object"), 0));
    EXPECT_TRUE(mono_class_is_subclass_of(EngineClass("AssetBundleRequest"), EngineClass("AsyncOperation"), 0));
}

TEST(EngineAssembly, RecordsAndPointerHoldersHaveTheLayoutsTheEngineReads)
{
    LoadedAssemblies assemblies;
    // Value records: their size after the boxed header.
    struct SizeCase
    {
        const char* className;
        int32_t size;
    };
    // The sizes are those of tightly packed fields: three 4-byte floats make 12 for Vector3, and
    // sixteen make 64 for Matrix4x4. A field added on the managed side alone would change the size
    // and fail here.
    const SizeCase sizes[] = {
        {"Vector2", 8},     {"Vector3", 12},   {"Vector4", 16},    {"Quaternion", 16},   {"Color", 16},
        {"Rect", 16},       {"Matrix4x4", 64}, {"Bounds", 24},     {"Ray", 24},          {"Resolution", 16},
        {"BoneWeight", 32}, {"Keyframe", 16},  {"Particle", 60},   {"TreeInstance", 36}, {"LayerMask", 4},
        {"Color32", 4},
    };
    for (const SizeCase& testCase : sizes)
    {
        MonoClass* managedClass = EngineClass(testCase.className);
        ASSERT_NE(nullptr, managedClass) << testCase.className;
        const int32_t header = static_cast<int32_t>(kManagedObjectHeaderSize);
        // Mono's instance size counts the object header even for a value type. With a 16-byte
        // header Vector3 reports 28, and 28 - 16 = 12 is the record itself.
        EXPECT_EQ(testCase.size, mono_class_instance_size(managedClass) - header)
            << testCase.className;
    }

    // Fields the engine reads in place, at their offsets from the object's start.
    struct FieldCase
    {
        const char* className;
        const char* field;
        uint32_t offset;
    };
    const uint32_t header = kManagedObjectHeaderSize;
    // The offsets assume 8-byte references. In Object the ID takes 4 bytes and the pointer after
    // it is aligned to header + 8; in Event the 2-byte character at 36 puts the key code at 38 and
    // the command name at 40.
    const FieldCase fields[] = {
        {"Object", "m_InstanceID", header},
        {"Object", "m_CachedPtr", header + 8},
        {"AsyncOperation", "m_Ptr", header},
        {"AssetBundleRequest", "m_AssetBundle", header + 8},
        {"AssetBundleRequest", "m_Path", header + 16},
        {"AssetBundleRequest", "m_Type", header + 24},
        {"Coroutine", "m_Ptr", header},
        {"IDList", "m_Ptr", header},
        {"GUIStyle", "m_Ptr", header},
        {"AnimationCurve", "m_Ptr", header},
        {"AnimationEvent", "m_Ptr", header},
        {"AnimationEvent", "m_Source", header + 8},
        {"TerrainRenderer", "m_TerrainRenderer", header},
        {"Event", "m_Type", header},
        {"Event", "m_MousePosition", header + 4},
        {"Event", "m_Delta", header + 12},
        {"Event", "m_Button", header + 20},
        {"Event", "m_Modifiers", header + 24},
        {"Event", "m_Pressure", header + 28},
        {"Event", "m_ClickCount", header + 32},
        {"Event", "m_Character", header + 36},
        {"Event", "m_KeyCode", header + 38},
        {"Event", "m_CommandName", header + 40},
        {"TreePrototype", "m_Prefab", header},
        {"TreePrototype", "m_BendFactor", header + 8},
        {"SplatPrototype", "m_Texture", header},
        {"SplatPrototype", "m_TileSize", header + 8},
        {"SplatPrototype", "m_TileOffset", header + 16},
        {"DetailPrototype", "m_Prototype", header},
        {"DetailPrototype", "m_PrototypeTexture", header + 8},
        {"DetailPrototype", "m_HealthyColor", header + 16},
        {"DetailPrototype", "m_DryColor", header + 32},
        {"DetailPrototype", "m_MinWidth", header + 48},
        {"DetailPrototype", "m_BendFactor", header + 68},
        {"DetailPrototype", "m_RenderMode", header + 72},
        {"DetailPrototype", "m_UsePrototypeMesh", header + 76},
        {"WaitForSeconds", "m_Seconds", header},
    };
    for (const FieldCase& testCase : fields)
    {
        MonoClass* managedClass = EngineClass(testCase.className);
        ASSERT_NE(nullptr, managedClass) << testCase.className;
        MonoClassField* field = mono_class_get_field_from_name(managedClass, testCase.field);
        // Reading the offset of a missing field would use a null pointer, so a missing name ends
        // the test.
        ASSERT_NE(nullptr, field) << testCase.className << "." << testCase.field;
        // Mono counts a field's offset from the start of the object, header included, so the first
        // field lies at the header's size and not at 0.
        EXPECT_EQ(testCase.offset, mono_field_get_offset(field)) << testCase.className << "." << testCase.field;
    }
}

// ---- Stack traces ----

TEST(StackTraceUtility, FramesNameTheMethodItsParametersAndTheFileAndLineTheEngineParses)
{
    LoadedAssemblies assemblies;
    // The project folder is managed static state, set without an instance. The test sets it
    // explicitly so the first trace is sure to show the full path.
    SetProjectFolder("");
    const std::string trace = ManagedStringToStdString(
        reinterpret_cast<MonoString*>(Invoke(Method(TestClass("StackTraceSource"), "TraceHere", 0), nullptr, nullptr)));
    // Only the top frame is compared, since the frames below it depend on how the method was
    // called.
    EXPECT_EQ("QuarnBindingTests.StackTraceSource:TraceHere () (at " + SourcePath(kTestsFile) + ":" +
                  std::to_string(LineOf("TRACE-HERE")) + ")",
              FirstLine(trace));

    // Under the project folder the path becomes relative to it, whichever separators it came with.
    SetProjectFolder(SourcePath(""));
    const std::string relative = ManagedStringToStdString(
        reinterpret_cast<MonoString*>(Invoke(Method(TestClass("StackTraceSource"), "TraceHere", 0), nullptr, nullptr)));
    EXPECT_EQ("QuarnBindingTests.StackTraceSource:TraceHere () (at " + std::string(kTestsFile) + ":" +
                  std::to_string(LineOf("TRACE-HERE")) + ")",
              FirstLine(relative));
    // Leaves the folder empty again, so that no later trace is shortened by this test's setting.
    SetProjectFolder("");
}

TEST(StackTraceUtility, AnExceptionGivesItsCauseAsMessageAndEveryThrowSiteInTheTrace)
{
    LoadedAssemblies assemblies;
    SetProjectFolder(SourcePath(""));
    // Catch returns the exception it caught as an ordinary result. Invoke therefore sees a call
    // that succeeded, and the object can be handed to the extraction.
    MonoMethod* source = Method(TestClass("StackTraceSource"), "Catch", 1);
    const std::string at = std::string(" (at ") + kTestsFile + ":";

    bool wrapped = false;
    // A bool parameter is passed by address. The same variable is switched to true below for the
    // second call.
    void* plainArguments[] = {&wrapped};
    const ExceptionText plain = ExtractStringFromException(Invoke(source, nullptr, plainArguments));
    // The message is made of the exception's class name without its namespace, a colon and its
    // text.
    EXPECT_EQ("InvalidOperationException: plain failure", plain.message);
    EXPECT_EQ("QuarnBindingTests.StackTraceSource:Throw (String)" + at + std::to_string(LineOf("THROW-HERE")) + ")",
              FirstLine(plain.stackTrace));

    // The wrapped cause comes first, then the wrapper's throw site after a "Rethrow as" line.
    wrapped = true;
    void* wrappedArguments[] = {&wrapped};
    const ExceptionText chained = ExtractStringFromException(Invoke(source, nullptr, wrappedArguments));
    // The message comes from the innermost exception, so the log line shows the cause; the outer
    // ArgumentException appears in the trace alone.
    EXPECT_EQ("InvalidOperationException: inner cause", chained.message);
    EXPECT_EQ("QuarnBindingTests.StackTraceSource:Throw (String)" + at + std::to_string(LineOf("THROW-HERE")) + ")",
              FirstLine(chained.stackTrace));
    const std::string rethrow = "Rethrow as ArgumentException: outer\n"
                                "QuarnBindingTests.StackTraceSource:ThrowWrapped ()" +
                                at + std::to_string(LineOf("WRAP-HERE")) + ")";
    // The text is searched for and not compared as a whole, because the frames of the inner
    // exception come before it.
    EXPECT_NE(std::string::npos, chained.stackTrace.find(rethrow)) << chained.stackTrace;
    SetProjectFolder("");

    // Something that is no exception is refused by a managed exception the engine catches.
    MonoString* message = nullptr;
    MonoString* stackTrace = nullptr;
    void* arguments[] = {String("not an exception"), &message, &stackTrace};
    // A throw is the expected outcome here, so the call goes through InvokeForException; Invoke
    // would record it as a failure.
    EXPECT_EQ("ArgumentException",
              InvokeForException(Method(EngineClass("StackTraceUtility"), "ExtractStringFromExceptionInternal", 3),
                                 nullptr, arguments));
}

TEST(StackTraceUtility, PostprocessingDropsTheEnginesOwnFramesOnlyWhenAskedTo)
{
    LoadedAssemblies assemblies;
    // Six frames around one frame of game code. They include two Debug methods that are to be
    // dropped and a third, LogFormat, that is not, so removing all frames of the Debug class would
    // fail.
    const std::string trace = "QuarnEngine.Debug:Internal_Log (Int32, String, Object)\n"
                              "QuarnEngine.Debug:Log (Object) (at Managed/Debug.cs:10)\n"
                              "QuarnEngine.Debug:LogFormat (String) (at Managed/Debug.cs:20)\n"
                              "Game.Player:Update () (at Scripts/Player.cs:42)\n"
                              "System.Reflection.MonoMethod:Invoke (Object, BindingFlags)\n"
                              "QuarnEngine.SetupCoroutine:InvokeMember (Object, String, Object)\n";
    MonoMethod* postprocess = Method(EngineClass("StackTraceUtility"), "PostprocessStacktrace", 2);
    struct Case
    {
        bool strip;
        std::string expected;
    };
    // With stripping, Internal_Log, Log, the reflection call and SetupCoroutine go and two of the
    // six lines remain, each with its line break. Without it the text comes back unchanged.
    const Case cases[] = {
        {true, "QuarnEngine.Debug:LogFormat (String) (at Managed/Debug.cs:20)\n"
               "Game.Player:Update () (at Scripts/Player.cs:42)\n"},
        {false, trace},
    };
    for (const Case& testCase : cases)
    {
        // The runtime takes the address of the bool through a non-const pointer, so the constant
        // case is copied first.
        bool strip = testCase.strip;
        void* arguments[] = {String(trace.c_str()), &strip};
        EXPECT_EQ(testCase.expected,
                  ManagedStringToStdString(reinterpret_cast<MonoString*>(Invoke(postprocess, nullptr, arguments))));
    }
}

// ---- Calls by name with a converted argument ----

TEST(SetupCoroutine, InvokeMemberConvertsTheArgumentToTheMethodsParameter)
{
    LoadedAssemblies assemblies;
    MonoMethod* invokeMember = Method(EngineClass("SetupCoroutine"), "InvokeMember", 3);
    const int32_t three = 3;
    const int32_t one = 1;
    const int32_t two = 2;
    struct Case
    {
        const char* method;
        MonoObject* argument;
        const char* calledWith;
    };
    // Three of the cases start from a boxed int and differ in the parameter that receives it: a
    // float, a bool and an enum. The null argument goes with a method that takes none.
    const Case cases[] = {
        {"TakeFloat", Box(mono_get_int32_class(), &three), "float"},
        {"TakeBool", Box(mono_get_int32_class(), &one), "bool"},
        {"TakeLogType", Box(mono_get_int32_class(), &two), "LogType"},
        {"TakeNothing", nullptr, "nothing"},
    };
    for (const Case& testCase : cases)
    {
        // A new target for each case means that calledWith can only have been written by the
        // method of that case.
        MonoObject* target = NewTestObject("InvokeTarget");
        void* arguments[] = {target, String(testCase.method), testCase.argument};
        Invoke(invokeMember, nullptr, arguments);
        EXPECT_EQ(testCase.calledWith, ToStdString(ReadField<MonoObject*>(target, "calledWith"))) << testCase.method;
    }
    // The converted values arrived.
    {
        const int32_t threeAgain = 3;
        // One target serves all three calls here, because each method stores what it received in a
        // field of its own.
        MonoObject* target = NewTestObject("InvokeTarget");
        void* floatArguments[] = {target, String("TakeFloat"), Box(mono_get_int32_class(), &threeAgain)};
        Invoke(invokeMember, nullptr, floatArguments);
        EXPECT_EQ(3.0f, ReadField<float>(target, "receivedFloat"));
        void* boolArguments[] = {target, String("TakeBool"), Box(mono_get_int32_class(), &one)};
        Invoke(invokeMember, nullptr, boolArguments);
        EXPECT_TRUE(ReadField<bool>(target, "receivedBool"));
        void* enumArguments[] = {target, String("TakeLogType"), Box(mono_get_int32_class(), &two)};
        Invoke(invokeMember, nullptr, enumArguments);
        // The field is an enum, read through its underlying 32-bit integer; 2 is the number that
        // was passed in.
        EXPECT_EQ(2, ReadField<int32_t>(target, "receivedLogType"));
    }

    // The result comes back; a base class's method is found; an override wins over its base.
    MonoObject* target = NewTestObject("InvokeTarget");
    void* answerArguments[] = {target, String("Answer"), nullptr};
    MonoObject* answer = Invoke(invokeMember, nullptr, answerArguments);
    ASSERT_NE(nullptr, answer);
    // The int result comes back boxed, and unboxing gives the address of the value inside the
    // object.
    EXPECT_EQ(42, *static_cast<int32_t*>(mono_object_unbox(answer)));

    const float half = 1.5f;
    MonoObject* derived = NewTestObject("InvokeTargetDerived");
    // The target is the derived class while the method belongs to its base, so the search has to
    // climb the hierarchy. The boxed float must also widen to a double.
    void* baseArguments[] = {derived, String("InBase"), Box(mono_get_single_class(), &half)};
    Invoke(invokeMember, nullptr, baseArguments);
    EXPECT_EQ("base", ToStdString(ReadField<MonoObject*>(derived, "calledWith")));
    // 1.5 has an exact binary form, so it survives the step from float to double and can be
    // compared for equality.
    EXPECT_EQ(1.5, ReadField<double>(derived, "receivedDouble"));
    const int16_t small = 4;
    void* overrideArguments[] = {derived, String("Overridden"), Box(mono_get_int16_class(), &small)};
    Invoke(invokeMember, nullptr, overrideArguments);
    // The method leaves its own text in calledWith, which shows that the derived version ran and
    // not the base one.
    EXPECT_EQ("derived override", ToStdString(ReadField<MonoObject*>(derived, "calledWith")));
}

TEST(SetupCoroutine, FailuresSurfaceAsTheScriptsOwnExceptionOrAMissingMethod)
{
    LoadedAssemblies assemblies;
    MonoMethod* invokeMember = Method(EngineClass("SetupCoroutine"), "InvokeMember", 3);
    MonoObject* target = NewTestObject("InvokeTarget");
    const int32_t seven = 7;
    void* failing[] = {target, String("Fail"), Box(mono_get_int32_class(), &seven)};
    // Reflection normally wraps what a method throws in a TargetInvocationException. The script's
    // own exception class is expected here, so that errors are reported under the type the script
    // threw.
    EXPECT_EQ("InvalidOperationException", InvokeForException(invokeMember, nullptr, failing));
    void* missing[] = {target, String("NoSuchMethod"), nullptr};
    EXPECT_EQ("MissingMethodException", InvokeForException(invokeMember, nullptr, missing));
    // A string cannot become a float.
    void* unconvertible[] = {target, String("TakeFloat"), String("1.0")};
    // An argument that does not fit gives the same exception as an unknown name: no method of that
    // name accepts the string.
    EXPECT_EQ("MissingMethodException", InvokeForException(invokeMember, nullptr, unconvertible));
}

TEST(SetupCoroutine, InvokeStaticCallsTheClassesStaticMethod)
{
    LoadedAssemblies assemblies;
    MonoClass* targetClass = TestClass("InvokeTarget");
    const int32_t nine = 9;
    // A static call has no target object, so the class itself is passed as a System.Type in the
    // first place.
    void* arguments[] = {TypeObject(targetClass), String("TakeStatic"), Box(mono_get_int32_class(), &nine)};
    Invoke(Method(EngineClass("SetupCoroutine"), "InvokeStatic", 3), nullptr, arguments);
    MonoClassField* field = mono_class_get_field_from_name(targetClass, "staticReceived");
    ASSERT_NE(nullptr, field);
    // Starts at 0, so the 9 read below must have come from the call.
    int32_t received = 0;
    // Static fields belong to a class within one domain, so Mono reads them through the class's
    // vtable for that domain and needs no object.
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), targetClass), field, &received);
    EXPECT_EQ(9, received);
}

// ---- Attributes, GUI keyboard control, log callback ----

TEST(AttributeHelperEngine, RequiredComponentsComeFromTheClassAndItsBasesOnce)
{
    LoadedAssemblies assemblies;
    MonoMethod* getRequired = Method(EngineClass("AttributeHelperEngine"), "GetRequiredComponents", 1);
    void* moreArguments[] = {TypeObject(TestClass("RequiresMore"))};
    MonoArray* required = reinterpret_cast<MonoArray*>(Invoke(getRequired, nullptr, moreArguments));
    // The loop below reads two elements, so the test stops here if the array has another length.
    ASSERT_EQ(2u, GetManagedArrayLength(required));
    std::vector<std::string> names;
    for (uintptr_t index = 0; index < 2; ++index)
    {
        MonoReflectionType* type = GetManagedArrayData<MonoReflectionType*>(required)[index];
        // The elements are System.Type objects and not native class pointers, so each is turned
        // back into its class before the name is read.
        names.push_back(mono_class_get_name(GetClassFromManagedType(type)));
    }
    // The order is part of the check: Transform has to come before Camera, and neither may appear
    // twice.
    EXPECT_EQ((std::vector<std::string>{"Transform", "Camera"}), names);

    void* plainArguments[] = {TypeObject(TestClass("PlainScript"))};
    // A class that requires nothing gives null and not an empty array, so a caller has to test the
    // result before taking its length.
    EXPECT_EQ(nullptr, Invoke(getRequired, nullptr, plainArguments));
}

TEST(AttributeHelperEngine, AnEditorScriptIsOneFromTheEditorNamespaceOrDerivedFromOne)
{
    LoadedAssemblies assemblies;
    MonoMethod* check = Method(EngineClass("AttributeHelperEngine"), "CheckIsEditorScript", 1);
    struct Case
    {
        MonoClass* managedClass;
        bool editor;
    };
    // DerivedEditorTool is itself in the test namespace, so it can only count as an editor script
    // through its base class. PlainScript guards against an answer that is always true.
    const Case cases[] = {
        {RequireClass(TestsImage(), "QuarnEditor", "EditorTool"), true},
        {TestClass("DerivedEditorTool"), true},
        {TestClass("PlainScript"), false},
    };
    for (const Case& testCase : cases)
    {
        void* arguments[] = {TypeObject(testCase.managedClass)};
        MonoObject* result = Invoke(check, nullptr, arguments);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(testCase.editor, *static_cast<bool*>(mono_object_unbox(result)))
            << mono_class_get_name(testCase.managedClass);
    }
}

TEST(GUIUtility, TheKeyboardControlTheEngineSetsIsTheOneItReadsBack)
{
    LoadedAssemblies assemblies;
    MonoClass* guiUtility = EngineClass("GUIUtility");
    // Setting 5 shows that the value is stored; setting 0 afterwards shows that it can be
    // replaced, and leaves no control holding the keyboard.
    for (int32_t control : {5, 0})
    {
        void* arguments[] = {&control};
        Invoke(Method(guiUtility, "Internal_SetKeyboardControl", 1), nullptr, arguments);
        MonoObject* result = Invoke(Method(guiUtility, "Internal_GetKeyboardControl", 0), nullptr, nullptr);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(control, *static_cast<int32_t*>(mono_object_unbox(result)));
    }
}

TEST(Application, CallLogCallbackWithoutAScriptCallbackDoesNothing)
{
    LoadedAssemblies assemblies;
    // The log type is passed by address, as a value type must be.
    int32_t type = 3;
    void* arguments[] = {String("message"), String("trace"), &type};
    // The check lies inside Invoke: with no script callback set, the call has to return without a
    // managed exception.
    Invoke(Method(EngineClass("Application"), "CallLogCallback", 3), nullptr, arguments);
    // Init is held to the same rule: it takes no arguments and must complete without throwing.
    Invoke(Method(EngineClass("ClassLibraryInitializer"), "Init", 0), nullptr, nullptr);
}
} // namespace engineassemblytest
