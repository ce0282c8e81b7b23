// The Debug and Application members that scripts use to report and to end a game: the log
// entries of Debug.Log, LogWarning and LogError with their modes and context objects, the quit
// request, play mode and the target frame rate. Called through the engine assembly's own
// managed methods, as a script calls them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
using monomanagertest::InvokeStatic;
using monomanagertest::RequireClass;
using monomanagertest::ScopedMonoManager;

// Each of the three logging calls is expected to report this native file as its source, so an
// entry names the binding that logged and not the script that called it.
const char kBindingSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/BaseClass.cpp";

// GoogleTest builds a new fixture for each test, so each test gets its own manager. It is asked
// for the engine assembly alone, which is why EngineClass can look in image 0.
class DebugApplicationBindingsTest : public ::testing::Test
{
protected:
    DebugApplicationBindingsTest() : m_Manager({monomanagertest::kEngineAssembly}) {}

    MonoClass* EngineClass(const char* name)
    {
        return RequireClass(m_Manager->GetAssemblyImage(0), "QuarnEngine", name);
    }

    ScopedMonoManager m_Manager;
};

TEST_F(DebugApplicationBindingsTest, DebugLogsTheMessageWithTheModeOfItsLevelAndTheContextObject)
{
    MonoClass* debug = EngineClass("Debug");
    ASSERT_NE(nullptr, debug);
    GameObject* context = CreateGameObject("Context");
    ASSERT_NE(nullptr, context);
    // The wrapper is taken while the object is alive and used again at the end of the test, after
    // the object has been destroyed.
    MonoObject* wrapper = GetManagedWrapper(context);
    ASSERT_NE(nullptr, wrapper);
    // The ID is copied now because the last block needs it once DestroyObjectImmediate has made
    // the context pointer unusable.
    const int32_t contextID = context->GetInstanceID();

    struct Case
    {
        const char* method;
        bool withContext;
        uint32_t mode;
    };
    // The mode depends on the method alone: Log gives the same mode with and without a context,
    // and so does LogError.
    const Case cases[] = {
        {"Log", false, kLogModeScriptLog},
        {"Log", true, kLogModeScriptLog},
        {"LogWarning", true, kLogModeScriptWarning},
        {"LogError", false, kLogModeScriptError},
        {"LogError", true, kLogModeScriptError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + (c.withContext ? " with a context" : ""));
        // A new capture for each case keeps the count at exactly one entry, whatever the cases
        // before it logged.
        LogCapture log;
        MonoString* message = CreateManagedStringFromCString("Grüße from a script");
        void* arguments[] = {message, wrapper};
        // The argument count picks the overload. With 1 the call takes the message alone and the
        // wrapper in the second slot is not read.
        EXPECT_EQ(nullptr, InvokeStatic(debug, c.method, c.withContext ? 2 : 1, arguments));
        const std::vector<LogCapture::Entry> entries = log.GetEntries();
        ASSERT_EQ(1u, entries.size()) << log.Dump();
        EXPECT_EQ("Grüße from a script", entries[0].message);
        EXPECT_EQ(c.mode, entries[0].mode);
        // An entry logged without a context object carries 0 in place of an instance ID.
        EXPECT_EQ(c.withContext ? contextID : 0, entries[0].context);
        EXPECT_EQ(kBindingSourcePath, entries[0].file);
    }

    // Any level beyond warning is an error; a null message still leaves a line.
    {
        LogCapture log;
        int32_t level = 7;
        // The level is a value type, so the runtime takes its address, while strings and objects
        // are passed as the pointers themselves. The last slot is a null context.
        void* arguments[] = {&level, CreateManagedStringFromCString("level seven"), nullptr};
        EXPECT_EQ(nullptr, InvokeStatic(debug, "Internal_Log", 3, arguments));
        void* nullMessage[] = {nullptr};
        EXPECT_EQ(nullptr, InvokeStatic(debug, "Log", 1, nullMessage));
        const std::vector<LogCapture::Entry> entries = log.GetEntries();
        ASSERT_EQ(2u, entries.size()) << log.Dump();
        // Level 7 lies beyond the warning level and comes out with the same mode as LogError.
        EXPECT_EQ(kLogModeScriptError, entries[0].mode);
        EXPECT_EQ("Null", entries[1].message);
    }

    // A destroyed object's wrapper still names it, without raising.
    DestroyObjectImmediate(context);
    {
        LogCapture log;
        void* arguments[] = {CreateManagedStringFromCString("after the end"), wrapper};
        EXPECT_EQ(nullptr, InvokeStatic(debug, "Log", 2, arguments));
        const std::vector<LogCapture::Entry> entries = log.GetEntries();
        ASSERT_EQ(1u, entries.size()) << log.Dump();
        EXPECT_EQ(contextID, entries[0].context);
    }
}

TEST_F(DebugApplicationBindingsTest, ApplicationQuitRaisesTheQuitRequestAndTheFrameRateIsStoredAsGiven)
{
    MonoClass* application = EngineClass("Application");
    ASSERT_NE(nullptr, application);
    // This is a reference to the table's slot, not a copy, so the assignments below install the
    // test's input manager and later put the earlier one back.
    GameManager*& inputSlot = GetGameManagerTable().managers[kInputManagerSlot];
    GameManager* previousInput = inputSlot;
    InputManager* input = DynamicObjectCast<InputManager>(CreateObjectOfClass(ClassID::InputManager));
    ASSERT_NE(nullptr, input);
    inputSlot = input;
    // The frame rate is set through a global function and would outlast this test, so the present
    // value is kept and set again at the end.
    const int previousFrameRate = GetTargetFrameRate();

    EXPECT_EQ(nullptr, InvokeStatic(application, "Quit", 0, nullptr));
    // Quit leaves a request on the input manager for someone to act on; the call itself returns
    // and the test goes on.
    EXPECT_TRUE(input->GetQuitRequested());

    MonoObject* result = nullptr;
    EXPECT_EQ(nullptr, InvokeStatic(application, "get_isPlaying", 0, nullptr, &result));
    EXPECT_TRUE(ManagedObjectToBool(result));
    EXPECT_EQ(nullptr, InvokeStatic(application, "get_loadedLevel", 0, nullptr, &result));
    ASSERT_NE(nullptr, result);
    // The result of an int property arrives boxed, so the number is read at the address behind the
    // object's header.
    EXPECT_EQ(GetLoadedLevel(), *static_cast<int32_t*>(GetBoxedValueAddress(result)));

    // An ordinary rate, a negative one and a very large one: each must come back unchanged from
    // both the native and the managed getter, so clamping or rejecting a value would fail here.
    for (int32_t rate : {60, -1, 100000})
    {
        void* arguments[] = {&rate};
        EXPECT_EQ(nullptr, InvokeStatic(application, "set_targetFrameRate", 1, arguments));
        EXPECT_EQ(rate, GetTargetFrameRate());
        EXPECT_EQ(nullptr, InvokeStatic(application, "get_targetFrameRate", 0, nullptr, &result));
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(rate, *static_cast<int32_t*>(GetBoxedValueAddress(result)));
    }

    SetTargetFrameRate(previousFrameRate);
    // The slot is put back before the input manager is deleted, so the table does not point at a
    // deleted object.
    inputSlot = previousInput;
    DeleteObject(input);
}
} // namespace
