// Script callbacks go through a native thunk per method when the runtime offers one, and through
// the runtime's invoke when it does not: the two routes must give the same calls, results and
// exceptions. The scripts are Tests/Mono/Managed/ThunkTestClasses.cs.

#include "Runtime/Mono/ManagedMethodThunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"

using namespace behaviourtest;

namespace
{
// The runtime as one without the optional thunk entry point, for the scope's life.
class WithoutThunkEntryPoint
{
public:
    WithoutThunkEntryPoint() : m_Saved(mono_method_get_unmanaged_thunk) { mono_method_get_unmanaged_thunk = nullptr; }
    ~WithoutThunkEntryPoint() { mono_method_get_unmanaged_thunk = m_Saved; }

private:
    decltype(mono_method_get_unmanaged_thunk) m_Saved;
};

// The managed object as text: a string's text, an int's or a Vector3's x, else the class name.
std::string Describe(MonoObject* object)
{
    if (object == nullptr)
        return "null";
    MonoClass* klass = mono_object_get_class(object);
    const std::string name = mono_class_get_name(klass);
    if (klass == mono_get_string_class())
        return "string " + ManagedStringToStdString(reinterpret_cast<MonoString*>(object));
    if (klass == mono_get_int32_class())
        return "int " + std::to_string(*static_cast<int32_t*>(mono_object_unbox(object)));
    if (name == "Vector3")
        return "Vector3 " + std::to_string(*static_cast<float*>(mono_object_unbox(object)));
    return name;
}

std::string DescribeException(MonoObject* exception)
{
    if (exception == nullptr)
        return "no exception";
    MonoClass* klass = mono_object_get_class(exception);
    MonoProperty* message = mono_class_get_property_from_name(klass, "Message");
    MonoObject* error = nullptr;
    MonoObject* text = nullptr;
    if (message != nullptr)
        text = mono_runtime_invoke(mono_property_get_get_method(message), exception, nullptr, &error);
    return std::string(mono_class_get_name(klass)) + ": " + Describe(text);
}

// Every target method called three times on one instance, each through its own thunk: the
// results and exceptions, one line per call.
std::vector<std::string> CallEveryTarget(BehaviourWorld& world)
{
    MonoClass* targets = world.Class("ThunkTargets");
    std::vector<std::string> lines;
    if (targets == nullptr)
        return lines;
    MonoObject* instance = mono_object_new(mono_domain_get(), targets);
    mono_runtime_object_init(instance);
    for (const char* name : {"Nothing", "Text", "NoObject", "Number", "Vector", "Throws", "ThrowsFromVoid"})
    {
        MonoMethod* method = mono_class_get_method_from_name(targets, name, 0);
        EXPECT_NE(nullptr, method) << name;
        ManagedMethodThunk thunk;
        for (int call = 0; call < 3 && method != nullptr; ++call)
        {
            MonoObject* exception = nullptr;
            MonoObject* result = thunk.Invoke(method, instance, &exception);
            lines.push_back(std::string(name) + " -> " + Describe(result) + ", " + DescribeException(exception));
        }
    }
    return lines;
}

// A script's life: added, three frames (its LateUpdate throws in the second), disabled, enabled,
// destroyed. What it logged, then each exception the engine logged, with the behaviour it names.
std::vector<std::string> RunScriptLife(BehaviourWorld& world)
{
    monomanagertest::CallbackCapture log;
    GameObject* gameObject = world.NewGameObject("thunked");
    MonoBehaviour* behaviour = world.AddScript(*gameObject, "ThunkCallbacks");
    std::vector<std::string> lines;
    if (behaviour == nullptr)
        return lines;
    const int32_t instanceID = behaviour->GetInstanceID();
    for (int frame = 0; frame < 3; ++frame)
        world.RunFrame();
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    DestroyObjectImmediate(gameObject);
    lines.push_back(world.TakeCallLog());
    for (const monomanagertest::CallbackCapture::Entry& entry : log.GetEntries())
    {
        if (entry.type == kLogTypeException)
            lines.push_back(entry.message);
    }
    EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceID));
    return lines;
}

TEST(ManagedMethodThunkTest, TheRuntimeLibraryOffersTheThunkEntryPoint)
{
    BehaviourWorld world;
    EXPECT_NE(nullptr, mono_method_get_unmanaged_thunk);
}

TEST(ManagedMethodThunkTest, ThunkAndRuntimeInvokeGiveTheSameResultsAndExceptions)
{
    std::vector<std::string> throughThunks;
    {
        BehaviourWorld world;
        ASSERT_NE(nullptr, mono_method_get_unmanaged_thunk);
        throughThunks = CallEveryTarget(world);
    }
    std::vector<std::string> throughInvoke;
    {
        BehaviourWorld world;
        WithoutThunkEntryPoint withoutThunks;
        throughInvoke = CallEveryTarget(world);
    }
    EXPECT_EQ(throughInvoke, throughThunks);
    // What both must be: a value type comes back boxed, a reference as it is, and a method that
    // throws gives no result and its exception.
    const std::vector<std::string> expected = {
        "Nothing -> null, no exception",
        "Nothing -> null, no exception",
        "Nothing -> null, no exception",
        "Text -> string text 4, no exception",
        "Text -> string text 5, no exception",
        "Text -> string text 6, no exception",
        "NoObject -> null, no exception",
        "NoObject -> null, no exception",
        "NoObject -> null, no exception",
        "Number -> int 50, no exception",
        "Number -> int 51, no exception",
        "Number -> int 52, no exception",
        "Vector -> Vector3 13.000000, no exception",
        "Vector -> Vector3 14.000000, no exception",
        "Vector -> Vector3 15.000000, no exception",
        "Throws -> null, ArgumentException: string thrown after 16 calls",
        "Throws -> null, ArgumentException: string thrown after 17 calls",
        "Throws -> null, ArgumentException: string thrown after 18 calls",
        "ThrowsFromVoid -> null, InvalidOperationException: string void threw",
        "ThrowsFromVoid -> null, InvalidOperationException: string void threw",
        "ThrowsFromVoid -> null, InvalidOperationException: string void threw",
    };
    EXPECT_EQ(expected, throughThunks);
}

TEST(ManagedMethodThunkTest, AScriptsCallbacksRunTheSameWithAndWithoutThunks)
{
    std::vector<std::string> throughThunks;
    {
        BehaviourWorld world;
        ASSERT_NE(nullptr, mono_method_get_unmanaged_thunk);
        throughThunks = RunScriptLife(world);
    }
    std::vector<std::string> throughInvoke;
    {
        BehaviourWorld world;
        WithoutThunkEntryPoint withoutThunks;
        throughInvoke = RunScriptLife(world);
    }
    EXPECT_EQ(throughInvoke, throughThunks);
    ASSERT_EQ(2u, throughThunks.size());
    EXPECT_EQ("ThunkCallbacks.Awake ThunkCallbacks.OnEnable ThunkCallbacks.Start ThunkCallbacks.FixedUpdate "
              "ThunkCallbacks.Update1 ThunkCallbacks.LateUpdate1 ThunkCallbacks.FixedUpdate ThunkCallbacks.Update2 "
              "ThunkCallbacks.LateUpdate2 ThunkCallbacks.FixedUpdate ThunkCallbacks.Update3 "
              "ThunkCallbacks.LateUpdate3 ThunkCallbacks.OnDisable ThunkCallbacks.OnEnable ThunkCallbacks.OnDisable "
              "ThunkCallbacks.OnDestroy",
              throughThunks[0]);
    EXPECT_NE(std::string::npos, throughThunks[1].find("thrown by LateUpdate 2")) << throughThunks[1];
}
} // namespace
