// The Application, Debug, SystemInfo, Profiler and Reproduction members as scripts reach them:
// level queries against the build's level list, settings, versions and per-user folders, the
// quit and screenshot requests, the log lines of external calls and of the missing profiler, the
// script log callback, the device's capabilities and the reproduction screenshot's refusal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/KnownFolders.h"
#include "PlatformDependent/Linux/SystemInfo.h"
#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GraphicsPixelFillrate.h"
#include "Runtime/Export/ApplicationRequests.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using monomanagertest::InvokeStatic;
using monomanagertest::RequireClass;
using monomanagertest::ScopedMonoManager;
using monomanagertest::ToStdString;

// An engine manager of class T in its manager-table slot for the life of the object; the slot's
// previous occupant comes back afterwards.
template <typename T>
class ScopedManagerInSlot
{
public:
    // The members are initialized in the order they are declared, so m_Slot is bound to the table
    // entry first and m_Previous can read the old occupant through it. The body overwrites the
    // entry only after that, when the new manager exists.
    ScopedManagerInSlot(int32_t classID, int slot)
        : m_Slot(GetGameManagerTable().managers[slot]), m_Previous(m_Slot),
          m_Manager(DynamicObjectCast<T>(CreateObjectOfClass(classID)))
    {
        m_Slot = m_Manager;
    }
    // The old occupant goes back before the manager is deleted, so the table does not point at a
    // deleted object at any moment in between.
    ~ScopedManagerInSlot()
    {
        m_Slot = m_Previous;
        DeleteObject(m_Manager);
    }
    // A copy would put the old occupant back and delete the same manager a second time, so copying
    // is ruled out.
    ScopedManagerInSlot(const ScopedManagerInSlot&) = delete;
    ScopedManagerInSlot& operator=(const ScopedManagerInSlot&) = delete;

    T* operator->() const { return m_Manager; }
    T* Get() const { return m_Manager; }

private:
    // A reference to the table entry and not a copy of it: assigning to it changes what the engine
    // finds in the table. It has to stay declared before m_Previous, which is initialized from it.
    GameManager*& m_Slot;
    GameManager* m_Previous;
    T* m_Manager;
};

// Each test gets a new fixture and with it a new script manager. The Call helpers invoke a static
// managed method by name and turn its boxed result into a C++ value. The argument array follows
// the runtime's convention: a value type is passed as the address of the value, a string as the
// managed object itself.
class ApplicationBindingsTest : public ::testing::Test
{
protected:
    // The order of this list fixes the image indices used below: EngineClass reads from image 0
    // and CasesClass from image 2. Moving an entry means changing both.
    ApplicationBindingsTest() : m_Manager({monomanagertest::kEngineAssembly, "", monomanagertest::kTestAssembly}) {}

    MonoClass* EngineClass(const char* name)
    {
        return RequireClass(m_Manager->GetAssemblyImage(0), "QuarnEngine", name);
    }
    MonoClass* CasesClass()
    {
        return RequireClass(m_Manager->GetAssemblyImage(2), "QuarnBindingTests", "AppBindingCases");
    }

    // The member's result; a test failure when it raises.
    MonoObject* Call(MonoClass* klass, const char* method, int count = 0, void** arguments = nullptr)
    {
        MonoObject* result = nullptr;
        MonoObject* exception = InvokeStatic(klass, method, count, arguments, &result);
        // EXPECT and not ASSERT, because an ASSERT cannot leave a function that returns a value.
        // The caller goes on after a failure, so the helpers that unbox have to cope with a null
        // result.
        EXPECT_EQ(nullptr, exception) << method;
        return result;
    }
    int32_t CallInt(MonoClass* klass, const char* method, int count = 0, void** arguments = nullptr)
    {
        MonoObject* result = Call(klass, method, count, arguments);
        // Without a result there is nothing to unbox. The odd number equals none of the values
        // expected in these tests, so the comparison at the caller fails too and the test does not
        // crash. Enum results such as the platform are read the same way, as their underlying
        // integer.
        return result != nullptr ? *static_cast<int32_t*>(GetBoxedValueAddress(result)) : -12345;
    }
    float CallFloat(MonoClass* klass, const char* method, int count, void** arguments)
    {
        MonoObject* result = Call(klass, method, count, arguments);
        return result != nullptr ? *static_cast<float*>(GetBoxedValueAddress(result)) : -12345.0f;
    }
    bool CallBool(MonoClass* klass, const char* method, int count = 0, void** arguments = nullptr)
    {
        return ManagedObjectToBool(Call(klass, method, count, arguments));
    }
    std::string CallString(MonoClass* klass, const char* method, int count = 0, void** arguments = nullptr)
    {
        return ToStdString(Call(klass, method, count, arguments));
    }

    // Outlives the locals of a test body, so managers placed in slots there are taken out again
    // while the script runtime is still up.
    ScopedMonoManager m_Manager;
};

TEST_F(ApplicationBindingsTest, LevelQueriesFollowTheLevelListOfTheBuild)
{
    ScopedManagerInSlot<BuildSettings> build(ClassID::BuildSettings, kBuildSettingsSlot);
    // Scripts know a level by its file name without folder and extension: "Assets/Arena.scene" is
    // level 1 and called "Arena".
    build->SetLevels({"Assets/Start.scene", "Assets/Arena.scene", "Assets/End.scene"});
    build->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    MonoClass* application = EngineClass("Application");
    ASSERT_NE(nullptr, application);

    // The index table runs as script code, through the overloads scripts use.
    {
        LogCapture log;
        int32_t levelCount = 3;
        void* arguments[] = {&levelCount};
        EXPECT_EQ("", CallString(CasesClass(), "CheckLevelTable", 1, arguments));
        // The load of a level that is not in the build names it in its error.
        ASSERT_EQ(1u, log.GetEntries().size()) << log.Dump();
        EXPECT_NE(std::string::npos, log.GetEntries()[0].message.find("'No Such Level'"));
        // Only the error bit is tested, so further flags on the entry do not matter.
        EXPECT_EQ(static_cast<uint32_t>(kLogModeError), log.GetEntries()[0].mode & kLogModeError);
    }

    struct NameCase
    {
        const char* name;
        bool loadable;
    };
    // "end" finds "Assets/End.scene" because case is ignored, but "Arena.scene" finds nothing
    // because the extension is not part of a level's name.
    const NameCase names[] = {{"Arena", true}, {"end", true}, {"Arena.scene", false}, {"", false}, {"Nowhere", false}};
    for (const NameCase& c : names)
    {
        SCOPED_TRACE(c.name);
        void* arguments[] = {CreateManagedStringFromCString(c.name)};
        EXPECT_EQ(c.loadable, CallBool(application, "CanStreamedLevelBeLoadedByName", 1, arguments));
        // The progress is 1 for every name in the table, including those that cannot be loaded, so
        // it says nothing about whether a level exists.
        EXPECT_EQ(1.0f, CallFloat(application, "GetStreamProgressForLevelByName", 1, arguments));
    }

    // By index out of range, and by name through the index path: null, one error each.
    {
        LogCapture log;
        ScriptingBool no = 0;
        // Three levels have the indices 0 to 2, which makes 3 the first one outside. The -1 below
        // selects the lookup by name instead, and the first call can therefore pass null for the
        // name.
        int32_t outside = 3;
        int32_t byName = -1;
        void* byIndex[] = {nullptr, &outside, &no, &no};
        EXPECT_EQ(nullptr, Call(application, "LoadLevelAsync", 4, byIndex));
        void* missing[] = {CreateManagedStringFromCString("Nowhere"), &byName, &no, &no};
        EXPECT_EQ(nullptr, Call(application, "LoadLevelAsync", 4, missing));
        EXPECT_EQ(2u, log.GetEntries().size()) << log.Dump();
    }

    // The loaded level is player state outside the fixture. It is reset before the check so that
    // earlier tests do not matter, and again afterwards, which also shows that -1 stands for no
    // loaded level.
    ResetPlayerLevelState();
    SetLoadedLevel(1);
    EXPECT_EQ(1, CallInt(application, "get_loadedLevel"));
    EXPECT_EQ("Arena", CallString(application, "get_loadedLevelName"));
    ResetPlayerLevelState();
    EXPECT_EQ(-1, CallInt(application, "get_loadedLevel"));
}

TEST_F(ApplicationBindingsTest, SettingsAndVersionsReachScripts)
{
    ScopedManagerInSlot<BuildSettings> build(ClassID::BuildSettings, kBuildSettingsSlot);
    ScopedManagerInSlot<PlayerSettings> player(ClassID::PlayerSettings, kPlayerSettingsSlot);
    MonoClass* application = EngineClass("Application");
    MonoClass* debug = EngineClass("Debug");
    ASSERT_NE(nullptr, application);
    ASSERT_NE(nullptr, debug);

    // Both values are tried, so a getter that answers with a constant fails in one of the rounds.
    for (bool debugBuild : {true, false})
    {
        build->SetIsDebugBuild(debugBuild);
        EXPECT_EQ(debugBuild, CallBool(debug, "get_isDebugBuild"));
    }
    build->SetVersion("3.2.0f4");
    build->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    // Two different versions are in play: the build's number comes from the settings made above,
    // "3.2.0f4", while get_quarnVersion reports the player's own "3.3.0f4" whatever the build
    // says.
    EXPECT_EQ(GetNumericVersion("3.2.0f4"), CallInt(application, "GetBuildQuarnVersion"));
    EXPECT_EQ("3.3.0f4", CallString(application, "get_quarnVersion"));
    for (const char* version : {"3.3.0f4", "2.6.1f3", "3.0.0b7", ""})
    {
        SCOPED_TRACE(version);
        void* arguments[] = {CreateManagedStringFromCString(version)};
        // The expected number comes from the same native function, so this checks that the text
        // arrives intact through the binding and does not pin down the numbering itself.
        EXPECT_EQ(GetNumericVersion(version), CallInt(application, "GetNumericQuarnVersion", 1, arguments));
    }

    for (bool run : {true, false})
    {
        ScriptingBool value = run ? 1 : 0;
        void* arguments[] = {&value};
        Call(application, "set_runInBackground", 1, arguments);
        // The value is read from the manager as well as through the script getter; a setter and
        // getter that merely agreed with each other would otherwise pass.
        EXPECT_EQ(run, player->GetRunInBackground());
        EXPECT_EQ(run, CallBool(application, "get_runInBackground"));
    }

    EXPECT_EQ(2, CallInt(application, "get_platform"));
    EXPECT_EQ(GetSystemLanguage(), CallInt(application, "get_systemLanguage"));
    EXPECT_EQ(GetPlayerDataFolder(), CallString(application, "get_dataPath"));
    // A string result is never null, even where there is nothing to say.
    for (const char* empty : {"get_webSecurityHostUrl", "get_srcValue", "get_absoluteURL"})
    {
        MonoObject* text = Call(application, empty);
        ASSERT_NE(nullptr, text) << empty;
        EXPECT_EQ("", ToStdString(text)) << empty;
    }

    // The background-loading priority is the loading thread's, stored while it does not run.
    const int32_t previousPriority = CallInt(application, "get_backgroundLoadingPriority");
    for (int32_t priority : {0, 1, 2})
    {
        void* arguments[] = {&priority};
        Call(application, "set_backgroundLoadingPriority", 1, arguments);
        EXPECT_EQ(priority, CallInt(application, "get_backgroundLoadingPriority"));
    }
    // The priority outlives this test, so the value found at the start is put back. It is copied
    // first because the argument array takes pointers to non-const data and previousPriority is
    // const.
    int32_t restore = previousPriority;
    void* restoreArguments[] = {&restore};
    Call(application, "set_backgroundLoadingPriority", 1, restoreArguments);
}

// The user's data and cache folders as the platform layer names them; the test's own here.
std::string& TestDataHome()
{
    // Returned by reference, so the test can set the folder that GetTestDataHome hands out later.
    // A free function used as a platform service has no captures and needs such a shared place to
    // find it.
    static std::string s_Folder;
    return s_Folder;
}

std::string& TestCacheHome()
{
    static std::string s_Folder;
    return s_Folder;
}

// Stands in for the platform's data folder service while the test runs; it is called from the
// binding, after the test has filled in the folder.
std::string GetTestDataHome()
{
    return TestDataHome();
}

std::string GetTestCacheHome()
{
    return TestCacheHome();
}

// The folders are the player's: below the user's data and cache folders, named after the company
// and the product as every folder of the game is, and never in the machine's temporary folder.
TEST_F(ApplicationBindingsTest, PerUserFoldersAreMadeBelowTheCompanyAndTheProduct)
{
    ScopedManagerInSlot<PlayerSettings> player(ClassID::PlayerSettings, kPlayerSettingsSlot);
    MonoClass* application = EngineClass("Application");
    ASSERT_NE(nullptr, application);
    // The process id keeps test runs going on side by side apart, and it keeps leftovers of
    // another run from upsetting the check of the machine's temporary folder below. The name has
    // only letters, digits and spaces, so it appears in the paths unchanged.
    const std::string company = "QuarnAppTest " + std::to_string(getpid());
    const std::string scratch = testfolder::MakeTemporaryFolder("AppFolders");
    // Neither "data/home" nor "cache/home" is made here, so the getters have to create the missing
    // parents as well as the company's and the product's folder.
    TestDataHome() = scratch + "/data/home";
    TestCacheHome() = scratch + "/cache/home";
    PlayerPlatformServices& services = GetPlayerPlatformServices();
    // The services are a reference to the player's own table and this is a copy of it, taken
    // before the two entries are replaced and written back at the end.
    const PlayerPlatformServices previous = services;
    services.getLocalAppDataLowFolder = &GetTestDataHome;
    services.getTempFolder = &GetTestCacheHome;

    // A name never leaves the base folder: everything but letters, digits and spaces becomes "_".
    struct Case
    {
        const char* product;
        const char* folder;
    };
    // Each refused character becomes one "_": in "../Escape" the two dots and the slash give
    // "___Escape", and in "Space: Ship" only the colon changes. An empty name still gets a folder
    // of its own, "_", so the path does not end at the company's folder.
    const Case cases[] = {
        {"Game One", "Game One"}, {"Space: Ship", "Space_ Ship"}, {"../Escape", "___Escape"}, {"..", "__"}, {"", "_"}};
    const struct
    {
        const char* getter;
        std::string base;
    } folders[] = {{"get_persistentDataPath", TestDataHome()}, {"get_temporaryCachePath", TestCacheHome()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.product);
        player->SetCompanyName(company);
        player->SetProductName(c.product);
        for (const auto& folder : folders)
        {
            // For "Space: Ship" the data path is the data home, then the company, then "Space_
            // Ship". The cache path has the same two last parts below the other base.
            const std::string expected = folder.base + "/" + company + "/" + c.folder;
            EXPECT_EQ(expected, CallString(application, folder.getter)) << folder.getter;
            EXPECT_TRUE(DirectoryExists(expected)) << folder.getter;
        }
    }
    EXPECT_FALSE(DirectoryExists(GetTemporaryFolder() + "/" + company)) << "the machine's temporary folder is not used";

    // A file, or a link another user could have placed, where the company's folder belongs: no path.
    testfolder::RemoveFolder(TestCacheHome() + "/" + company);
    // The company's folder from the cases above has to go first, or its name would not be free for
    // the plain file. With a file there, no product folder can be made below it.
    ASSERT_TRUE(WriteBytesToFile("x", 1, TestCacheHome() + "/" + company));
    player->SetProductName("Game");
    EXPECT_EQ("", CallString(application, "get_temporaryCachePath"));
    testfolder::RemoveFolder(TestDataHome() + "/" + company);
    // The link leads to an existing folder, so a check that follows links would accept it and make
    // "Game" inside the scratch folder. That is the place looked at two lines further on.
    ASSERT_EQ(0, symlink(scratch.c_str(), (TestDataHome() + "/" + company).c_str()));
    EXPECT_EQ("", CallString(application, "get_persistentDataPath"));
    EXPECT_FALSE(DirectoryExists(scratch + "/Game")) << "nothing made through the link";

    services = previous;
    testfolder::RemoveFolder(scratch);
}

TEST_F(ApplicationBindingsTest, QuitAndScreenshotRequestsWaitForThePlayer)
{
    MonoClass* application = EngineClass("Application");
    ASSERT_NE(nullptr, application);
    GameManager*& inputSlot = GetGameManagerTable().managers[kInputManagerSlot];
    GameManager* previousInput = inputSlot;
    InputManager* input = DynamicObjectCast<InputManager>(CreateObjectOfClass(ClassID::InputManager));
    ASSERT_NE(nullptr, input);
    // As in ScopedManagerInSlot, the entry is a reference into the manager table, and the previous
    // input manager returns to it before this one is deleted.
    inputSlot = input;

    // Quitting only raises a flag on the input manager. Nothing ends at once, which leaves
    // CancelQuit time to take the request back.
    Call(application, "Quit");
    EXPECT_TRUE(input->GetQuitRequested());
    Call(application, "CancelQuit");
    EXPECT_FALSE(input->GetQuitRequested());
    inputSlot = previousInput;
    DeleteObject(input);

    // One pending screenshot: the second request of a frame replaces the first, and a relative
    // name is placed in the player's base folder.
    TakePendingScreenshot();
    void* first[] = {CreateManagedStringFromCString("first.png")};
    Call(application, "CaptureScreenshot", 1, first);
    EXPECT_EQ(MakeAbsolutePath("first.png"), GetPendingScreenshot());
    void* second[] = {CreateManagedStringFromCString("/tmp/second.png")};
    Call(application, "CaptureScreenshot", 1, second);
    // The absolute name is kept as given. GetPendingScreenshot only looks at the request, while
    // taking it also clears it, as the next line confirms.
    EXPECT_EQ("/tmp/second.png", TakePendingScreenshot());
    EXPECT_EQ("", GetPendingScreenshot());
}

TEST_F(ApplicationBindingsTest, MembersWithoutAFunctionHereSaySoInTheLog)
{
    MonoClass* application = EngineClass("Application");
    MonoClass* profiler = EngineClass("Profiler");
    ASSERT_NE(nullptr, application);
    ASSERT_NE(nullptr, profiler);
    ScriptingBool yes = 1;
    // Mode 1 is expected to log its fatal error and return, so the test process carries on; mode 3
    // must leave no line at all.
    int32_t harmlessMode = 3;
    int32_t fatalMode = 1;

    struct Case
    {
        MonoClass* klass;
        const char* method;
        std::vector<void*> arguments;
        const char* message;
        uint32_t mode;
    };
    // The external call with arguments is written out as script source: strings are quoted with
    // their inner quotes escaped, a missing object becomes null, and the number 1.5 has a decimal
    // point. Text given straight to Internal_ExternalCall is logged as it is. A null message marks
    // a call that must stay silent.
    const Case cases[] = {
        {application, "Internal_ExternalCall", {CreateManagedStringFromCString("alert('x')")},
         "External Call: alert('x')", kLogModeLog},
        {CasesClass(), "ExternalCallWithArguments", {}, "External Call: Show(\"say \\\"hi\\\"\",3,true,null,1.5);",
         kLogModeLog},
        {profiler, "set_enabled", {&yes}, "Profiler is not supported in this build", kLogModeError},
        {profiler, "set_logFile", {CreateManagedStringFromCString("profile.log")},
         "Profiler is not supported in this build", kLogModeError},
        {application, "CommitSuicide", {&fatalMode}, "Intentionally caused fatal error", kLogModeFatalError},
        {application, "CommitSuicide", {&harmlessMode}, nullptr, 0},
        {application, "OpenURL", {CreateManagedStringFromCString("http://example.com/")},
         "OpenURL: this player has no way to open URLs", kLogModeError},
    };
    // The opener is shared by the whole process; without one, the OpenURL row takes the path that
    // logs an error.
    SetURLOpener(nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        LogCapture log;
        // The cases are const, but the invocation wants a plain void** array, so each round passes
        // a copy.
        std::vector<void*> arguments = c.arguments;
        Call(c.klass, c.method, static_cast<int>(arguments.size()), arguments.data());
        const std::vector<LogCapture::Entry> entries = log.GetEntries();
        if (c.message == nullptr)
        {
            EXPECT_TRUE(entries.empty()) << log.Dump();
            continue;
        }
        ASSERT_EQ(1u, entries.size()) << log.Dump();
        EXPECT_EQ(c.message, entries[0].message);
        // Here the mode is compared whole and not masked, so an extra flag on the entry would fail
        // the case.
        EXPECT_EQ(c.mode, entries[0].mode);
    }
}

bool gOpenerResult = false;
std::string gOpenedURL;
// Keeps the URL in a global, where the test can read it after the script call has returned.
bool RecordURL(const std::string& url)
{
    gOpenedURL = url;
    return gOpenerResult;
}

TEST_F(ApplicationBindingsTest, OpenURLHandsTheURLToTheShellsOpener)
{
    MonoClass* application = EngineClass("Application");
    ASSERT_NE(nullptr, application);
    SetURLOpener(RecordURL);
    LogCapture log;
    void* arguments[] = {CreateManagedStringFromCString("https://example.com/a b?c=ü")};
    Call(application, "OpenURL", 1, arguments);
    // The URL passes through a managed string and back and must arrive unchanged: the space is not
    // escaped and the "ü" survives the conversions.
    EXPECT_EQ("https://example.com/a b?c=ü", gOpenedURL);
    // RecordURL returns false here, since gOpenerResult is not changed, and even so OpenURL is
    // expected to log nothing.
    EXPECT_TRUE(log.GetEntries().empty()) << log.Dump();
    // Takes the recorder out again, so later tests start without an opener.
    SetURLOpener(nullptr);
}

TEST_F(ApplicationBindingsTest, TheLogCallbackForwardsEntriesWhileAScriptHandlerIsRegistered)
{
    MonoClass* cases = CasesClass();
    ASSERT_NE(nullptr, cases);
    // The second round expects exactly the same text as the first, so what was received while
    // listening in one round must not carry over into the next.
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "main thread");
        ScriptingBool flag = threaded ? 1 : 0;
        void* arguments[] = {&flag};
        Call(cases, "StartListening", 1, arguments);
        LogString("first line");
        // A thread the runtime does not know cannot run the handler, threaded or not.
        std::thread worker([] { LogString("from a worker"); });
        // Joined before the second line is logged, so a forwarded worker line would show up
        // between the two expected ones and fail the comparison.
        worker.join();
        WarningString("second line");
        Call(cases, "StopListening");
        LogString("after the handler is gone");
        // The handler's record has the log type, a colon and the text for each entry, joined by
        // "|". Neither the worker's line nor the one logged after StopListening may be in it.
        EXPECT_EQ("Log:first line|Warning:second line", CallString(cases, "Received"));
    }
}

TEST_F(ApplicationBindingsTest, ReproductionScreenshotsAreRefusedOutsideDevelopmentBuilds)
{
    EXPECT_EQ("This method only works with internal development builds.",
              CallString(CasesClass(), "ReproductionScreenshotMessage"));
}

TEST_F(ApplicationBindingsTest, SystemInfoAnswersFromTheMachineAndTheDeviceCaps)
{
    MonoClass* systemInfo = EngineClass("SystemInfo");
    ASSERT_NE(nullptr, systemInfo);
    EXPECT_EQ(GetOperatingSystemDescription(), CallString(systemInfo, "get_operatingSystem"));
    EXPECT_EQ(GetProcessorName(), CallString(systemInfo, "get_processorType"));
    EXPECT_EQ(GetProcessorCount(), CallInt(systemInfo, "get_processorCount"));
    EXPECT_EQ(GetPhysicalMemoryMB(), CallInt(systemInfo, "get_systemMemorySize"));

    // The caps are global, so the whole structure is saved and put back at the end. The checks in
    // between are all EXPECTs; an ASSERT would leave the test before the caps are restored.
    const GraphicsCaps saved = gGraphicsCaps;
    gGraphicsCaps.rendererString = "Test Renderer";
    gGraphicsCaps.vendorString = "Test Vendor";
    gGraphicsCaps.fixedVersionString = "Test 2.1";
    gGraphicsCaps.vendorID = 0x1234;
    gGraphicsCaps.rendererID = 0x5678;
    gGraphicsCaps.shaderCaps = 20;
    // The script gets whole megabytes with the fraction cut off: 255.9 becomes 255, not 256.
    gGraphicsCaps.videoMemoryMB = 255.9f;
    // These capabilities stay on during the loop below, so hasRenderToTexture is the only thing
    // that changes between its two rounds.
    gGraphicsCaps.hasVertexPrograms = true;
    gGraphicsCaps.hasFragmentPrograms = true;
    gGraphicsCaps.npotSupport = 1;
    // Only format 1 is switched on by the test. Format 7 is expected to work without a flag being
    // set here, and -1, which cannot be an index, has to give a plain false.
    gGraphicsCaps.supportsRenderTextureFormat[1] = true;
    EXPECT_EQ("Test Renderer", CallString(systemInfo, "get_graphicsDeviceName"));
    EXPECT_EQ("Test Vendor", CallString(systemInfo, "get_graphicsDeviceVendor"));
    EXPECT_EQ("Test 2.1", CallString(systemInfo, "get_graphicsDeviceVersion"));
    EXPECT_EQ(0x1234, CallInt(systemInfo, "get_graphicsDeviceVendorID"));
    EXPECT_EQ(0x5678, CallInt(systemInfo, "get_graphicsDeviceID"));
    EXPECT_EQ(20, CallInt(systemInfo, "get_graphicsShaderLevel"));
    EXPECT_EQ(255, CallInt(systemInfo, "get_graphicsMemorySize"));
    EXPECT_EQ(GetGraphicsPixelFillrate(0x1234, 0x5678), CallInt(systemInfo, "get_graphicsPixelFillrate"));
    EXPECT_TRUE(CallBool(systemInfo, "get_supportsVertexPrograms"));

    // Render textures gate shadows, image effects and every format.
    for (bool renderToTexture : {true, false})
    {
        SCOPED_TRACE(renderToTexture ? "render textures" : "no render textures");
        gGraphicsCaps.hasRenderToTexture = renderToTexture;
        EXPECT_EQ(renderToTexture, CallBool(systemInfo, "get_supportsRenderTextures"));
        EXPECT_EQ(renderToTexture, CallBool(systemInfo, "get_supportsShadows"));
        EXPECT_EQ(renderToTexture, CallBool(systemInfo, "get_supportsImageEffects"));
        struct FormatCase
        {
            int32_t format;
            bool supported;
        };
        const FormatCase formats[] = {{7, true}, {1, true}, {0, false}, {-1, false}, {8, false}};
        for (const FormatCase& f : formats)
        {
            int32_t format = f.format;
            void* arguments[] = {&format};
            // A format counts only together with render textures: format 1 is true in the first
            // round and false in the second, although its own flag stays set.
            EXPECT_EQ(renderToTexture && f.supported, CallBool(systemInfo, "SupportsRenderTextureFormat", 1, arguments))
                << "format " << f.format;
        }
        // Called inside the loop, so the script's own check runs against both states of the caps.
        EXPECT_EQ("", CallString(CasesClass(), "CheckDeviceConsistency"));
    }
    gGraphicsCaps = saved;
}
} // namespace
