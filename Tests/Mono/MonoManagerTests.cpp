/*
 * Checks how MonoManager turns a list of assembly names into loaded images, bound classes and
 * scripts, and what it logs on the way. A name's position in the list is also its index in the
 * availability mask and in GetAssemblyImage. Most tests build a ScopedMonoManager, which loads at
 * once unless false is passed; that form lets a test look at the mask or trigger the load itself.
 * Log captures are declared before the manager so that they outlive it. Tests that install reload
 * callbacks set them back to null, because the callbacks are global.
 */
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptReloadCallbacks.h"
#include "Runtime/Mono/ScriptingRuntimePaths.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
const char kReloadError[] = "Reload Assembly may not be called multiple times in the player";

int CountMessagesStartingWith(const LogCapture& log, const std::string& prefix)
{
    int count = 0;
    // A message shorter than the prefix compares as different, so it is not counted and nothing is
    // read past its end.
    for (const std::string& message : log.GetMessages())
        count += message.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

TEST(MonoManager, LoadsTheEngineAndGameAssembliesButNeverEntryOne)
{
    LogCapture log;
    ScopedMonoManager manager({kEngineAssembly, kReducedEngineAssembly, kTestAssembly}, false);
    const MonoManager::AssemblyMask available = manager->GetAvailableAssemblies();
    // Entry 1 is false even though it names an assembly of the test data folder, so it is the
    // position that rules it out and not a missing file.
    EXPECT_EQ((MonoManager::AssemblyMask{true, false, true}), available);

    manager->ReloadAssemblies(available);

    EXPECT_NE(nullptr, manager->GetAssemblyImage(0));
    EXPECT_EQ(nullptr, manager->GetAssemblyImage(1));
    EXPECT_NE(nullptr, manager->GetAssemblyImage(2));
    EXPECT_EQ(2, manager->GetAssemblyIndex(manager->GetAssemblyImage(2)));
    // The core library is loaded by the runtime but is not in the manager's list, which gives -1.
    // Index 3 below is one past the last name and gives null.
    EXPECT_EQ(-1, manager->GetAssemblyIndex(mono_get_corlib()));
    EXPECT_EQ(nullptr, manager->GetAssemblyImage(3));
    // The skipped entry 1 must not be reported as a failed load.
    EXPECT_EQ(0, CountMessagesStartingWith(log, "Loading script assembly")) << log.Dump();
    EXPECT_NE(nullptr, manager->GetCommonClasses().monoBehaviour);
}

TEST(MonoManager, AGameAssemblyMissingIsNotRequestedAndAnUnloadableOneIsReported)
{
    SetUpEngineForScripting();
    char corruptName[64];
    // The process ID keeps test processes running at the same time from overwriting or removing
    // each other's file.
    std::snprintf(corruptName, sizeof(corruptName), "Corrupt-%d.dll", static_cast<int>(getpid()));
    const std::string corruptPath = JoinPaths(MonoTestEnvironment::GetManagedFolder(), corruptName);
    // The 15 bytes are the text without its terminating zero. The file has to exist before the
    // mask is asked for, since a missing one would not be requested.
    ASSERT_TRUE(WriteBytesToFile("not an assembly", 15, corruptPath));

    LogCapture log;
    {
        ScopedMonoManager manager({kEngineAssembly, "", "Missing.dll", corruptName}, false);
        const MonoManager::AssemblyMask available = manager->GetAvailableAssemblies();
        // The empty name and the missing file are both false. The corrupt file is true, so the
        // mask does not tell whether a file can be loaded; that shows only in the load.
        EXPECT_EQ((MonoManager::AssemblyMask{true, false, false, true}), available);
        manager->ReloadAssemblies(available);

        EXPECT_NE(nullptr, manager->GetAssemblyImage(0));
        EXPECT_EQ(nullptr, manager->GetAssemblyImage(3));
        const std::string error = std::string("Loading script assembly \"Managed/") + corruptName + "\" failed!";
        EXPECT_EQ(1, log.CountOf(error)) << log.Dump();
        // The exact message and the prefix are each counted once, so the corrupt file accounts for
        // the only report and "Missing.dll" caused none.
        EXPECT_EQ(1, CountMessagesStartingWith(log, "Loading script assembly")) << log.Dump();
        for (const LogCapture::Entry& entry : log.GetEntries())
        {
            if (entry.message == error)
            {
                // The report carries the script assembly error mode and names the manager as its
                // context object.
                EXPECT_EQ(static_cast<uint32_t>(kLogModeScriptAssemblyError), entry.mode);
                EXPECT_EQ(manager->GetInstanceID(), entry.context);
            }
        }
        // The engine assembly still loaded, so the classes are there.
        EXPECT_NE(nullptr, manager->GetCommonClasses().object);
    }
    // Removed only after the inner scope has destroyed the manager that tried to load it.
    std::remove(corruptPath.c_str());
}

TEST(MonoManager, ASecondLoadIsReportedAndStillLoads)
{
    LogCapture log;
    // The load argument defaults to true, so this constructor does the first load and the explicit
    // call below is the second.
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    EXPECT_EQ(0, log.CountOf(kReloadError));
    ASSERT_NE(nullptr, manager->GetAssemblyImage(2));

    manager->ReloadAssemblies(manager->GetAvailableAssemblies());

    EXPECT_EQ(1, log.CountOf(kReloadError));
    EXPECT_NE(nullptr, manager->GetAssemblyImage(0));
    EXPECT_NE(nullptr, manager->GetAssemblyImage(2));
    EXPECT_NE(nullptr, manager->GetCommonClasses().monoBehaviour);
}

TEST(MonoManager, WithoutTheEngineAssemblyNothingIsBound)
{
    LogCapture log;
    ScopedMonoManager manager({"NoSuchEngine.dll", "", kTestAssembly});

    // A missing engine assembly is reported, unlike a missing game assembly, which is left out of
    // the mask and skipped silently.
    EXPECT_EQ(1, log.CountOf("Loading script assembly \"Managed/NoSuchEngine.dll\" failed!")) << log.Dump();
    // Entry 2 is null as well although its name is that of a loadable assembly: without the engine
    // no game assembly is kept.
    for (int i = 0; i < manager->GetAssemblyCount(); ++i)
        EXPECT_EQ(nullptr, manager->GetAssemblyImage(i)) << i;
    for (MonoClass* mapped : manager->GetManagedClassByClassID())
        EXPECT_EQ(nullptr, mapped);
    EXPECT_EQ(nullptr, manager->GetCommonClasses().monoBehaviour);
    EXPECT_EQ(nullptr, manager->GetCommonClasses().object);
}

TEST(MonoManager, WakingUpLoadsTheAvailableAssembliesAndInstallsTheScriptLogHandler)
{
    // The console is read here because waking up installs the script log handler, and LogCapture
    // relies on that handler not being replaced.
    ConsoleCapture console;
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly}, false);
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    ASSERT_NE(nullptr, manager->GetAssemblyImage(0));
    ASSERT_NE(nullptr, manager->GetAssemblyImage(2));

    // An engine message logged while a script runs points at the script's file and line.
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    MonoString* message = mono_string_new_wrapper("logged from a script");
    int32_t mode = kLogModeError;
    // The string object is passed as it is, while the integer is passed by address, as
    // mono_runtime_invoke expects for value types.
    void* arguments[] = {message, &mode};
    EXPECT_EQ(nullptr, InvokeStatic(calls, "CallLogFromScript", 2, arguments));

    const std::string text = console.Text();
    // The slash selects an absolute path. The native file name given by the logging call has none,
    // so a message still pointing at native code would not match.
    const size_t fileStart = text.find("(Filename: /");
    ASSERT_NE(std::string::npos, fileStart) << text;
    const size_t fileEnd = text.find(" Line: ", fileStart);
    // "(Filename: " is 11 characters long, so skipping 11 keeps the leading slash. With fileStart
    // 100 and fileEnd 150 the path is the 39 characters from position 111.
    const std::string file = text.substr(fileStart + 11, fileEnd - fileStart - 11);
    EXPECT_NE(std::string::npos, file.find(kManagerTestClassesFile)) << file;
    // The expected line is looked up by its marker in the source file, so editing the managed file
    // does not break the test. The file must still be at the path it was compiled from.
    const int line = FindLineOf(file, "marker: log from script");
    ASSERT_NE(0, line);
    EXPECT_NE(std::string::npos, text.find(" Line: " + std::to_string(line) + ")")) << text;
}

TEST(MonoManager, GetScriptClassFindsListedAndAlreadyLoadedAssemblies)
{
    SetUpEngineForScripting();
    // The test assembly as the runtime knows it, whoever loaded it first.
    ASSERT_NE(nullptr, LoadAssemblyFromFile(std::string("Managed/") + kTestAssembly));
    // The test assembly sits at entry 1 on purpose: the manager lists it but holds no image for
    // it.
    ScopedMonoManager manager({kEngineAssembly, kTestAssembly});

    struct Case
    {
        const char* className;
        const char* nameSpace;
        const char* assembly;
        bool found;
    };
    // A name equal to a list entry is answered from that entry alone, so the ".dll" name fails
    // while "QuarnTests" reaches the runtime's loaded assembly. Unknown, empty and malformed names
    // must give null.
    const Case cases[] = {
        {"MonoBehaviour", "QuarnEngine", kEngineAssembly, true},
        // Listed, but entry 1 is never loaded.
        {"OtherNamespaceBehaviour", "QuarnManagerTests", kTestAssembly, false},
        // Not listed: a full name of an assembly the runtime has loaded.
        {"OtherNamespaceBehaviour", "QuarnManagerTests", "QuarnTests, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null",
         true},
        {"OtherNamespaceBehaviour", "QuarnManagerTests", "QuarnTests", true},
        {"String", "System", "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089", true},
        {"NoSuchClass", "QuarnManagerTests", "QuarnTests", false},
        {"MonoBehaviour", "QuarnEngine", "NeverLoaded, Version=1.0.0.0", false},
        {"MonoBehaviour", "QuarnEngine", "", false},
        {"MonoBehaviour", "QuarnEngine", "not, an = assembly ,, name", false},
    };
    for (const Case& c : cases)
    {
        MonoClass* found = manager->GetScriptClass(c.className, c.nameSpace, c.assembly);
        EXPECT_EQ(c.found, found != nullptr) << c.className << " in " << c.assembly;
        if (found != nullptr)
        {
            EXPECT_STREQ(c.className, mono_class_get_name(found));
        }
    }
}

// Script assets named and bound by the test.
struct TestScripts
{
    // Scripts are kept by instance ID and looked up again here, because a test may have destroyed
    // one already and a stored pointer would then dangle.
    ~TestScripts()
    {
        for (int32_t instanceID : made)
            DeleteObject(FindObjectByInstanceID(instanceID));
    }
    MonoScript* Make(const std::string& name, MonoClass* klass)
    {
        MonoScript* script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
        EXPECT_NE(nullptr, script);
        if (script == nullptr)
            return nullptr;
        made.push_back(script->GetInstanceID());
        script->SetClassName(name);
        // Without a manager in the slot the script keeps its name but is not bound to the class.
        if (MonoManager* manager = GetMonoManager())
            script->RebuildMethods(klass, mono_domain_get(), *manager);
        return script;
    }
    std::vector<int32_t> made;
};

bool HoldsScript(const MonoManager& manager, int32_t instanceID)
{
    // Compares IDs only and does not look up the object, so it also answers for destroyed scripts
    // and for ID 0.
    return manager.GetScripts().count(MonoScriptReference{instanceID}) != 0;
}

TEST(MonoManager, FindingAScriptDropsDestroyedEntriesOnTheWay)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    // Declared after the manager, so the scripts are deleted while the manager still exists.
    TestScripts scripts;
    MonoClass* target = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "OtherNamespaceBehaviour");
    MonoClass* other = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "OtherNamespaceAsset");

    // Run-time IDs count down, so the set walks the later-made scripts first.
    MonoScript* match = scripts.Make("Target", target);
    MonoScript* otherScript = scripts.Make("Other", other);
    MonoScript* destroyed = scripts.Make("Target", target);
    ASSERT_TRUE(match != nullptr && otherScript != nullptr && destroyed != nullptr);
    // Read now, because the object cannot be asked once it is deleted.
    const int32_t destroyedID = destroyed->GetInstanceID();
    manager->RegisterScript(match);
    manager->RegisterScript(otherScript);
    manager->RegisterScript(destroyed);
    // A null script is stored as an entry with ID 0.
    manager->RegisterScript(nullptr);
    ASSERT_TRUE(HoldsScript(*manager, 0));
    DeleteObject(destroyed);

    // The set is in ascending ID order. If the IDs were -2 for match, -4 for the other and -6 for
    // the destroyed one, the walk would meet -6 first and drop it, pass -4, and stop at -2.
    EXPECT_EQ(match, manager->FindScriptByClassName("Target"));
    EXPECT_FALSE(HoldsScript(*manager, destroyedID));
    EXPECT_TRUE(HoldsScript(*manager, match->GetInstanceID()));
    EXPECT_TRUE(HoldsScript(*manager, otherScript->GetInstanceID()));

    EXPECT_EQ(otherScript, manager->FindScriptByClass(other));
    EXPECT_EQ(match, manager->FindScriptByClass(target));
    // No script matches, so the walk runs to the end and reaches ID 0, which sorts after the
    // negative run-time IDs and was not met by the searches above.
    EXPECT_EQ(nullptr, manager->FindScriptByClassName("target")) << "names match exactly";
    EXPECT_EQ(nullptr, manager->FindScriptByClassName("Missing"));
    // A full walk leaves only live scripts; the null entry went with it.
    EXPECT_FALSE(HoldsScript(*manager, 0));
    // Four entries were registered; the destroyed one and the null one are gone.
    EXPECT_EQ(2u, manager->GetScripts().size());
}

TEST(MonoManager, ReloadRebindsScriptsAndMakesTheGUIControlIDList)
{
    SetUpEngineForScripting();
    // Static, because the callbacks are plain function pointers: the lambdas can use these
    // variables only without capturing them.
    static int s_ControlIDList = 0;
    static uint32_t s_Handle = 0;
    ScriptReloadCallbacks callbacks = {};
    callbacks.getGUIControlIDList = []() -> void* { return &s_ControlIDList; };
    callbacks.setGUIControlIDListHandle = [](uint32_t handle) { s_Handle = handle; };
    SetScriptReloadCallbacks(&callbacks);

    // A script that exists before the assemblies load is bound by the load.
    MonoScript* script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    ASSERT_NE(nullptr, script);
    script->SetClassName("OtherNamespaceBehaviour");
    script->SetNameSpace("QuarnManagerTests");
    script->SetAssemblyName("QuarnTests.dll");
    // Shows that the script is unbound before the load, so the class found below comes from
    // ReloadAssemblies.
    ASSERT_EQ(kScriptKindNotInitialized, script->GetScriptKind());
    {
        ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
        EXPECT_EQ(RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "OtherNamespaceBehaviour"),
                  script->GetClass());
        EXPECT_EQ(kScriptKindBehaviour, script->GetScriptKind());
        ASSERT_NE(0u, s_Handle);
        MonoObject* idList = mono_gchandle_get_target(s_Handle);
        ASSERT_NE(nullptr, idList);
        EXPECT_EQ(manager->GetCommonClasses().idList, mono_object_get_class(idList));
        // The handle was passed to the callback, and the test frees it while the manager still
        // exists.
        mono_gchandle_free(s_Handle);
        s_Handle = 0;
    }
    // The callbacks structure is local to this test, so the global setting is cleared before it
    // goes out of scope.
    SetScriptReloadCallbacks(nullptr);
    DeleteObject(script);
}

TEST(MonoManager, WhileItLoadsBeforeTheTableHoldsItTheManagerIsTheOneFound)
{
    SetUpEngineForScripting();
    // As when "mainData" is read: the manager wakes before it is put into its slot.
    MonoManager* manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
    ASSERT_NE(nullptr, manager);
    // The test needs an empty slot: a manager left there would make the lookup during the load
    // ambiguous.
    ASSERT_EQ(nullptr, GetMonoManager());
    manager->SetAssemblyNames({kEngineAssembly});

    static MonoManager* s_FoundDuringLoad = nullptr;
    // The static keeps its value between repeated runs in one process, so an earlier result must
    // not satisfy the check.
    s_FoundDuringLoad = nullptr;
    ScriptReloadCallbacks callbacks = {};
    callbacks.getGUIControlIDList = []() -> void* {
        // Runs in the middle of ReloadAssemblies, so it records what the lookup answers at that
        // moment.
        s_FoundDuringLoad = GetMonoManager();
        return nullptr;
    };
    callbacks.setGUIControlIDListHandle = [](uint32_t) {};
    SetScriptReloadCallbacks(&callbacks);
    manager->ReloadAssemblies(manager->GetAvailableAssemblies());
    SetScriptReloadCallbacks(nullptr);

    EXPECT_EQ(manager, s_FoundDuringLoad);
    // Once the load is over the lookup goes by the table again, and its slot is still empty.
    EXPECT_EQ(nullptr, GetMonoManager());
    DeleteObject(manager);
}

TEST(MonoManager, PlatformAssembliesAreThoseOfTheSearchFolders)
{
    SetUpEngineForScripting();
    const std::string data = MonoTestEnvironment::GetDataFolder();
    std::string backslashed = JoinPaths(data, "Mono/Some.dll");
    ConvertSlashesToBackslashes(backslashed);
    struct Case
    {
        std::string path;
        bool platform;
    };
    // Paths under the data folder's "Managed" and "Mono" count as platform assemblies, also with
    // ".." or backslashes in them. Another subfolder, a system path, a bare file name and an empty
    // path do not.
    const Case cases[] = {
        {JoinPaths(data, "Managed/Game.dll"), true},
        {JoinPaths(data, "Managed/../Managed/Game.dll"), true},
        {backslashed, true},
        {JoinPaths(data, "Plugins/Game.dll"), false},
        {"/usr/lib/mono/4.5/mscorlib.dll", false},
        {"Game.dll", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        // A new console for each case keeps a line logged for an earlier path from satisfying this
        // one.
        ConsoleCapture console;
        EXPECT_EQ(c.platform ? 1 : 0, IsPlatformAssembly(c.path.c_str())) << c.path;
        // The path is expected as it was passed in, so the backslashed one appears with its
        // backslashes. The capital P keeps the first text from matching inside the second.
        const std::string line = (c.platform ? "Platform assembly: " : "Non platform assembly: ") + c.path +
                                 " (this message is harmless)\n";
        EXPECT_NE(std::string::npos, console.Text().find(line)) << console.Text();
    }
}
} // namespace
