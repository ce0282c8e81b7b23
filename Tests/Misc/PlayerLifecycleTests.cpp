// The player's start-up and quit as the platform layer drives them: a game's data folder written
// by the project's own writer beside a stand-in executable path, the engine started from it in
// two halves, the saved screen settings applied, the first level loaded, frames run and the quit
// sequence (also cancelled by a script, and forced); the data folder search; the persistent-data
// and temporary-cache folders with the names the game data gives them.
//
// Quitting shuts the engine down, which frees the process's message list for good: a test that
// runs after that in the same process is skipped (CTest runs every test in a process of its own).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace lifecycletest
{
// What ran, in order, as text.
std::vector<std::string>& Trace()
{
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

void Record(const std::string& entry)
{
    Trace().push_back(entry);
}

// A script's stand-in: records its wake-up and the application messages, and cancels the quit
// the way Application.CancelQuit does when its stored flag says so.
class QuitProbe : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(QuitProbe, Component, 197)
    QUARN_DECLARE_TRANSFER()
public:
    QuitProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void AwakeAfterLoad(int mode) override { Record(m_Label + ".awake"); }

    static void InitializeClass();

    std::string m_Label;
    int32_t m_CancelQuit = 0;
};

template <class TransferFunction>
void QuitProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Label, "m_Label");
    transfer.Transfer(m_CancelQuit, "m_CancelQuit");
}

QUARN_IMPLEMENT_OBJECT_CLASS(QuitProbe)
QUARN_IMPLEMENT_TRANSFER(QuitProbe)

void QuitHandler(Object* receiver, int, const MessageArgument&)
{
    QuitProbe& probe = *static_cast<QuitProbe*>(receiver);
    Record(probe.m_Label + ".OnApplicationQuit");
    if (probe.m_CancelQuit != 0)
        GetInputManager()->SetQuitRequested(false);
}

void PauseHandler(Object* receiver, int, const MessageArgument& argument)
{
    Record(static_cast<QuitProbe*>(receiver)->m_Label + ".OnApplicationPause:" +
           (argument.GetBool() ? "true" : "false"));
}

void QuitProbe::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(kClassID, kApplicationQuit, &QuitHandler,
                                                MessageArgument::kNoParameter);
    GetMessageHandler().RegisterMessageCallback(kClassID, kApplicationPause, &PauseHandler,
                                                MessageArgument::kBoolParameter);
}

// Stands in the network manager's and the master server's slots (their classes belong to a later
// subsystem) and records "<label>.NetworkShutdown".
class RecordingNetworkManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RecordingNetworkManager, GlobalGameManager, 196)
public:
    RecordingNetworkManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode)
    {
    }
    void NetworkShutdown() override { Record(label + ".NetworkShutdown"); }

    std::string label;
};

QUARN_IMPLEMENT_OBJECT_CLASS(RecordingNetworkManager)

// The platform layer's screen, recording what start-up and quit ask of it.
class RecordingScreen : public ScreenManager
{
public:
    ScreenResolution GetCurrentResolution() const override { return ScreenResolution{640, 480, 0, 0}; }
    int GetWidth() const override { return 640; }
    int GetHeight() const override { return 480; }
    bool IsFullScreen() const override { return true; }
    bool SetResolution(int width, int height, bool fullScreen, int refreshRate) override
    {
        std::ostringstream text;
        text << "screen.SetResolution(" << width << ", " << height << ", "
             << (fullScreen ? "full screen" : "windowed") << ", " << refreshRate << ")";
        Record(text.str());
        return switchSucceeds;
    }
    void SetShowCursor(bool show) override { Record(show ? "screen.SetShowCursor(true)" : "screen.SetShowCursor(false)"); }
    void SetLockCursor(bool lock) override { Record(lock ? "screen.SetLockCursor(true)" : "screen.SetLockCursor(false)"); }

    bool switchSucceeds = true;
};

class QuietInputBackend : public InputBackend
{
public:
    void Shutdown() override {}
    bool Poll() override { return true; }
};

// ---- The platform layer's services ----

struct FakePlatform
{
    static std::string& ExecutablePath()
    {
        static std::string s_Path;
        return s_Path;
    }
    static std::string& UserDataFolder()
    {
        static std::string s_Folder;
        return s_Folder;
    }
    static std::string& UserCacheFolder()
    {
        static std::string s_Folder;
        return s_Folder;
    }
    static std::vector<std::string>& ErrorDetails()
    {
        static std::vector<std::string> s_Details;
        return s_Details;
    }

    static std::string GetExecutablePath() { return ExecutablePath(); }
    static std::string GetLocalAppDataLowFolder() { return UserDataFolder(); }
    static std::string GetTempFolder() { return UserCacheFolder(); }
    static void LogErrorDetail(const char* text) { ErrorDetails().push_back(text); }

    static void Install()
    {
        PlayerPlatformServices& services = GetPlayerPlatformServices();
        services.getExecutablePath = &GetExecutablePath;
        services.getLocalAppDataLowFolder = &GetLocalAppDataLowFolder;
        services.getTempFolder = &GetTempFolder;
        services.logErrorDetail = &LogErrorDetail;
    }
};

// ---- Services of the subsystems above the player ----

void StopAllVideoTextures()
{
    Record("stopAllVideoTextures");
}

void CreateDefaultStaticBatchRoot()
{
    Record("createDefaultStaticBatchRoot");
}

// Runs after the engine shut-down: nothing of the engine is left by then.
void CleanupScriptingRuntime()
{
    Record("cleanupScriptingRuntime(objects: " + std::to_string(GetInstanceIDMap().GetLiveCount()) + ")");
}

void SetAllowCursorHide(bool allow)
{
    Record(allow ? "setAllowCursorHide(true)" : "setAllowCursorHide(false)");
}

void SetAllowCursorLock(bool allow)
{
    Record(allow ? "setAllowCursorLock(true)" : "setAllowCursorLock(false)");
}

void InstallRecordingServices()
{
    EngineServices& engine = GetEngineServices();
    engine.stopAllVideoTextures = &StopAllVideoTextures;
    engine.createDefaultStaticBatchRoot = &CreateDefaultStaticBatchRoot;
    engine.cleanupScriptingRuntime = &CleanupScriptingRuntime;
    GetPlayerLoopServices().setAllowCursorHide = &SetAllowCursorHide;
    GetLevelLoadServices().setAllowCursorLock = &SetAllowCursorLock;
}

struct ManualClock
{
    static double& Now()
    {
        static double s_Now = 0.0;
        return s_Now;
    }
    static double Read() { return Now(); }
};

// Local IDs of "mainData": the global manager of slot s is s + 1; the first level follows.
int32_t LocalIDOfSlot(int slot)
{
    return slot + 1;
}
const int32_t kHeroLocalID = 20;

const char* const kCompanyName = "Quarn Test Works";
const char* const kProductName = "Space: Ship";
const char* const kSanitizedProductName = "Space_ Ship";

// What the game's data folder holds.
struct Game
{
    std::string company = kCompanyName;
    std::string product = kProductName;
    // The stored script cancels every quit.
    bool cancelQuit = false;
    // Changes the class stored under a local ID of "mainData" (-1 leaves the local ID out).
    std::map<int32_t, int32_t> replaced;
};

// The platform layer's side stood in: a root folder with the executable's path, the user's data
// and cache folders below it, the recording services, a screen, preferences in memory and a
// console file. Tests that start no engine use it as it is.
class PlayerPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ResetRunTimeInstanceIDCounterForTests();
        GetMessageHandler().Cleanup();
        ResetEngineServices();
        ResetPlayerLoopServices();
        ResetLevelLoadServices();
        ResetPlayerPlatformServices();
        ResetApplicationStateForTests();
        InstallRecordingServices();
        PlayerPrefs::SetStore(&m_Prefs);
        Trace().clear();
        FakePlatform::ErrorDetails().clear();

        m_Root = testfolder::MakeTemporaryFolder("quarn-player");
        ASSERT_FALSE(m_Root.empty());
        m_DataFolder = m_Root + "/Game_Data";
        FakePlatform::ExecutablePath() = m_Root + "/Game.x86_64";
        FakePlatform::UserDataFolder() = m_Root + "/share";
        FakePlatform::UserCacheFolder() = m_Root + "/cache";
        FakePlatform::Install();

        // Console text goes to a file of the test's own, as the player's log file would.
        m_ConsoleFile = m_Root + "/console.txt";
        setenv("QUARN_LOG_FILE", m_ConsoleFile.c_str(), 1);
        SetPlayerLogSettingQuery(&LogToConsoleFile);

        ManualClock::Now() = 50.0;
        SetTimeManagerRealtimeClock(&ManualClock::Read);
    }

    void TearDown() override
    {
        if (m_Root.empty())
            return;
        // What a test started is quit, forcibly, as the player ends.
        if (m_EngineStarted)
            PlayerQuit(true, true);
        DeletePreloadManager();
        SetScreenManager(nullptr);
        ShutdownInput();
        SetTimeManagerRealtimeClock(nullptr);
        PlayerPrefs::SetStore(nullptr);
        SetBaseFolder(std::string());
        ResetPlayerPlatformServices();
        ResetEngineServices();
        ResetPlayerLoopServices();
        ResetLevelLoadServices();
        ResetApplicationStateForTests();
        SetPlayerLogSettingQuery(nullptr);
        ResetLoggingForTests();
        unsetenv("QUARN_LOG_FILE");
        RegisterDefaultTagsAndLayers();
        testfolder::RemoveFolder(m_Root);
    }

    // The test's classes join the class list the next time the engine starts.
    static void RegisterTestClasses()
    {
        Object::RegisterClassLifecycleCallbacks(QuitProbe::kClassID, &QuitProbe::RegisterClass,
                                                &QuitProbe::InitializeClass, nullptr);
        Object::RegisterClassLifecycleCallbacks(RecordingNetworkManager::kClassID,
                                                &RecordingNetworkManager::RegisterClass, nullptr, nullptr);
    }

    // Writes the game's data folder: "mainData" with every global manager this build implements
    // (the PlayerSettings naming the company and product) and the first level, a game object
    // "Hero" with its Transform and a QuitProbe; "sharedassets0.assets" with a text asset. The
    // objects are made through an engine started for the purpose, which is then taken down
    // again, so the player starts from nothing.
    void WriteGame(const Game& game = Game())
    {
        RegisterTestClasses();
        ASSERT_TRUE(InitializeEngine());

        std::map<int32_t, int32_t> classes;
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        {
            const int32_t classID = GetGameManagerClassID(slot);
            const ClassRTTI* rtti = LookupClassRTTI(classID);
            if (rtti != nullptr && rtti->factory != nullptr)
                classes[LocalIDOfSlot(slot)] = classID;
        }
        for (const std::pair<const int32_t, int32_t>& change : game.replaced)
            classes[change.first] = change.second;

        DataFolderWriter writer;
        SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
        std::vector<Object*> written;
        for (const std::pair<const int32_t, int32_t>& entry : classes)
        {
            if (entry.second == -1)
                continue;
            Object* object = MakeForFile(entry.second, written);
            ASSERT_NE(nullptr, object) << "class " << entry.second;
            if (PlayerSettings* settings = DynamicObjectCast<PlayerSettings>(object))
            {
                settings->SetCompanyName(game.company);
                settings->SetProductName(game.product);
            }
            ASSERT_TRUE(mainData.AddObject(*object, entry.first));
        }

        GameObject* hero = static_cast<GameObject*>(MakeForFile(ClassID::GameObject, written));
        Transform* transform = static_cast<Transform*>(MakeForFile(ClassID::Transform, written));
        QuitProbe* probe = static_cast<QuitProbe*>(MakeForFile(QuitProbe::kClassID, written));
        ASSERT_TRUE(hero != nullptr && transform != nullptr && probe != nullptr);
        hero->SetName("Hero");
        probe->m_Label = "Hero";
        probe->m_CancelQuit = game.cancelQuit ? 1 : 0;
        hero->AddComponentInternal(transform);
        hero->AddComponentInternal(probe);
        hero->Activate();
        ASSERT_TRUE(mainData.AddObject(*hero, kHeroLocalID));
        ASSERT_TRUE(mainData.AddObject(*transform, kHeroLocalID + 1));
        ASSERT_TRUE(mainData.AddObject(*probe, kHeroLocalID + 2));

        Object* intro = MakeForFile(ClassID::TextAsset, written);
        ASSERT_NE(nullptr, intro);
        intro->SetName("Intro");
        ASSERT_TRUE(writer.AddFile(GetSharedAssetsFileName(0)).AddObject(*intro, 2));

        ASSERT_TRUE(writer.Write(m_DataFolder));
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            DeleteObject(*it);

        // Back to nothing: the player registers and numbers everything itself.
        ASSERT_EQ(0u, GetInstanceIDMap().GetLiveCount());
        ResetClassRegistryForTests();
        GetMessageHandler().Cleanup();
        ResetRunTimeInstanceIDCounterForTests();
        RegisterTestClasses();
        m_Log.Clear();
        Trace().clear();
    }

    // Start-up as the platform layer runs it, in batch mode, up to the first frame; every step
    // expected to succeed.
    void StartPlayer()
    {
        const std::string dataFolder = GetPlayerDataFolder();
        ASSERT_EQ(m_DataFolder, dataFolder);
        m_EngineStarted = true;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder, dataFolder)) << ConsoleText();
        ASSERT_TRUE(PlayerInitEngineGraphics()) << ConsoleText();
        ASSERT_TRUE(PlayerLoadFirstLevel()) << m_Log.Dump();
        SendInitialPauseAndFocus();
    }

    // Network stand-ins in the slots the quit sequence disconnects. After the first level: its
    // binding of the manager table leaves slots of classes this build lacks empty.
    void PlaceNetworkManagers()
    {
        const char* const labels[] = {"Network", "MasterServer"};
        const int slots[] = {kNetworkManagerSlot, kMasterServerInterfaceSlot};
        for (int i = 0; i < 2; ++i)
        {
            RecordingNetworkManager* manager =
                static_cast<RecordingNetworkManager*>(CreateObjectOfClass(RecordingNetworkManager::kClassID));
            ASSERT_NE(nullptr, manager);
            manager->label = labels[i];
            GetGameManagerTable().managers[slots[i]] = manager;
        }
    }

    void RunFrames(int count)
    {
        for (int frame = 0; frame < count; ++frame)
        {
            ManualClock::Now() += 0.02;
            EXPECT_TRUE(PlayerLoop(true, true));
        }
    }

    // Everything printed to the console so far. The player settings decide where console text
    // goes once their class is registered, and keep it in memory while none are loaded; the
    // test's own answer then writes out what was kept.
    std::string ConsoleText() const
    {
        SetPlayerLogSettingQuery(&LogToConsoleFile);
        PrintToConsole("%s", "");
        std::ifstream file(m_ConsoleFile, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static GameObject* FindGameObject(const std::string& name)
    {
        std::vector<Object*> gameObjects;
        Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
        for (Object* object : gameObjects)
        {
            if (name == object->GetName())
                return static_cast<GameObject*>(object);
        }
        return nullptr;
    }

    LogCapture m_Log;
    MemoryPlayerPrefsStore m_Prefs;
    RecordingScreen m_Screen;
    std::string m_Root;
    std::string m_DataFolder;
    std::string m_ConsoleFile;
    bool m_EngineStarted = false;

private:
    static PlayerLogSetting LogToConsoleFile() { return kPlayerLogOn; }

    static Object* MakeForFile(int32_t classID, std::vector<Object*>& written)
    {
        Object* object = CreateObjectOfClass(classID);
        if (object != nullptr)
        {
            object->ResetToDefaults();
            written.push_back(object);
        }
        return object;
    }
};

// Tests that start the engine.
class PlayerLifecycleTest : public PlayerPlatformTest
{
protected:
    void SetUp() override
    {
        if (GetMessageIdentifierList().empty())
            GTEST_SKIP() << "an earlier test of this process shut the engine down and freed the message list";
        PlayerPlatformTest::SetUp();
    }
};

void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
}

bool IsDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// ---- Start-up, frames and quit ----

TEST_F(PlayerLifecycleTest, StartsUpLoadsTheFirstLevelRunsFramesAndQuitsInOrder)
{
    WriteGame();
    SetInputBackend(std::unique_ptr<InputBackend>(new QuietInputBackend()));
    SetScreenManager(&m_Screen);
    ASSERT_TRUE(PlayerPrefs::SetInt("QuarnGraphicsQuality", 1));

    // 1-2: the data folder beside the executable, the engine without graphics.
    const std::string dataFolder = GetPlayerDataFolder();
    EXPECT_EQ(m_DataFolder, dataFolder);
    m_EngineStarted = true;
    ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder, dataFolder)) << ConsoleText();
    EXPECT_TRUE(CurrentThreadIsMainThread());
    PersistentManager* persistentManager = GetPersistentManager();
    ASSERT_NE(nullptr, persistentManager);
    EXPECT_EQ(m_DataFolder, GetBaseFolder());
    EXPECT_EQ(m_DataFolder + "/Resources/quarn default resources",
              persistentManager->GetRemappedPath("library/quarn default resources"));
    // The managers the device choice needs are there already; the download cache's thread is
    // waited for at shut-down and the web streams step with every frame.
    ASSERT_NE(nullptr, GetPlayerSettings());
    EXPECT_EQ(kCompanyName, GetPlayerSettings()->GetCompanyName());
    EXPECT_NE(nullptr, GetQualitySettings());
    EXPECT_EQ(nullptr, GetTimeManager());
    EXPECT_NE(nullptr, GetEngineServices().waitForCachingThread);
    EXPECT_NE(nullptr, GetPlayerLoopServices().updateWebStreams);

    // 4: without saved screen settings, 640 x 480 full screen; the quality level is applied again
    // from its preference.
    EXPECT_TRUE(ApplyScreenManagerPlayerPrefs());
    EXPECT_EQ(1, GetQualitySettings()->GetCurrentLevel());

    // 5-6: the rest of the managers, the first level, the initial pause message.
    ASSERT_TRUE(PlayerInitEngineGraphics()) << ConsoleText();
    ASSERT_NE(nullptr, GetTimeManager());
    ASSERT_NE(nullptr, GetInputManager());
    ASSERT_TRUE(PlayerLoadFirstLevel()) << m_Log.Dump();
    EXPECT_EQ(0, GetLoadedLevel());
    ASSERT_NE(nullptr, FindGameObject("Hero"));
    SendInitialPauseAndFocus();

    // 7: frames on a clock that started at 0 with the first level.
    RunFrames(3);
    EXPECT_EQ(3, GetTimeManager()->GetFrameCount());
    EXPECT_NEAR(0.04, GetTimeManager()->GetCurTime(), 1e-6);

    PlaceNetworkManagers();
    EXPECT_TRUE(PlayerQuit(true, false));

    const std::vector<std::string> expected = {
        "screen.SetResolution(640, 480, full screen, 0)",
        "screen.SetShowCursor(true)",
        "createDefaultStaticBatchRoot",
        "Hero.awake",
        "Hero.OnApplicationPause:false",
        "Hero.OnApplicationQuit",
        "stopAllVideoTextures",
        "Network.NetworkShutdown",
        "MasterServer.NetworkShutdown",
        "screen.SetShowCursor(true)",
        "setAllowCursorHide(false)",
        "screen.SetLockCursor(false)",
        "setAllowCursorLock(false)",
        "cleanupScriptingRuntime(objects: 0)",
    };
    EXPECT_EQ(expected, Trace());
    EXPECT_EQ(kPlayerPaused, GetPlayerPause());
    EXPECT_EQ(nullptr, GetPersistentManager());
    EXPECT_EQ(nullptr, GetInputBackend());
    EXPECT_EQ(nullptr, GetPlayerLoopServices().updatePreloadManager) << "the preload manager is deleted";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // The engine is gone: a second quit (the window closing after a script's quit) does nothing.
    Trace().clear();
    EXPECT_TRUE(PlayerQuit(true, false));
    EXPECT_TRUE(Trace().empty());
    m_EngineStarted = false;
}

TEST_F(PlayerPlatformTest, MissingMainDataStopsTheStartBeforeAnythingIsCreated)
{
    // A data folder with everything but "mainData".
    WriteFile(m_DataFolder + "/sharedassets0.assets", "");
    EXPECT_EQ("", FindPlayerDataFolder(FakePlatform::ExecutablePath()));

    EXPECT_FALSE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder));
    EXPECT_EQ("No mainData file was found, quitting player!\n", ConsoleText());
    EXPECT_EQ(nullptr, GetPersistentManager());
    EXPECT_EQ(nullptr, LookupClassRTTI(ClassID::GameObject)) << "the engine was not initialised";
    EXPECT_TRUE(FakePlatform::ErrorDetails().empty());
}

TEST_F(PlayerLifecycleTest, MainDataWithoutPlayerSettingsFailsThePreloadWithItsDetail)
{
    Game game;
    game.replaced[LocalIDOfSlot(kPlayerSettingsSlot)] = -1;
    WriteGame(game);

    m_EngineStarted = true;
    EXPECT_FALSE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder));
    EXPECT_EQ(std::vector<std::string>({"Could not preload global game manager #0"}), FakePlatform::ErrorDetails());
    EXPECT_NE(std::string::npos,
              ConsoleText().find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #0\n"))
        << "[" << ConsoleText() << "]" << m_Log.Dump();
}

// A "mainData" cut short or damaged: the details say which file, where reading stopped and that
// it is damaged or cut short, after the preload's own line.
TEST_F(PlayerLifecycleTest, ADamagedMainDataNamesTheFileAndWhereItStopped)
{
    const std::string mainData = m_DataFolder + "/mainData";
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        std::string detail;
    };
    const Case cases[] = {
        {"cut to 10 bytes", [&] { std::filesystem::resize_file(mainData, 10); },
         "Invalid serialized file. File: \"" + mainData +
             "\". The stream is too short for a header. The file is damaged or cut short (at byte 0 of 10)."},
        {"cut to 100 bytes", [&] { std::filesystem::resize_file(mainData, 100); },
         "Invalid serialized file. File: \"" + mainData + "\". The header is invalid. Its header gives "},
        {"its byte order damaged",
         [&] {
             std::fstream file(mainData, std::ios::in | std::ios::out | std::ios::binary);
             uint8_t header[8];
             file.read(reinterpret_cast<char*>(header), 8);
             const uint32_t metadataSize = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                                           (uint32_t(header[2]) << 8) | header[3];
             const uint32_t fileSize = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) |
                                       (uint32_t(header[6]) << 8) | header[7];
             file.seekp(fileSize - metadataSize);
             file.put(7);
         },
         "Invalid serialized file. File: \"" + mainData + "\". The byte order is neither 0 nor 1. The file is "
                                                           "damaged or cut short (at byte "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteGame(Game());
        c.damage();
        FakePlatform::ErrorDetails().clear();
        m_EngineStarted = true;
        EXPECT_FALSE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder));
        const std::vector<std::string>& details = FakePlatform::ErrorDetails();
        ASSERT_EQ(2u, details.size());
        EXPECT_EQ("Could not preload global game manager #0", details[0]);
        EXPECT_EQ(0u, details[1].find(c.detail)) << details[1];
        EXPECT_NE(std::string::npos, details[1].find("damaged or cut short")) << details[1];
        ShutdownEngine();
    }
}

TEST_F(PlayerLifecycleTest, AGlobalManagerOfTheWrongClassFailsTheGraphicsHalf)
{
    // The time manager's place holds an input manager: not among the preloaded managers, so the
    // first half starts and the second reports it.
    Game game;
    game.replaced[LocalIDOfSlot(kTimeManagerSlot)] = ClassID::InputManager;
    WriteGame(game);

    m_EngineStarted = true;
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder)) << ConsoleText();
    EXPECT_FALSE(PlayerInitEngineGraphics());
    EXPECT_NE(std::string::npos, ConsoleText().find("PlayerInitEngineGraphics: Could not load global game manager #7\n"))
        << ConsoleText();
    EXPECT_EQ(std::vector<std::string>(), Trace()) << "no static-batch root after a failure";
}

TEST_F(PlayerLifecycleTest, AFirstLevelThatCannotLoadIsReportedAsAFailedStart)
{
    WriteGame();
    m_EngineStarted = true;
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder)) << ConsoleText();
    ASSERT_TRUE(PlayerInitEngineGraphics()) << ConsoleText();
    // The loading thread cannot start: the load fails instead of waiting for it.
    GetPreloadManager().SetThreadStarterForTests([](Thread&, Thread::EntryFunction, void*, size_t) { return false; });

    EXPECT_FALSE(PlayerLoadFirstLevel());
    EXPECT_EQ(nullptr, FindGameObject("Hero"));
    EXPECT_FALSE(m_Log.IsEmpty()) << "the loader says why";
}

// ---- Quit requests ----

TEST_F(PlayerLifecycleTest, AScriptCancelsTheQuitAndTheGameRunsOnUntilAForcedQuit)
{
    Game game;
    game.cancelQuit = true;
    WriteGame(game);
    StartPlayer();
    PlaceNetworkManagers();
    RunFrames(1);
    Trace().clear();

    // Cancelled: nothing stopped, the request cleared, the pause state as it was.
    EXPECT_FALSE(PlayerQuit(true, false));
    EXPECT_EQ(std::vector<std::string>({"Hero.OnApplicationQuit"}), Trace());
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    EXPECT_FALSE(GetInputManager()->GetQuitRequested());
    EXPECT_NE(nullptr, GetPersistentManager());
    RunFrames(1);
    EXPECT_EQ(2, GetTimeManager()->GetFrameCount()) << "frames still run";

    // A player that was paused when the quit came stays paused: its audio and scripts were told
    // of the pause and hear of the resume on the next activation.
    SetPlayerPause(kPlayerPaused);
    Trace().clear();
    EXPECT_FALSE(NotifyQuit(false));
    EXPECT_FALSE(PlayerQuit(true, false));
    EXPECT_EQ(kPlayerPaused, GetPlayerPause());
    EXPECT_EQ(std::vector<std::string>({"Hero.OnApplicationQuit", "Hero.OnApplicationQuit"}), Trace());

    // Forced, the quit goes through although the script cancels it again.
    Trace().clear();
    EXPECT_TRUE(PlayerQuit(true, true));
    ASSERT_FALSE(Trace().empty());
    EXPECT_EQ("Hero.OnApplicationQuit", Trace().front());
    EXPECT_EQ("stopAllVideoTextures", Trace()[1]);
    EXPECT_EQ("cleanupScriptingRuntime(objects: 0)", Trace().back());
    EXPECT_EQ(nullptr, GetPersistentManager());
    m_EngineStarted = false;
}

TEST_F(PlayerLifecycleTest, AQuitBeforeTheManagersExistHasNothingToTellOrStop)
{
    SetScreenManager(&m_Screen);

    EXPECT_TRUE(NotifyQuit(false));
    EXPECT_TRUE(PlayerQuit(false, false));
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(kPlayerPaused, GetPlayerPause());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// ---- Saved screen settings ----

TEST_F(PlayerPlatformTest, SavedScreenSettingsAreAppliedAndTheCursorShown)
{
    struct Case
    {
        std::map<std::string, int> saved;
        bool switchSucceeds;
        const char* expectedSwitch;
    };
    const Case cases[] = {
        {{}, true, "screen.SetResolution(640, 480, full screen, 0)"},
        {{{"Screenmanager Resolution Width", 1024},
          {"Screenmanager Resolution Height", 768},
          {"Screenmanager Is Fullscreen mode", 0}},
         true,
         "screen.SetResolution(1024, 768, windowed, 0)"},
        {{{"Screenmanager Is Fullscreen mode", 2}}, true, "screen.SetResolution(640, 480, full screen, 0)"},
        // A failed switch is the result; the cursor is shown all the same.
        {{{"Screenmanager Resolution Width", 1}}, false, "screen.SetResolution(1, 480, full screen, 0)"},
        // A side below 1 never reaches the screen: the default size is asked for instead.
        {{{"Screenmanager Resolution Width", 0}, {"Screenmanager Resolution Height", 768}},
         true,
         "screen.SetResolution(640, 480, full screen, 0)"},
        {{{"Screenmanager Resolution Width", 1024}, {"Screenmanager Resolution Height", -5}},
         true,
         "screen.SetResolution(640, 480, full screen, 0)"},
    };
    SetScreenManager(&m_Screen);
    for (const Case& c : cases)
    {
        PlayerPrefs::DeleteAll();
        for (const std::pair<const std::string, int>& preference : c.saved)
            ASSERT_TRUE(PlayerPrefs::SetInt(preference.first, preference.second));
        m_Screen.switchSucceeds = c.switchSucceeds;
        Trace().clear();

        EXPECT_EQ(c.switchSucceeds, ApplyScreenManagerPlayerPrefs()) << c.expectedSwitch;
        EXPECT_EQ(std::vector<std::string>({c.expectedSwitch, "screen.SetShowCursor(true)"}), Trace());
    }

    // Without a screen to switch, the switch has failed.
    SetScreenManager(nullptr);
    EXPECT_FALSE(ApplyScreenManagerPlayerPrefs());
    EXPECT_FALSE(m_Log.IsEmpty());
}

// ---- The data folder ----

TEST_F(PlayerPlatformTest, TheDataFolderIsTheExecutablesNameWithDataElseDataAndNeedsMainData)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // below the root
        std::string executable;         // below the root
        std::string expected;           // below the root; empty for none
    };
    const Case cases[] = {
        {"both folders: the executable's own wins",
         {"Game_Data/mainData", "Data/mainData"},
         "Game.x86_64",
         "Game_Data"},
        {"only Data", {"Data/mainData"}, "Game.x86_64", "Data"},
        {"a Game_Data without mainData is passed over", {"Game_Data/level0", "Data/mainData"}, "Game.x86_64", "Data"},
        {"an executable without extension", {"Racer_Data/mainData"}, "Racer", "Racer_Data"},
        {"a dot in a folder name is no extension", {"my.games/Racer_Data/mainData"}, "my.games/Racer", "my.games/Racer_Data"},
        {"a mainData folder is no mainData file", {"Game_Data/mainData/x"}, "Game.x86_64", ""},
        {"neither", {"Other_Data/mainData"}, "Game.x86_64", ""},
    };
    for (const Case& c : cases)
    {
        const std::string root = m_Root + "/" + std::to_string(&c - cases);
        for (const std::string& file : c.files)
            WriteFile(root + "/" + file, "");
        EXPECT_EQ(c.expected.empty() ? std::string() : root + "/" + c.expected,
                  FindPlayerDataFolder(root + "/" + c.executable))
            << c.name;
    }
    EXPECT_EQ("", FindPlayerDataFolder(""));
}

TEST_F(PlayerLifecycleTest, TheDataFolderIsFoundOnceAndKeptForTheProcess)
{
    WriteFile(m_Root + "/Data/mainData", "");
    EXPECT_EQ(m_Root + "/Data", GetPlayerDataFolder());

    // Found once: a folder that appears later, or another answer of the platform, changes nothing.
    WriteFile(m_DataFolder + "/mainData", "");
    FakePlatform::ExecutablePath() = "/elsewhere/Game";
    EXPECT_EQ(m_Root + "/Data", GetPlayerDataFolder());
}

// ---- Folders offered to scripts ----

TEST_F(PlayerLifecycleTest, PersistentAndTemporaryFoldersAreNamedAfterTheSanitisedCompanyAndProduct)
{
    Game game;
    game.product = "../../Space: Ship";
    WriteGame(game);
    m_EngineStarted = true;
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder)) << ConsoleText();

    const std::string persistent = FakePlatform::UserDataFolder() + "/Quarn Test Works/______Space_ Ship";
    const std::string temporary = FakePlatform::UserCacheFolder() + "/Quarn Test Works/______Space_ Ship";
    EXPECT_EQ(persistent, GetPersistentDataPath());
    EXPECT_EQ(temporary, GetTemporaryCachePath());
    // Created with their parents, and asked again they stay the same.
    EXPECT_TRUE(IsDirectory(persistent));
    EXPECT_TRUE(IsDirectory(temporary));
    EXPECT_EQ(persistent, GetPersistentDataPath());

    // A company without a name still gets a folder of its own below the base.
    GetPlayerSettings()->SetCompanyName("");
    EXPECT_EQ(FakePlatform::UserDataFolder() + "/_/______Space_ Ship", GetPersistentDataPath());

    // A base that cannot hold folders (a file stands there) gives no folder.
    WriteFile(m_Root + "/blocked", "");
    FakePlatform::UserCacheFolder() = m_Root + "/blocked";
    EXPECT_EQ("", GetTemporaryCachePath());

    // An unknown base gives none either.
    GetPlayerPlatformServices().getLocalAppDataLowFolder = nullptr;
    EXPECT_EQ("", GetPersistentDataPath());
}

// What would let another local user choose where the game's files land is refused, with a logged
// error and no folder; what the user made for themselves is used.
TEST_F(PlayerLifecycleTest, GameFoldersAreNeverReachedThroughALinkNorMadeInAnotherUsersFolder)
{
    WriteGame();
    m_EngineStarted = true;
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_DataFolder, m_DataFolder)) << ConsoleText();
    const std::string share = FakePlatform::UserDataFolder();
    const std::string company = share + "/Quarn Test Works";
    const std::string game = company + "/Space_ Ship";
    const std::string elsewhere = m_Root + "/elsewhere";
    namespace fs = std::filesystem;

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* refusal; // empty when the folder is used
    };
    const Case cases[] = {
        {"the company's folder is a link",
         [&] {
             fs::create_directories(share);
             fs::create_directory_symlink(elsewhere, company);
         },
         "is a symbolic link"},
        {"the game's folder is a link",
         [&] {
             fs::create_directories(company);
             fs::create_directory_symlink(elsewhere, game);
         },
         "is a symbolic link"},
        {"the company's name is a link to nowhere",
         [&] {
             fs::create_directories(share);
             fs::create_symlink(m_Root + "/nowhere", company);
         },
         "is a symbolic link"},
        {"the company's folder belongs to another user",
         [&] {
             fs::create_directories(company);
             ASSERT_EQ(0, chown(company.c_str(), 65534, 65534));
         },
         "belongs to another user"},
        {"the user's data folder is a link the user made",
         [&] {
             fs::create_directories(m_Root + "/real share");
             fs::create_directory_symlink(m_Root + "/real share", share);
         },
         ""},
        {"the folders already exist", [&] { fs::create_directories(game); }, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (std::string(c.refusal) == "belongs to another user" && geteuid() != 0)
            continue; // only the administrator can give a folder away
        fs::remove_all(share);
        fs::remove_all(m_Root + "/real share");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        c.prepare();
        m_Log.Clear();
        const std::string path = GetPersistentDataPath();
        if (std::string(c.refusal).empty())
        {
            EXPECT_EQ(game, path);
            EXPECT_TRUE(IsDirectory(game));
            EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
            continue;
        }
        EXPECT_EQ("", path);
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made through the link";
        EXPECT_NE(std::string::npos, m_Log.Dump().find(c.refusal)) << m_Log.Dump();
    }

    // Missing folders on the way to the user's folder are made for the user alone.
    fs::remove_all(share);
    FakePlatform::UserCacheFolder() = m_Root + "/fresh/home/.cache";
    const std::string cached = GetTemporaryCachePath();
    EXPECT_EQ(m_Root + "/fresh/home/.cache/Quarn Test Works/Space_ Ship", cached);
    for (const std::string& folder : {m_Root + "/fresh", m_Root + "/fresh/home/.cache", cached})
    {
        struct stat status;
        ASSERT_EQ(0, stat(folder.c_str(), &status)) << folder;
        EXPECT_EQ(0700u, status.st_mode & 0777) << folder;
    }
}

// Stands for the player's persistent store: records every write the player asks of it.
class RecordingPrefsStore : public MemoryPlayerPrefsStore
{
public:
    bool WriteChanges(PlayerPrefsWrite write) override
    {
        Record(write == kPlayerPrefsWriteDurably ? "prefs.write durably" : "prefs.write quickly");
        return true;
    }
};

TEST_F(PlayerLifecycleTest, PreferencesAreWrittenOnceAFrameAndDurablyOnFocusLossAndAtQuit)
{
    RecordingPrefsStore prefs;
    PlayerPrefs::SetStore(&prefs);
    WriteGame();
    StartPlayer();
    Trace().clear();

    RunFrames(2);
    SendApplicationFocus(false);
    EXPECT_TRUE(PlayerQuit(true, false));

    const std::vector<std::string> expected = {
        "prefs.write quickly", "prefs.write quickly", // one per frame
        "prefs.write durably",                        // the focus went
        "Hero.OnApplicationQuit",                     // what the scripts store when told of the quit
        "stopAllVideoTextures",
        "prefs.write durably", // is on disk before the engine shuts down
        "cleanupScriptingRuntime(objects: 0)",
    };
    // The frames' other services are not what this is about.
    std::vector<std::string> trace;
    for (const std::string& entry : Trace())
    {
        if (std::find(expected.begin(), expected.end(), entry) != expected.end() && trace.size() < expected.size())
            trace.push_back(entry);
    }
    EXPECT_EQ(expected, trace);
    m_EngineStarted = false;
}

TEST_F(PlayerPlatformTest, WithoutPlayerSettingsThereIsNoGameFolder)
{
    std::string path = FakePlatform::UserDataFolder();
    AppendCompanyAndProduct(path);
    EXPECT_EQ("", path) << "the base alone must never stand for the game's folder";
    EXPECT_EQ("", GetPersistentDataPath());
    EXPECT_EQ("", GetTemporaryCachePath());
    EXPECT_FALSE(IsDirectory(FakePlatform::UserDataFolder()));
}

TEST(PlayerFolderNames, SanitizeFolderNameKeepsLettersDigitsAndSpacesOnly)
{
    struct Case
    {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Space: Ship", "Space_ Ship"},
        {"Quarn Test Works 2", "Quarn Test Works 2"},
        {"..", "__"},
        {".", "_"},
        {"../../etc", "______etc"},
        {"a/b\\c", "a_b_c"},
        {"tab\there\nand\rthere", "tab_here_and_there"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"Caf\xC3\xA9", "Caf__"},
        {"", "_"},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const Case& c : cases)
    {
        std::string name = c.name;
        SanitizeFolderName(name);
        EXPECT_EQ(c.expected, name) << c.name;
    }
}

std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

TEST(PlayerFolderNames, MakeSafeFolderNameOnlyRemovesWhatCouldLeaveTheFolder)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case
    {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Space: Ship", "Space: Ship"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"../x", "_._x"},
        {"a/b\\c", "a_b_c"},
        {"line\nbreak\x7F", "line_break_"},
        {"", "_"},
        {std::string(300, 'x'), std::string(255, 'x')},
        // After "x", 84 whole euro signs fit in 255 bytes; the cut never splits the 85th.
        {"x" + Repeat(euro, 90), "x" + Repeat(euro, 84)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MakeSafeFolderName(c.name)) << c.name;
}
} // namespace lifecycletest
