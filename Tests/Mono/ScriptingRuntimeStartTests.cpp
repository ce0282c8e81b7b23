// The real runtime as the loader started it (MonoTestEnvironment), and the entry points that the
// player's runtime library supplies itself.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimePaths.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
MonoMethod* ProbeMethod(const char* name)
{
    MonoImage* image = MonoTestEnvironment::LoadTestAssembly("QuarnTests.dll");
    if (image == nullptr)
        return nullptr;
    MonoClass* probe = mono_class_from_name(image, "QuarnLoaderTests", "RuntimeProbe");
    return probe != nullptr ? mono_class_get_method_from_name(probe, name, 0) : nullptr;
}

// Calls a static method without arguments; a managed exception fails the test.
MonoObject* CallProbe(const char* name)
{
    MonoMethod* method = ProbeMethod(name);
    if (method == nullptr)
    {
        ADD_FAILURE() << "no method " << name;
        return nullptr;
    }
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, nullptr, &exception);
    EXPECT_EQ(nullptr, exception) << name << " threw";
    return result;
}

std::string ToUtf8(MonoString* text)
{
    char* bytes = mono_string_to_utf8(text);
    std::string result = bytes;
    g_free(bytes);
    return result;
}
} // namespace

TEST(ScriptingRuntimeStart, TheRootDomainRunsWithTheGamesFoldersAndTheProcessArguments)
{
    ASSERT_TRUE(AreMonoEntryPointsLoaded());
    ASSERT_NE(nullptr, mono_get_root_domain());
    EXPECT_EQ(mono_get_root_domain(), mono_domain_get());

    const std::string data = MonoTestEnvironment::GetDataFolder();
    EXPECT_EQ(std::vector<std::string>({MakeFullPath(data + "/Managed"), MakeFullPath(data + "/Mono")}),
              GetPlatformAssemblyFolders());

    // Text from the runtime goes back through g_free; UTF-8 survives the round trip.
    EXPECT_EQ("gr\xC3\xBC\xC3\x9F", ToUtf8(mono_string_new_wrapper("gr\xC3\xBC\xC3\x9F")));

    // Argument 0 is the executable as the process was started.
    const std::string executable = linuxtest::ReadFile("/proc/self/cmdline").c_str();
    ASSERT_FALSE(executable.empty());
    MonoObject* first = CallProbe("FirstCommandLineArgument");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(executable, ToUtf8(reinterpret_cast<MonoString*>(first)));
}

TEST(ScriptingRuntimeStart, ANullDereferenceInAScriptIsAManagedException)
{
    MonoObject* result = CallProbe("CatchNullReference");
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(-1, *static_cast<int32_t*>(mono_object_unbox(result)));
}

TEST(ScriptingRuntimeStart, TheClassLibrarysNativeHelperLoadsSoScriptsCanFormatNumbers)
{
    MonoObject* text = CallProbe("FormatNumbers");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("1.5 -2.25", ToUtf8(reinterpret_cast<MonoString*>(text)));
}

// The loading thread joins the runtime and then waits in plain native code between operations; a
// collection on the main thread meanwhile must not wait for it to reach a safe point.
TEST(ScriptingRuntimeStart, ACollectionCompletesWhileAnAttachedThreadBlocksInNativeCode)
{
    std::mutex lock;
    std::condition_variable changed;
    bool attached = false;
    bool release = false;
    std::thread worker([&] {
        MonoThread* thread = mono_thread_attach(mono_get_root_domain());
        {
            std::unique_lock<std::mutex> guard(lock);
            attached = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
        mono_thread_detach(thread);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return attached; });
    }

    mono_gc_collect(mono_gc_max_generation());

    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    worker.join();
}

TEST(ScriptingRuntimeStart, APluginInTheDataFolderIsFoundThroughThePluginLookup)
{
    mono_set_find_plugin_callback(FindPluginPath);
    MonoObject* answer = CallProbe("AskPlugin");
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, *static_cast<int32_t*>(mono_object_unbox(answer)));
}

TEST(ScriptingRuntimeStart, TheLibrarysOwnEntryPointsStandInForTheMissingOnes)
{
    ASSERT_NE(nullptr, MonoTestEnvironment::LoadTestAssembly("QuarnTests.dll"));

    // An assembly name parses into the caller's storage and finds the loaded assembly.
    alignas(8) unsigned char storage[256] = {};
    MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(storage);
    ASSERT_TRUE(mono_assembly_name_parse("QuarnTests, Version=0.0.0.0, Culture=neutral", name));
    EXPECT_NE(nullptr, mono_assembly_loaded(name));
    EXPECT_FALSE(mono_assembly_name_parse("", name));

    // A handle belongs to the domain its object lives in; handle 0 is none.
    MonoDomain* domain = mono_get_root_domain();
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(mono_string_new_wrapper("held")), 0);
    EXPECT_TRUE(mono_gchandle_is_in_domain(handle, domain));
    mono_gchandle_free(handle);
    EXPECT_FALSE(mono_gchandle_is_in_domain(0, domain));

    // What the start-up asked for is kept.
    EXPECT_EQ(0, mono_runtime_unhandled_exception_policy_get());
}

// The engine's internal calls are bound through the raw registration, so a script's engine access
// pays no collector-state switch around each call; the runtime the game carries must offer it.
TEST(ScriptingRuntimeStart, TheRuntimeLibraryOffersTheRawInternalCallRegistration)
{
    ASSERT_NE(nullptr, MonoTestEnvironment::LoadTestAssembly("QuarnTests.dll"));
    EXPECT_NE(nullptr, mono_dangerous_add_raw_internal_call);
}
