/*
 * Checks the player's application state: pausing, running in the background, focus, finding level
 * files and changing levels. The fixture replaces audio, cursor, video and input with recorders
 * that write to one service trace, while probe components write the messages they get to an event
 * list; the tests compare both as ordered strings. A manual clock and a temporary data folder
 * stand in for real time and a built player. Much of this state belongs to the process, so set-up
 * resets it and empties both lists last, and teardown undoes the hooks and the base folder. The
 * random generators and SmoothStep are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"
#include "Tests/Misc/PlayerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace goutiltest
{
namespace
{
// Must match the player's message character for character, line break included, since the tests
// compare whole messages.
const char kNotInBuildFormat[] = "Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                                 "settings.\nTo add a level to the build settings use the menu File->Build Settings...";

std::string NotInBuildMessage(const std::string& name, int index)
{
    char buffer[512];
    // Cuts off anything beyond 511 characters; the level names used here stay far below that.
    std::snprintf(buffer, sizeof(buffer), kNotInBuildFormat, name.c_str(), index);
    return buffer;
}

// What the subsystems behind the seams were asked, in order.
std::vector<std::string>& ServiceTrace()
{
    // Lives as long as the process and so carries entries from one test to the next unless it is
    // cleared.
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

// The state is written out as a number so that a trace can tell pausing (1) from paused (2).
void RecordAudioPause(int state)
{
    ServiceTrace().push_back("audioPause(" + std::to_string(state) + ")");
}
void RecordCursorHide(bool allow)
{
    ServiceTrace().push_back(allow ? "cursorHide(true)" : "cursorHide(false)");
}
void RecordCursorLock(bool allow)
{
    ServiceTrace().push_back(allow ? "cursorLock(true)" : "cursorLock(false)");
}
void RecordPauseVideo()
{
    ServiceTrace().push_back("pauseVideo");
}

// Returns a reference so that a test can set the focus by assignment, while ReportFocus hands the
// same value to the player.
bool& WindowHasFocus()
{
    static bool s_Focus = true;
    return s_Focus;
}
bool ReportFocus()
{
    return WindowHasFocus();
}

// Leaves ordinary updates out of the trace, so "resetInput" appears just when the player throws
// input away. Poll reports success without touching a device.
class RecordingInputBackend : public InputBackend
{
public:
    void Shutdown() override {}
    bool Poll() override { return true; }
    // A discarding update is how input is reset.
    bool Update(bool discard) override
    {
        if (discard)
            ServiceTrace().push_back("resetInput");
        // Still passes the update on, so recording doesn't take away the base class's own work.
        return InputBackend::Update(discard);
    }
};

using playertest::ManualClock;

// Seeds as the level change restores them, computed here from the word rule itself.
XorshiftRandom SeededState(uint32_t seed)
{
    XorshiftRandom random;
    random.SetSeed(seed);
    return random;
}

// A load the test lets finish when it wants.
class GatedOperation : public PreloadManagerOperation
{
public:
    void Perform() override
    {
        // Holds the loading thread here until the test opens the gate. Sleeping between looks
        // keeps the wait from using up a processor.
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Progress = 1.0f;
        m_Done = true;
    }
    bool HasIntegrateMainThread() override { return false; }
    bool MustCompleteNextFrame() override { return false; }

    // Atomic because the test's thread sets it while the loading thread reads it. Perform can't
    // return before it is true.
    std::atomic<bool> open{false};
};

class ApplicationStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The player's own managers, provided before the class list registers its rows.
        ASSERT_TRUE(ProvideInputClasses());
        ASSERT_TRUE(ProvideSettingsManagerClasses());
        ASSERT_TRUE(ProvideDelayedCallManagerClass());
        ResetUtilityTestEngineState();
        // Lets the probes answer the three messages under test. The argument kind has to fit the
        // message: a bool for pause and focus, an int for the level index.
        GameObject::RegisterMessageCallback(Probe::kClassID, kApplicationPause, &ProbeMessageHandler,
                                            MessageArgument::kBoolParameter);
        GameObject::RegisterMessageCallback(Probe::kClassID, kApplicationFocus, &ProbeMessageHandler,
                                            MessageArgument::kBoolParameter);
        GameObject::RegisterMessageCallback(Probe::kClassID, kLevelWasLoaded, &ProbeMessageHandler,
                                            MessageArgument::kIntParameter);
        // Comes after the registrations above so that the tables take them in.
        GetMessageHandler().BuildMessageTables();
        // As engine start-up does: level loads rebind the slots by these classes.
        BindGameManagerTableClassIDs(GetGameManagerTable());

        // The resets must come before the recorders are installed; done afterwards they would wipe
        // the hooks again.
        ResetApplicationStateForTests();
        ResetLevelLoadServices();
        ResetPlayerLoopServices();
        LevelLoadServices& levelServices = GetLevelLoadServices();
        levelServices.setAudioPauseState = &RecordAudioPause;
        levelServices.setAllowCursorLock = &RecordCursorLock;
        levelServices.pauseAllVideoTextures = &RecordPauseVideo;
        GetPlayerLoopServices().setAllowCursorHide = &RecordCursorHide;
        // The input system owns the backend from here on; ShutdownInput in the teardown ends its
        // use.
        SetInputBackend(std::unique_ptr<InputBackend>(new RecordingInputBackend()));
        // The flag is shared by the process, so an earlier test may have left it false.
        WindowHasFocus() = true;

        // Set and installed before the TimeManager is created, so whatever time the manager reads
        // is the test's own.
        ManualClock::Now() = 1000.0;
        SetTimeManagerRealtimeClock(&ManualClock::Read);
        m_PlayerSettings = static_cast<PlayerSettings*>(CreateManager(ClassID::PlayerSettings, kPlayerSettingsSlot));
        CreateManager(ClassID::InputManager, kInputManagerSlot);
        m_Time = static_cast<TimeManager*>(CreateManager(ClassID::TimeManager, kTimeManagerSlot));
        m_BuildSettings = static_cast<BuildSettings*>(CreateManager(ClassID::BuildSettings, kBuildSettingsSlot));
        ASSERT_NE(nullptr, m_PlayerSettings);
        ASSERT_NE(nullptr, m_Time);
        ASSERT_NE(nullptr, m_BuildSettings);
        // The build used unless a test replaces it: Menu is index 0, Castle 1 and Forest 2. The
        // version is recent enough for focus messages to be sent.
        SetBuild({"Assets/Menu.scene", "Assets/Levels/Castle.scene", "Assets/Levels/Forest.scene"}, "3.3.0f4");

        m_Root = testfolder::MakeTemporaryFolder("quarn-application-state");
        ASSERT_FALSE(m_Root.empty());
        m_DataFolder = m_Root + "/Data";
        std::filesystem::create_directories(m_DataFolder);
        // Kept because the base folder belongs to the process and must be given back in the
        // teardown.
        m_PreviousBaseFolder = GetBaseFolder();
        SetBaseFolder(m_DataFolder);

        // Emptied last, so that whatever creating the managers caused doesn't count against the
        // test.
        ServiceTrace().clear();
        Events().clear();
    }

    void TearDown() override
    {
        DeletePreloadManager();
        // Whatever the test left, managers included (a level load makes default ones).
        DestroyAllObjects();
        m_PersistentManager.reset();
        ResetApplicationStateForTests();
        ResetLevelLoadServices();
        ResetPlayerLoopServices();
        ShutdownInput();
        SetTimeManagerRealtimeClock(nullptr);
        GetMessageHandler().Cleanup();
        // The base folder is moved away before the temporary folder it pointed into is removed.
        SetBaseFolder(m_PreviousBaseFolder);
        testfolder::RemoveFolder(m_Root);
    }

    // Creates a manager and puts it straight into its slot, where the player's functions look it
    // up. The caller casts the result to the class it asked for.
    static Object* CreateManager(int32_t classID, int slot)
    {
        GameManager* manager = static_cast<GameManager*>(CreateObjectOfClass(classID));
        GetGameManagerTable().managers[slot] = manager;
        return manager;
    }

    void SetBuild(const std::vector<std::string>& levels, const std::string& version)
    {
        m_BuildSettings->SetLevels(levels);
        m_BuildSettings->SetVersion(version);
        // Comes after both setters so that the awakening sees the new list and version, as it
        // would after loading them from a file.
        m_BuildSettings->AwakeAfterLoad(0);
    }

    void WriteDataFile(const std::string& name)
    {
        // The content doesn't matter to the lookups, just that the file exists. The temporary
        // stream closes at the end of the statement, so the file is complete when the next line
        // runs.
        std::ofstream(m_DataFolder + "/" + name) << "level";
    }

    // An active game object with a Transform and a probe named after it.
    static GameObject& MakeObject(const std::string& name, GameObject* parent = nullptr)
    {
        // The order matters: tests rely on the Transform being component 0 and the Probe component
        // 1.
        GameObject* gameObject = CreateGameObject(name, {"Transform", "Probe"});
        EXPECT_NE(nullptr, gameObject);
        if (parent != nullptr)
            gameObject->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        return *gameObject;
    }

    // Asks by ID because a pointer to a destroyed object can't be inspected.
    static bool IsAlive(int32_t instanceID) { return FindObjectByInstanceID(instanceID) != nullptr; }

    // Events read "object:event:value", so a suffix such as ":OnLevelWasLoaded:2" collects one
    // event from whichever objects received it, in the order received.
    static std::vector<std::string> EventsNamed(const std::string& suffix)
    {
        std::vector<std::string> found;
        for (const std::string& event : Events())
        {
            // The length test comes first, since the subtraction of unsigned sizes would wrap
            // around for an event shorter than the suffix.
            if (event.size() >= suffix.size() && event.compare(event.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(event);
        }
        return found;
    }

    // Gives the index of the first such event, or -1. A missing event therefore looks earlier than
    // one that happened, so callers that expect it to be late or present must rule out -1.
    static ptrdiff_t PositionOf(const std::string& event)
    {
        std::vector<std::string>::const_iterator found = std::find(Events().begin(), Events().end(), event);
        return found != Events().end() ? found - Events().begin() : -1;
    }

    // Not part of the set-up, so that tests can also see how the player behaves without a
    // persistent manager.
    void StartPersistentManager() { m_PersistentManager.reset(new PathTablePersistentManager(2)); }

    // A serialized file outside the data folder, as a download would leave it.
    std::string WriteDownloadedFile(const std::string& name)
    {
        // The object is needed just to give the file some valid content; it is deleted once the
        // file is written and doesn't take part in the test.
        Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
        SerializedFileWriter writer;
        EXPECT_TRUE(writer.AddObject(*gameObject, 1));
        const std::string path = m_Root + "/" + name;
        EXPECT_TRUE(writer.WriteToFile(path));
        DeleteObject(gameObject);
        return path;
    }

    LogCapture m_Log;
    // These three point to engine objects that the fixture doesn't own; DestroyAllObjects deletes
    // them. They also let a test empty a slot and put the same manager back.
    PlayerSettings* m_PlayerSettings = nullptr;
    TimeManager* m_Time = nullptr;
    BuildSettings* m_BuildSettings = nullptr;
    std::unique_ptr<PersistentManager> m_PersistentManager;
    std::string m_Root;
    std::string m_DataFolder;
    std::string m_PreviousBaseFolder;
};

// ---- The pause state ----

struct PauseCase
{
    const char* name;
    // Passed to SetPlayerPause one after another: 0 runs, 1 is pausing and 2 is paused.
    std::vector<int> requests;
    int finalState;
    // What scripts must hear, kept apart from the services because state 1 already stops the audio
    // without telling scripts.
    std::vector<std::string> messages;
    std::vector<std::string> services;
};

// Follows the three states through each path. For {1, 2, 0}: 1 only changes the audio, 2 sends
// pause 1 and gives up the cursor, and 0 sends pause 0, restores the audio and resets input. For
// {1, 0} the state never reached 2, so scripts hear nothing at all. Going from 2 back to 1 is
// refused.
TEST_F(ApplicationStateTest, PauseRequestsMoveTheStateAndTellScriptsOnlyOfRealPauses)
{
    const PauseCase cases[] = {
        // The window lost and regained activation before a frame made the pause real.
        {"deactivated and reactivated", {1, 0}, 0, {}, {"audioPause(1)", "audioPause(0)", "resetInput"}},
        {"paused by the frame step",
         {1, 2},
         2,
         {"Listener:OnApplicationPause:1"},
         {"audioPause(1)", "audioPause(2)", "cursorHide(false)", "cursorLock(false)"}},
        {"paused and resumed",
         {1, 2, 0},
         0,
         {"Listener:OnApplicationPause:1", "Listener:OnApplicationPause:0"},
         {"audioPause(1)", "audioPause(2)", "cursorHide(false)", "cursorLock(false)", "audioPause(0)", "resetInput"}},
        {"paused directly (quit)", {2}, 2, {"Listener:OnApplicationPause:1"},
         {"audioPause(2)", "cursorHide(false)", "cursorLock(false)"}},
        {"a pause request while paused is ignored", {2, 1}, 2, {"Listener:OnApplicationPause:1"},
         {"audioPause(2)", "cursorHide(false)", "cursorLock(false)"}},
        {"unchanged states are ignored", {0, 2, 2}, 2, {"Listener:OnApplicationPause:1"},
         {"audioPause(2)", "cursorHide(false)", "cursorLock(false)"}},
    };
    MakeObject("Listener");
    for (const PauseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Returns the state to 0 and the lists to empty, so a case that ends paused doesn't change
        // what the next one sees.
        ResetApplicationStateForTests();
        Events().clear();
        ServiceTrace().clear();
        for (int request : c.requests)
            SetPlayerPause(request);
        EXPECT_EQ(c.finalState, GetPlayerPause());
        EXPECT_EQ(c.messages, Events());
        EXPECT_EQ(c.services, ServiceTrace());
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(ApplicationStateTest, PauseChangesBeforeTheBuildSettingsExistAreIgnored)
{
    MakeObject("Listener");
    Events().clear();
    // Empties the slot without deleting the manager. With no build settings both calls must return
    // before they change the state, send a message or reach a service.
    GetGameManagerTable().managers[kBuildSettingsSlot] = nullptr;

    SetPlayerPause(2);
    SendApplicationFocus(false);

    EXPECT_EQ(0, GetPlayerPause());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(ServiceTrace().empty());
    GetGameManagerTable().managers[kBuildSettingsSlot] = m_BuildSettings;
}

TEST_F(ApplicationStateTest, TheFirstStepAfterAPauseIsANominalOneNotTheTimeSpentPaused)
{
    // Three updates at 1000, 1000.5 and 1000.51 seconds take the manager past its start, so that
    // "before" is the time of a running game.
    m_Time->Update();
    ManualClock::Now() += 0.5;
    m_Time->Update();
    ManualClock::Now() += 0.01;
    m_Time->Update();
    const double before = m_Time->GetCurTime();

    SetPlayerPause(2);
    ManualClock::Now() += 30.0;
    SetPlayerPause(0);
    m_Time->Update();

    EXPECT_GT(m_Time->GetCurTime(), before);
    // The clock has moved on by 30 seconds since the last update. Resuming must replace that gap
    // with a small step that is above zero, so time goes on but doesn't jump.
    EXPECT_LT(m_Time->GetCurTime() - before, 0.1) << "the 30 paused seconds must not count";
}

// ---- Running in the background ----

TEST_F(ApplicationStateTest, RunInBackgroundIsThePlayerSettingsFlag)
{
    EXPECT_FALSE(GetRunInBackground());
    SetRunInBackground(true);
    EXPECT_TRUE(m_PlayerSettings->GetRunInBackground());
    EXPECT_TRUE(GetRunInBackground());
    SetRunInBackground(false);
    EXPECT_FALSE(m_PlayerSettings->GetRunInBackground());

    // With the slot empty the setter has nowhere to write and the getter falls back to false; the
    // detached settings object must stay untouched.
    GetGameManagerTable().managers[kPlayerSettingsSlot] = nullptr;
    SetRunInBackground(true);
    EXPECT_FALSE(GetRunInBackground());
    EXPECT_FALSE(m_PlayerSettings->GetRunInBackground()) << "nothing to store it in";
    GetGameManagerTable().managers[kPlayerSettingsSlot] = m_PlayerSettings;
}

TEST_F(ApplicationStateTest, SwitchingRunInBackgroundOnResumesAtOnce)
{
    MakeObject("Listener");
    // Reaches the real pause in the usual two steps. The lists are then cleared so that just the
    // effects of the switch are compared.
    SetPlayerPause(1);
    SetPlayerPause(2);
    Events().clear();
    ServiceTrace().clear();

    SetRunInBackground(true);

    EXPECT_EQ(0, GetPlayerPause());
    EXPECT_EQ(std::vector<std::string>{"Listener:OnApplicationPause:0"}, Events());
    EXPECT_EQ((std::vector<std::string>{"audioPause(0)", "resetInput"}), ServiceTrace());

    // Switching it on again changes nothing; while running, switching it on leaves the state alone.
    Events().clear();
    ServiceTrace().clear();
    // The flag is already on, so this is no change. The two calls after it switch it off and on
    // while the player runs, and neither may pause, resume or reset input.
    SetRunInBackground(true);
    SetRunInBackground(false);
    SetRunInBackground(true);
    EXPECT_EQ(0, GetPlayerPause());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(ServiceTrace().empty());
}

TEST_F(ApplicationStateTest, SwitchingRunInBackgroundOnWhilePausingResumesWithoutAMessage)
{
    MakeObject("Listener");
    // Stops at state 1, where the audio is paused but scripts haven't been told. Resuming from
    // here has to undo the audio and stay silent towards scripts, or they would hear of an end
    // without a beginning.
    SetPlayerPause(1);
    Events().clear();
    ServiceTrace().clear();

    SetRunInBackground(true);

    EXPECT_EQ(0, GetPlayerPause());
    EXPECT_TRUE(Events().empty()) << "scripts were never told of a pause";
    EXPECT_EQ((std::vector<std::string>{"audioPause(0)", "resetInput"}), ServiceTrace());
}

TEST_F(ApplicationStateTest, TheTargetFrameRateStoresAnyValue)
{
    // -1 is the value after a reset. Zero, negative and huge rates come back unchanged, so whoever
    // uses the rate has to deal with them.
    EXPECT_EQ(-1, GetTargetFrameRate());
    for (int rate : {60, 0, -20, 100000})
    {
        SetTargetFrameRate(rate);
        EXPECT_EQ(rate, GetTargetFrameRate());
    }
}

// ---- Focus ----

TEST_F(ApplicationStateTest, OnlyContentNewerThan261f3HearsOfFocusChanges)
{
    struct FocusCase
    {
        const char* version;
        bool sendsFocus;
    };
    // The threshold itself is excluded: 2.6.1f3 stays silent and 2.6.1f4 is told. A bare 2.6.1
    // counts as not newer, while 2.6.2a1 passes because its third number decides before the suffix
    // is looked at.
    const FocusCase cases[] = {
        {"2.6.1f3", false}, {"2.6.1f4", true}, {"2.6.1", false}, {"2.6.0f7", false},
        {"2.6.2a1", true},  {"3.3.0f4", true}, {"1.6.0", false},
    };
    MakeObject("Listener");
    for (const FocusCase& c : cases)
    {
        SCOPED_TRACE(c.version);
        // Forgets the decision made for the previous version; without this the first case would
        // settle the rest.
        ResetApplicationStateForTests();
        SetBuild({"Assets/Menu.scene"}, c.version);
        Events().clear();

        SendApplicationFocus(false);
        SendApplicationFocus(true);

        EXPECT_EQ(c.sendsFocus ? (std::vector<std::string>{"Listener:OnApplicationFocus:0",
                                                           "Listener:OnApplicationFocus:1"})
                               : std::vector<std::string>(),
                  Events());
    }
}

TEST_F(ApplicationStateTest, TheFocusGateIsDecidedOnceForTheProcess)
{
    MakeObject("Listener");
    Events().clear();
    SetBuild({"Assets/Menu.scene"}, "2.6.1f3");
    // The first call with build settings present settles the question, here with no. The newer
    // version set next comes too late to change it.
    SendApplicationFocus(true);
    SetBuild({"Assets/Menu.scene"}, "3.3.0f4");
    SendApplicationFocus(true);
    EXPECT_TRUE(Events().empty());

    // The first call without build settings decides nothing.
    ResetApplicationStateForTests();
    GetGameManagerTable().managers[kBuildSettingsSlot] = nullptr;
    SendApplicationFocus(true);
    GetGameManagerTable().managers[kBuildSettingsSlot] = m_BuildSettings;
    // The call without build settings left the question open, so this one decides by the current
    // version, 3.3.0f4, and is the one that gets through.
    SendApplicationFocus(true);
    EXPECT_EQ(std::vector<std::string>{"Listener:OnApplicationFocus:1"}, Events());
}

TEST_F(ApplicationStateTest, TheInitialPauseAndFocusFollowThePauseStateAndTheWindow)
{
    MakeObject("Listener");
    Events().clear();
    GetLevelLoadServices().hasFocus = &ReportFocus;
    WindowHasFocus() = false;
    // Sends both messages even though nothing changed: a running player with an unfocused window
    // gives pause 0 and focus 0.
    SendInitialPauseAndFocus();
    EXPECT_EQ((std::vector<std::string>{"Listener:OnApplicationPause:0", "Listener:OnApplicationFocus:0"}), Events());

    SetPlayerPause(2);
    // SetPlayerPause has just sent a pause message of its own, which must not be mixed up with the
    // initial one.
    Events().clear();
    WindowHasFocus() = true;
    SendInitialPauseAndFocus();
    EXPECT_EQ((std::vector<std::string>{"Listener:OnApplicationPause:1", "Listener:OnApplicationFocus:1"}), Events());

    // Without a screen the window counts as focused.
    GetLevelLoadServices().hasFocus = nullptr;
    Events().clear();
    SendInitialPauseAndFocus();
    EXPECT_EQ((std::vector<std::string>{"Listener:OnApplicationPause:1", "Listener:OnApplicationFocus:1"}), Events());
}

// ---- Levels of the build ----

TEST_F(ApplicationStateTest, LevelCountAndNamesComeFromTheBuildSettings)
{
    EXPECT_EQ(3, GetLevelCount());
    // Nothing has been loaded yet, which is shown by index -1 and an empty name rather than by
    // level 0.
    EXPECT_EQ(-1, GetLoadedLevel());
    EXPECT_EQ("", GetLoadedLevelName());

    // Without build settings the count and the name fall back to 0 and empty.
    GetGameManagerTable().managers[kBuildSettingsSlot] = nullptr;
    EXPECT_EQ(0, GetLevelCount());
    EXPECT_EQ("", GetLoadedLevelName());
    GetGameManagerTable().managers[kBuildSettingsSlot] = m_BuildSettings;
}

TEST_F(ApplicationStateTest, ResolveLevelFindsTheLevelFileAndItsSharedAssets)
{
    struct ResolveCase
    {
        const char* name;
        int index;
        const char* levelPath;
        const char* assetsPath;
        int levelIndex;
    };
    // Index 0 lies in "mainData" and index n in "level" followed by n - 1, while the shared assets
    // keep n itself: index 2 gives "level1" and "sharedassets2.assets". An index of -1 means that
    // the name decides, without regard to upper or lower case.
    const ResolveCase cases[] = {
        {"", 0, "mainData", "sharedassets0.assets", 0},
        {"", 1, "level0", "sharedassets1.assets", 1},
        {"", 2, "level1", "sharedassets2.assets", 2},
        {"Menu", -1, "mainData", "sharedassets0.assets", 0},
        {"FOREST", -1, "level1", "sharedassets2.assets", 2},
        // With an index the name is not consulted.
        {"Forest", 1, "level0", "sharedassets1.assets", 1},
    };
    for (const char* file : {"mainData", "level0", "level1"})
        WriteDataFile(file);

    for (const ResolveCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        // Starts with wrong values so that an output the function forgot to write would show up.
        std::string levelPath = "stale";
        std::string assetsPath = "stale";
        int levelIndex = 99;
        EXPECT_TRUE(ResolveLevel(c.name, c.index, levelPath, assetsPath, levelIndex));
        EXPECT_EQ(c.levelPath, levelPath);
        EXPECT_EQ(c.assetsPath, assetsPath);
        EXPECT_EQ(c.levelIndex, levelIndex);
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(ApplicationStateTest, ALevelOutsideTheBuildOrMissingFromTheDataFolderIsRefusedWithItsNameAndIndex)
{
    struct RefusedCase
    {
        const char* name;
        int index;
        // The index the message must name. It differs from the requested one when a name was found
        // in the list but its file wasn't: "Forest" is asked for with -1 and reported as 2.
        int reportedIndex;
    };
    const RefusedCase cases[] = {
        {"Swamp", -1, -1},             // no level of that name
        {"Levels/Castle", -1, -1},     // only bare scene names match
        {"", 3, 3},                    // past the level list
        {"", -2, -2},
        {"Forest", -1, 2},             // in the build, but its file "level1" is missing
        {"", 2, 2},
    };
    // "level1" is not written, so Forest is in the build list without a file to load.
    WriteDataFile("mainData");
    WriteDataFile("level0");

    for (const RefusedCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        // A capture of its own for each case, so that the count of one message below isn't upset
        // by earlier cases.
        LogCapture log;
        std::string levelPath = "stale";
        std::string assetsPath = "stale";
        int levelIndex = 99;
        EXPECT_FALSE(ResolveLevel(c.name, c.index, levelPath, assetsPath, levelIndex));
        // A refusal clears the outputs rather than leaving the old values, so a caller can't go on
        // with a stale path.
        EXPECT_EQ("", levelPath);
        EXPECT_EQ("", assetsPath);
        EXPECT_EQ(-1, levelIndex);
        const std::vector<LogCapture::Entry> entries = log.GetEntries();
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(NotInBuildMessage(c.name, c.reportedIndex), entries[0].message);
        EXPECT_EQ(static_cast<uint32_t>(kLogModeError), entries[0].mode);
        EXPECT_EQ("Runtime/Misc/Player.cpp", entries[0].file);
    }

    // Without build settings nothing resolves.
    GetGameManagerTable().managers[kBuildSettingsSlot] = nullptr;
    std::string levelPath;
    std::string assetsPath;
    int levelIndex = 0;
    LogCapture log;
    EXPECT_FALSE(ResolveLevel("", 0, levelPath, assetsPath, levelIndex));
    EXPECT_TRUE(log.Contains(NotInBuildMessage("", 0)));
    GetGameManagerTable().managers[kBuildSettingsSlot] = m_BuildSettings;
}

TEST_F(ApplicationStateTest, ADownloadedLevelResolvesByNameToItsStreamsWithoutTheBuildList)
{
    EXPECT_FALSE(IsStreamedLevelAvailable("Swamp")) << "no persistent manager";
    StartPersistentManager();
    EXPECT_FALSE(IsStreamedLevelAvailable("Swamp"));
    // The stream name is the prefix "BuildPlayer-" followed by the level name; the lookups by name
    // depend on exactly this form.
    ASSERT_TRUE(m_PersistentManager->LoadExternalStream("BuildPlayer-Swamp", WriteDownloadedFile("swamp")));
    // A downloaded level may share its name with a level of the build; the download wins.
    ASSERT_TRUE(m_PersistentManager->LoadExternalStream("BuildPlayer-Castle", WriteDownloadedFile("castle")));
    EXPECT_TRUE(IsStreamedLevelAvailable("Swamp"));
    EXPECT_FALSE(IsStreamedLevelAvailable("Forest"));

    // Swamp isn't in the build at all and Castle is in both places. Each must give its stream
    // names and index -1, as a downloaded level has no place in the build list.
    for (const char* name : {"Swamp", "Castle"})
    {
        SCOPED_TRACE(name);
        std::string levelPath;
        std::string assetsPath;
        int levelIndex = 5;
        EXPECT_TRUE(ResolveLevel(name, -1, levelPath, assetsPath, levelIndex));
        EXPECT_EQ(std::string("BuildPlayer-") + name, levelPath);
        EXPECT_EQ(std::string("BuildPlayer-") + name + ".sharedAssets", assetsPath);
        EXPECT_EQ(-1, levelIndex);
    }

    // By index, the build's list decides even for a downloaded name.
    WriteDataFile("level0");
    std::string levelPath;
    std::string assetsPath;
    int levelIndex = -1;
    // The index is looked at first: 1 is Castle's place in the build, so "level0" is found
    // although the name asks for Swamp.
    EXPECT_TRUE(ResolveLevel("Swamp", 1, levelPath, assetsPath, levelIndex));
    EXPECT_EQ("level0", levelPath);
    EXPECT_EQ(1, levelIndex);

    // Once the download is closed it is gone.
    m_PersistentManager->UnloadStream("BuildPlayer-Swamp");
    EXPECT_FALSE(IsStreamedLevelAvailable("Swamp"));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(ApplicationStateTest, LoadingLastsFromQueuingUntilTheLoadingThreadIsDone)
{
    EXPECT_FALSE(IsLoadingLevel());
    PreloadManager& preloadManager = GetPreloadManager();
    // The test keeps using this pointer after the manager has finished with it, and gives up its
    // reference with Release at the end.
    GatedOperation* operation = new GatedOperation();
    preloadManager.QueueOperation(operation);
    EXPECT_TRUE(IsLoadingLevel()) << "queued";

    // Once the thread has taken it, it is being performed.
    preloadManager.UpdatePreloading();
    // Waits until the loading thread has taken the operation off the queue. The limit of 5000
    // rounds of a millisecond or more turns a stuck thread into a failed test instead of a hang.
    for (int wait = 0; wait < 5000 && preloadManager.GetQueuedCount() != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(0, preloadManager.GetQueuedCount());
    // The queue is empty now, so this holds only if the operation being performed counts as
    // loading too. The closed gate keeps it in that phase.
    EXPECT_TRUE(IsLoadingLevel()) << "performing";

    operation->open = true;
    // The main thread must keep calling UpdatePreloading, as frames would, for the finished
    // operation to be noticed.
    for (int frame = 0; frame < 5000 && IsLoadingLevel(); ++frame)
    {
        preloadManager.UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_TRUE(operation->IsDone());
    preloadManager.UpdatePreloading();
    operation->Release();
}

// ---- Level changes ----

TEST_F(ApplicationStateTest, AKeptGameObjectSurvivesALevelChangeWithItsHierarchyActiveAndHearsOfTheLevel)
{
    GameObject& player = MakeObject("Player");
    GameObject& weapon = MakeObject("Weapon", &player);
    GameObject& sight = MakeObject("Sight", &weapon);
    GameObject& enemy = MakeObject("Enemy");
    // IDs of the three game objects and their Transform and Probe, nine in all, noted beforehand
    // because a lost object couldn't be asked for its ID later.
    std::vector<int32_t> kept;
    for (GameObject* gameObject : {&player, &weapon, &sight})
    {
        kept.push_back(gameObject->GetInstanceID());
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            kept.push_back(gameObject->GetComponentAtIndex(i)->GetInstanceID());
    }
    const int32_t enemyID = enemy.GetInstanceID();
    // Names just the root; Weapon and Sight have to be kept because they hang below it.
    DontDestroyOnLoad(&player);
    Events().clear();

    PlayerLoadLevel(2, "level1", std::vector<int32_t>());

    EXPECT_FALSE(IsAlive(enemyID));
    for (int32_t instanceID : kept)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        ASSERT_NE(nullptr, object) << instanceID;
        EXPECT_EQ(0, object->GetHideFlags()) << object->GetClassName() << ": the mark is cleared again";
    }
    EXPECT_TRUE(player.IsActive());
    EXPECT_TRUE(weapon.IsActive());
    EXPECT_TRUE(sight.IsActive());
    // The links between the transforms must survive as well; keeping the objects but cutting the
    // hierarchy would still be a failure.
    EXPECT_EQ(player.QueryComponent<Transform>(), weapon.QueryComponent<Transform>()->GetParent());
    EXPECT_EQ(weapon.QueryComponent<Transform>(), sight.QueryComponent<Transform>()->GetParent());
    EXPECT_EQ(1, player.QueryComponent<Transform>()->GetChildrenCount());

    // Deactivated for the teardown, before the old level went; told of the new level afterwards.
    for (const char* name : {"Player", "Weapon", "Sight"})
    {
        SCOPED_TRACE(name);
        // Expected order for each kept object: its deactivation, then "Enemy:destroyed", then the
        // message with level index 2. If the enemy's event were missing its position would be -1,
        // and the first comparison would fail.
        const ptrdiff_t deactivated = PositionOf(std::string(name) + ":deactivate:1");
        const ptrdiff_t heard = PositionOf(std::string(name) + ":OnLevelWasLoaded:2");
        ASSERT_NE(-1, deactivated);
        ASSERT_NE(-1, heard);
        EXPECT_LT(deactivated, PositionOf("Enemy:destroyed"));
        EXPECT_GT(heard, PositionOf("Enemy:destroyed"));
        EXPECT_EQ(-1, PositionOf(std::string(name) + ":destroyed"));
    }
    // Three messages for three kept probes: nobody is told twice and no destroyed object is told.
    EXPECT_EQ(3u, EventsNamed(":OnLevelWasLoaded:2").size());
    EXPECT_EQ(2, GetLoadedLevel());
    EXPECT_EQ("Forest", GetLoadedLevelName());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(ApplicationStateTest, KeepingAComponentKeepsItsGameObjectAndTheObjectsBelowIt)
{
    GameObject& manager = MakeObject("Manager");
    GameObject& child = MakeObject("Child", &manager);
    const int32_t managerID = manager.GetInstanceID();
    const int32_t childID = child.GetInstanceID();
    // What a script's DontDestroyOnLoad(this) passes.
    DontDestroyOnLoad(manager.GetComponentAtIndex(1));
    Events().clear();

    PlayerLoadLevel(1, "level0", std::vector<int32_t>());

    ASSERT_TRUE(IsAlive(managerID));
    ASSERT_TRUE(IsAlive(childID));
    EXPECT_TRUE(manager.IsActive());
    EXPECT_TRUE(child.IsActive());
    // Transform and Probe are both still there, so the component that wasn't named wasn't dropped.
    EXPECT_EQ(2, manager.GetComponentCount());
    std::vector<std::string> heard = EventsNamed(":OnLevelWasLoaded:1");
    // Sorted because the order in which the two objects hear of the level isn't part of what is
    // tested.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ((std::vector<std::string>{"Child:OnLevelWasLoaded:1", "Manager:OnLevelWasLoaded:1"}), heard);
}

// What the teardown sees of the kept objects: the culler is flushed first thing.
std::vector<int32_t>& ObservedIDs()
{
    // Filled by the test before the level change, because the hook that reads it takes no
    // arguments.
    static std::vector<int32_t> s_IDs;
    return s_IDs;
}
// Runs in place of the culler flush and writes one line for each observed ID, so the trace holds a
// picture of the objects in mid-change. Each ID has to name an object that still exists at that
// moment.
void ObserveTeardown()
{
    ServiceTrace().push_back("teardown");
    for (int32_t instanceID : ObservedIDs())
    {
        Object* object = FindObjectByInstanceID(instanceID);
        GameObject* gameObject = DynamicObjectCast<GameObject>(object);
        // " active" can be added just for a game object, since for a component the cast gives
        // null.
        ServiceTrace().push_back(std::string(object->GetClassName()) + (object->TestHideFlag(4) ? " kept" : " unmarked") +
                                 (gameObject != nullptr && gameObject->IsActive() ? " active" : ""));
    }
}

TEST_F(ApplicationStateTest, KeptObjectsAreMarkedAndInactiveWhileTheOldLevelIsTornDown)
{
    GameObject& player = MakeObject("Player");
    ObservedIDs() = {player.GetInstanceID(), player.GetComponentAtIndex(0)->GetInstanceID(),
                     player.GetComponentAtIndex(1)->GetInstanceID()};
    GetLevelLoadServices().flushCuller = &ObserveTeardown;
    DontDestroyOnLoad(&player);

    PlayerLoadLevel(1, "level0", std::vector<int32_t>());

    // Stops here if the trace is too short, because the next statement copies the first five
    // entries and would otherwise read past the end.
    ASSERT_LE(5u, ServiceTrace().size());
    // "GameObject kept" without " active" is the proof that the player was already deactivated.
    // "pauseVideo" must come before the teardown begins.
    EXPECT_EQ((std::vector<std::string>{"pauseVideo", "teardown", "GameObject kept", "Transform kept", "Probe kept"}),
              std::vector<std::string>(ServiceTrace().begin(), ServiceTrace().begin() + 5));
}

TEST_F(ApplicationStateTest, AnObjectThatCarriedTheKeepMarkBeforeTheLevelChangeStillCarriesIt)
{
    GameObject& player = MakeObject("Player");
    Component& probe = *player.GetComponentAtIndex(1);
    // The probe already carries the mark and one more flag. The change may clear just the marks it
    // set itself, so both must still be there afterwards, while the player and its Transform end
    // at 0.
    probe.SetHideFlags(kHideFlagKeepOnLevelChange | 1);
    DontDestroyOnLoad(&player);

    PlayerLoadLevel(1, "level0", std::vector<int32_t>());

    EXPECT_EQ(kHideFlagKeepOnLevelChange | 1, probe.GetHideFlags());
    EXPECT_EQ(0, player.GetHideFlags());
    EXPECT_EQ(0, player.GetComponentAtIndex(0)->GetHideFlags());
}

TEST_F(ApplicationStateTest, KeptObjectsThatAreGoneOrInactiveArePassedOver)
{
    GameObject& gone = MakeObject("Gone");
    GameObject& sleeper = MakeObject("Sleeper");
    GameObject& asset = *CreateGameObject("Asset");
    // Inactive before the change, so the change has nothing to deactivate and must not wake it
    // afterwards. It is kept all the same, and being inactive it doesn't hear of the level.
    sleeper.Deactivate(kNormalDeactivate);
    DontDestroyOnLoad(&gone);
    DontDestroyOnLoad(&sleeper);
    DontDestroyOnLoad(nullptr);
    DontDestroyOnLoadIfPlaying(nullptr);
    DontDestroyOnLoadIfPlaying(&asset);
    // Destroyed after it was put on the list of kept objects, so the level change meets an entry
    // whose object no longer exists and must pass over it without a log message.
    DestroyObjectImmediate(&gone);
    Events().clear();

    PlayerLoadLevel(0, "mainData", std::vector<int32_t>());

    EXPECT_FALSE(sleeper.IsActive()) << "only game objects the change deactivated are activated again";
    EXPECT_EQ(0, sleeper.GetHideFlags());
    EXPECT_TRUE(asset.IsActive());
    EXPECT_EQ(-1, PositionOf("Sleeper:destroyed"));
    EXPECT_EQ(-1, PositionOf("Sleeper:OnLevelWasLoaded:0"));
    EXPECT_EQ(0, GetLoadedLevel());
    EXPECT_EQ("Menu", GetLoadedLevelName());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(ApplicationStateTest, ALevelChangeRestartsTheRandomGeneratorsAndTheLevelClock)
{
    m_Time->Update();
    ManualClock::Now() += 0.5;
    m_Time->Update();
    ManualClock::Now() += 0.5;
    m_Time->Update();
    // Makes sure the level clock has really moved; otherwise finding it at zero after the change
    // would prove nothing.
    ASSERT_GT(m_Time->GetTimeSinceLevelLoad(), 0.0);
    // Drawing from each generator moves it away from its seed, so that the restart can be seen.
    GetPhysicsRandomGenerator().Get();
    for (int i = 0; i < kParticleRandomGeneratorCount; ++i)
        GetParticleRandomGenerator(i).GetFloat();

    PlayerLoadLevel(1, "level0", std::vector<int32_t>());

    EXPECT_EQ(0.0, m_Time->GetTimeSinceLevelLoad());
    // The physics generator restarts from seed 1 and particle generator i from 2 + i, so no two
    // share a sequence start.
    EXPECT_TRUE(SeededState(1) == GetPhysicsRandomGenerator());
    for (int i = 0; i < kParticleRandomGeneratorCount; ++i)
        EXPECT_TRUE(SeededState(static_cast<uint32_t>(2 + i)) == GetParticleRandomGenerator(i)) << i;
}

// ---- Random generators and SmoothStep ----

TEST(PlayerRandomGeneratorsTest, EachStartsFromItsSeedAndItsThreeDerivedWordsAndIsResetThere)
{
    ResetRandomGenerators();
    const uint32_t kMultiplier = 1812433253u;
    // The physics generator goes first, which makes the seed of entry i simply i + 1.
    std::vector<XorshiftRandom*> generators = {&GetPhysicsRandomGenerator()};
    for (int i = 0; i < kParticleRandomGeneratorCount; ++i)
        generators.push_back(&GetParticleRandomGenerator(i));
    for (size_t i = 0; i < generators.size(); ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t seed = static_cast<uint32_t>(i + 1);
        // Each word is the previous one times the multiplier plus 1, in unsigned arithmetic that
        // wraps at 32 bits. For seed 1 the first derived word is 1812433254, which is 0x6C078966.
        const uint32_t a = seed * kMultiplier + 1u;
        const uint32_t b = a * kMultiplier + 1u;
        const uint32_t c = b * kMultiplier + 1u;
        EXPECT_EQ(seed, generators[i]->GetX());
        EXPECT_EQ(a, generators[i]->GetY());
        EXPECT_EQ(b, generators[i]->GetZ());
        EXPECT_EQ(c, generators[i]->GetW());
    }
    EXPECT_EQ(0x6C078966u, GetPhysicsRandomGenerator().GetY()) << "1812433253 + 1";

    // One draw changes the state, so the second reset has something to undo; the whole state is
    // then compared with a freshly seeded generator.
    for (XorshiftRandom* generator : generators)
        generator->Get();
    ResetRandomGenerators();
    for (size_t i = 0; i < generators.size(); ++i)
        EXPECT_TRUE(SeededState(static_cast<uint32_t>(i + 1)) == *generators[i]) << i;
}

TEST(PlayerSmoothStepTest, InterpolatesWithAHermiteCurveAndClampsT)
{
    struct SmoothCase
    {
        float from;
        float to;
        float t;
        float expected;
    };
    // With t clamped to 0..1 the weight is t * t * (3 - 2 * t). For t = 0.25 that is 0.0625 * 2.5
    // = 0.15625, so from 2 to 4 the result is 2 + 2 * 0.15625 = 2.3125. A t of 7 counts as 1 and
    // -0.5 as 0; falling and empty ranges work the same way.
    const SmoothCase cases[] = {
        {0.0f, 10.0f, 0.5f, 5.0f},   {0.0f, 10.0f, 0.0f, 0.0f},   {0.0f, 10.0f, 1.0f, 10.0f},
        {0.0f, 10.0f, -0.5f, 0.0f},  {0.0f, 10.0f, 7.0f, 10.0f},  {10.0f, 0.0f, 0.5f, 5.0f},
        {2.0f, 4.0f, 0.25f, 2.3125f}, {-3.0f, -3.0f, 0.3f, -3.0f},
    };
    for (const SmoothCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " + std::to_string(c.t));
        EXPECT_FLOAT_EQ(c.expected, SmoothStep(c.from, c.to, c.t));
    }
    // At 0.1 the weight is 0.028 and at 0.9 it is 0.972, so the curve lies below a straight line
    // at the start and above it at the end.
    EXPECT_LT(SmoothStep(0.0f, 1.0f, 0.1f), 0.1f) << "eases in";
    EXPECT_GT(SmoothStep(0.0f, 1.0f, 0.9f), 0.9f) << "eases out";
}
} // namespace
} // namespace goutiltest
