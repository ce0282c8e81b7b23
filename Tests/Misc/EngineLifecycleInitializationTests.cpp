// Engine start-up: InitializeEngine, PreloadGlobalManagers, InitializeEngineGraphics and
// PlayerLoadGlobalManagers over a "mainData" written by the project's writer.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/TextUtility.h"
#include "Tests/Misc/EngineLifecycleTestSupport.h"

using namespace enginetest;

namespace
{
// The global-manager slots whose classes this build implements; the others (audio, scripts,
// animation, physics, networking) belong to subsystems not built yet.
const int kImplementedGlobalSlots[] = {kPlayerSettingsSlot, kInputManagerSlot,     kTagManagerSlot,
                                       kRenderManagerSlot,  kTimeManagerSlot,      kDelayedCallManagerSlot,
                                       kBuildSettingsSlot,  kNotificationManagerSlot, kQualitySettingsSlot,
                                       kResourceManagerSlot};
// These slots stay null after a successful load, and no error text mentions them, because a slot
// without an implemented class is passed over rather than reported.
const int kRecordOnlyGlobalSlots[] = {kAudioManagerSlot,     kScriptMapperSlot,   kMonoManagerSlot,
                                      kAnimationManagerSlot, kPhysicsManagerSlot, kNetworkManagerSlot,
                                      kMasterServerInterfaceSlot};

std::string YesNo(bool value)
{
    return value ? "yes" : "no";
}

// Services that record the engine's state when they are reached, which shows where in the
// sequence they run.
void SnapshotAtRenderBufferManager()
{
    // Each answer probes one earlier start-up step by a known result: the tag MainCamera has index
    // 5, kApplicationQuit has number 3, and the TimeManager slot holds its class ID. The resulting
    // text is compared whole, so a change of wording here must be repeated in the expected trace.
    Trace().push_back("createRenderBufferManager(default tags: " + YesNo(TagNameToIndex("MainCamera") == 5) +
                      ", messages numbered: " + YesNo(kApplicationQuit.messageID == 3) +
                      ", slots bound: " + YesNo(GetGameManagerClassID(kTimeManagerSlot) == ClassID::TimeManager) +
                      ")");
}

void SnapshotAtShaderProperties()
{
    // At this point the message tables are still expected to be empty, while
    // SnapshotAtDefaultShader expects them filled. The two answers together place the building of
    // the tables between the two services.
    Trace().push_back("initializeShaderProperties(job scheduler: " + YesNo(GetJobScheduler() != nullptr) +
                      ", message tables: " + YesNo(GetMessageHandler().GetClassCount() > 0) + ")");
}

Object* SnapshotAtDefaultShader()
{
    Trace().push_back("getDefaultShader(message tables: " + YesNo(GetMessageHandler().GetClassCount() > 0) +
                      ", built-in resources: " + YesNo(GetBuiltinResourceTable().IsReady()) + ")");
    // A null shader is an accepted answer: InitializeEngineGraphics still returns true with this
    // service installed.
    return nullptr;
}

// Callers use the result without a null check, so they must first make sure that the
// PlayerSettings slot is filled.
PlayerSettings* GetPlayerSettingsOfSlot()
{
    return DynamicObjectCast<PlayerSettings>(GetGameManager(kPlayerSettingsSlot));
}
} // namespace

TEST_F(EngineLifecycleTest, InitializeEngineRegistersClassesNumbersMessagesBindsSlotsAndCreatesItsServices)
{
    // Replaced before StartEngine, because InitializeEngine calls this service while it runs; set
    // any later, the snapshot would never reach the trace.
    GetEngineServices().createRenderBufferManager = &SnapshotAtRenderBufferManager;
    StartEngine();

    EXPECT_EQ(std::vector<std::string>({"createRenderBufferManager(default tags: yes, messages numbered: yes, slots "
                                        "bound: yes)",
                                        "createGUIEventDispatcher"}),
              Trace());

    // Every class implemented above the core took its row: it can be created.
    for (int32_t classID : {ClassID::Transform, ClassID::TimeManager, ClassID::InputManager, ClassID::QualitySettings,
                            ClassID::TextAsset, ClassID::NotificationManager, ClassID::DelayedCallManager,
                            ClassID::PlayerSettings, ClassID::BuildSettings, ClassID::ResourceManager})
    {
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        // Stops the test here when a class has no record, since the next line reads through the
        // pointer. The streamed class ID tells which turn of the loop failed.
        ASSERT_NE(nullptr, rtti) << classID;
        EXPECT_NE(nullptr, rtti->factory) << rtti->name;
    }
    EXPECT_TRUE(IsDerivedFrom(ClassID::TimeManager, ClassID::GlobalGameManager));
    EXPECT_EQ(ClassID::Transform, ClassNameToID("Transform"));

    // Checks the exact number and not just that the name is known, so a shift in the numbering of
    // messages shows up here.
    EXPECT_EQ(38, GetMessageHandler().MessageNameToID("ShiftLightmapIndex"));
    EXPECT_EQ(ClassID::NotificationManager, GetGameManagerClassID(kNotificationManagerSlot));
    EXPECT_EQ(ClassNameToID("Scene"), GetGameManagerClassID(kSceneSlot));
    EXPECT_EQ(4, LayerNameToIndex("Water"));

    // The graphics half has not run.
    EXPECT_EQ(nullptr, GetJobScheduler());
    EXPECT_FALSE(GetBuiltinResourceTable().IsReady());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(EngineLifecycleTest, InitializeEngineGraphicsRunsItsStepsInOrderOnlyOnce)
{
    StartEngine();
    // Drops the entries made by InitializeEngine, so that the trace compared below holds the
    // graphics steps alone.
    Trace().clear();
    GetEngineServices().initializeShaderProperties = &SnapshotAtShaderProperties;
    GetEngineServices().getDefaultShader = &SnapshotAtDefaultShader;

    EXPECT_TRUE(InitializeEngineGraphics());
    // The order of the entries is the order of the calls. The job scheduler exists before the
    // first service runs, the message tables appear after it, and the built-in resources are ready
    // by the time the default shader is fetched.
    const std::vector<std::string> expected = {
        "initializeShaderProperties(job scheduler: yes, message tables: no)",
        "class initialisers",
        "createBuiltinTextures",
        "getDefaultShader(message tables: yes, built-in resources: yes)",
    };
    EXPECT_EQ(expected, Trace());
    // Kept for the comparison after the second call: the same pointer then shows that no new
    // scheduler replaced this one.
    JobScheduler* scheduler = GetJobScheduler();
    ASSERT_NE(nullptr, scheduler);
    EXPECT_EQ(4, scheduler->GetGroupCount());
    // The built-in resources are named through the persistent manager.
    ASSERT_FALSE(GetBuiltinResourceTable().GetEntries().empty());
    EXPECT_GT(GetBuiltinResourceTable().GetEntries().front().instanceID, 0);

    // The second call also reports success but does nothing: the trace keeps its four entries
    // instead of growing to eight.
    EXPECT_TRUE(InitializeEngineGraphics());
    EXPECT_EQ(expected, Trace());
    EXPECT_EQ(scheduler, GetJobScheduler());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(EngineLifecycleTest, AfterShutdownGraphicsInitialisationDoesItsWorkAgain)
{
    StartEngine();
    ASSERT_TRUE(InitializeEngineGraphics());
    StopEngine();
    // Shutdown has to undo the run-once state as well as the scheduler. If that state survived,
    // the later InitializeEngineGraphics would return true at once and leave the trace empty.
    ASSERT_EQ(nullptr, GetJobScheduler());

    // StartEngine registers the classes again, so the registry filled by the first start is
    // emptied before it.
    ResetClassRegistryForTests();
    StartEngine();
    Trace().clear();
    EXPECT_TRUE(InitializeEngineGraphics());
    EXPECT_NE(nullptr, GetJobScheduler());
    // Plain names appear here because this test installs no snapshot services; the fixture's own
    // services record just their names.
    EXPECT_EQ(std::vector<std::string>({"initializeShaderProperties", "class initialisers", "createBuiltinTextures",
                                          "getDefaultShader"}),
              Trace());
}

TEST_F(EngineLifecycleTest, PreloadReadsTheFiveEarlyManagersInTheirOrder)
{
    StartEngine();
    WriteMainData();

    // An empty string means success; a failure comes back as the text of the error.
    EXPECT_EQ("", PreloadGlobalManagers("mainData"));

    // File objects are numbered in the order they are first met: slots 0, 1, 11, 6, then 13.
    const int32_t expectedIDs[][2] = {{kPlayerSettingsSlot, 2},
                                      {kInputManagerSlot, 4},
                                      {kBuildSettingsSlot, 6},
                                      {kRenderManagerSlot, 8},
                                      {kQualitySettingsSlot, 10}};
    // The identities rise by two for each object met, so they reveal the reading order.
    // BuildSettings in slot 11 comes third and gets 6, while RenderManager in slot 6 comes fourth
    // and gets 8; reading by slot number would swap these two.
    for (const auto& expected : expectedIDs)
    {
        GameManager* manager = GetGameManager(expected[0]);
        ASSERT_NE(nullptr, manager) << "slot " << expected[0];
        EXPECT_EQ(expected[1], manager->GetInstanceID()) << "slot " << expected[0];
        EXPECT_TRUE(manager->IsPersistent());
    }
    EXPECT_EQ(nullptr, GetGameManager(kTimeManagerSlot)) << "read later, with the others";

    EXPECT_EQ(kStoredCompanyName, GetPlayerSettingsOfSlot()->GetCompanyName());
    InputManager* input = DynamicObjectCast<InputManager>(GetGameManager(kInputManagerSlot));
    ASSERT_NE(nullptr, input);
    // An assertion rather than an expectation, because the next line indexes the first axis and
    // must not run on an empty list.
    ASSERT_EQ(1u, input->GetAxes().size());
    EXPECT_EQ(kStoredAxisName, input->GetAxes()[0].m_Name);
    BuildSettings* build = DynamicObjectCast<BuildSettings>(GetGameManager(kBuildSettingsSlot));
    ASSERT_NE(nullptr, build);
    // The level count and the debug flag must agree with what WriteMainData stores in its
    // BuildSettings.
    EXPECT_EQ(2, build->GetLevelCount());
    EXPECT_TRUE(build->GetIsDebugBuild());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

struct PreloadFailure
{
    // Also becomes the last part of the generated test name, so it must be unique among the cases
    // and made of characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    // Local ID to stored class (-1: left out); no entry at all: no "mainData".
    std::map<int32_t, int32_t> replaced;
    // When false, WriteMainData is not called at all and the replaced map goes unused.
    bool writeMainData;
    // The complete error text, compared exactly. The number in it is the slot number, not the
    // position in the reading order.
    const char* expected;
    // Slots filled before the failing one stay filled; the failing one and the later ones are empty.
    std::vector<int> filled;
    // A slot named in neither list is not checked; the cases below leave out RenderManager, for
    // one.
    std::vector<int> empty;
};

// GoogleTest finds this function through the type of its argument, so it must stay in the same
// namespace as PreloadFailure. Without it, a failing case would be printed as raw bytes.
void PrintTo(const PreloadFailure& failure, std::ostream* stream)
{
    *stream << failure.name;
}

// Adds the parameter to the plain fixture, which the TEST_F tests go on using without one.
class PreloadFailureTest : public EngineLifecycleTest, public ::testing::WithParamInterface<PreloadFailure>
{
};

TEST_P(PreloadFailureTest, NamesTheFirstSlotThatCannotBePreloaded)
{
    const PreloadFailure& failure = GetParam();
    // The engine is started in every case, so the one without a file fails for want of mainData
    // and not for want of registered classes.
    StartEngine();
    if (failure.writeMainData)
        WriteMainData(failure.replaced);

    EXPECT_EQ(failure.expected, PreloadGlobalManagers("mainData"));
    for (int slot : failure.filled)
        EXPECT_NE(nullptr, GetGameManager(slot)) << "slot " << slot;
    for (int slot : failure.empty)
        EXPECT_EQ(nullptr, GetGameManager(slot)) << "slot " << slot;
}

// The cases move the failure along the reading order 0, 1, 11, 6, 13. A replaced BuildSettings,
// third in line, is reported as #11; PlayerSettings and InputManager are already in their slots by
// then, and QualitySettings is never reached. A manager of the wrong class and an object that is
// no manager give the same kind of message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreloadFailureTest,
    ::testing::Values(
        PreloadFailure{"NoMainData", {}, false, "Could not preload global game manager #0", {}, {0, 1, 11, 13}},
        PreloadFailure{"InputManagerMissing",
                       {{LocalIDOfSlot(kInputManagerSlot), -1}},
                       true,
                       "Could not preload global game manager #1",
                       {kPlayerSettingsSlot},
                       {kInputManagerSlot, kBuildSettingsSlot, kQualitySettingsSlot}},
        // A manager of another class is read but never stored in the slot.
        PreloadFailure{"BuildSettingsSlotHoldsQualitySettings",
                       {{LocalIDOfSlot(kBuildSettingsSlot), ClassID::QualitySettings}},
                       true,
                       "Could not preload global game manager #11",
                       {kPlayerSettingsSlot, kInputManagerSlot},
                       {kBuildSettingsSlot, kQualitySettingsSlot}},
        PreloadFailure{"QualitySettingsSlotHoldsAGameObject",
                       {{LocalIDOfSlot(kQualitySettingsSlot), ClassID::GameObject}},
                       true,
                       "Could not preload global game manager #13",
                       {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot},
                       {kQualitySettingsSlot}}),
    [](const ::testing::TestParamInfo<PreloadFailure>& info) { return std::string(info.param.name); });

TEST_F(EngineLifecycleTest, LoadReadsTheGlobalManagersAndCreatesDefaultsForTheMissingOnes)
{
    StartEngine();
    WriteMainData();
    ASSERT_EQ("", PreloadGlobalManagers("mainData"));
    // Remembered so that the load can be shown to keep this very object, rather than read a second
    // PlayerSettings and put it in the slot.
    GameManager* preloadedPlayerSettings = GetGameManager(kPlayerSettingsSlot);
    ASSERT_TRUE(InitializeEngineGraphics());

    EXPECT_EQ("", PlayerLoadGlobalManagers("mainData"));

    EXPECT_EQ(preloadedPlayerSettings, GetGameManager(kPlayerSettingsSlot)) << "a preloaded manager is kept";
    for (int slot : kImplementedGlobalSlots)
    {
        GameManager* manager = GetGameManager(slot);
        ASSERT_NE(nullptr, manager) << GetGameManagerSlotClassName(slot);
        EXPECT_EQ(GetGameManagerClassID(slot), manager->GetClassIDOfInstance());
        // WriteMainData stores neither of these two managers, so the load has to create them. The
        // flag drives both checks below: a stored manager is persistent with a positive identity,
        // a default one is not persistent and has a negative identity.
        const bool missingFromFile = slot == kNotificationManagerSlot || slot == kResourceManagerSlot;
        // Stored managers are file objects; defaults are run-time objects named after their class.
        EXPECT_EQ(!missingFromFile, manager->IsPersistent()) << manager->GetClassName();
        EXPECT_EQ(!missingFromFile, manager->GetInstanceID() > 0) << manager->GetClassName();
        EXPECT_STREQ(GetGameManagerSlotClassName(slot), manager->GetName());
    }
    for (int slot : kRecordOnlyGlobalSlots)
        EXPECT_EQ(nullptr, GetGameManager(slot)) << GetGameManagerSlotClassName(slot);
    // Slots from kSceneSlot upward are outside the global managers, and loading those must leave
    // them empty.
    for (int slot = kSceneSlot; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(nullptr, GetGameManager(slot)) << GetGameManagerSlotClassName(slot);

    // The stored values were read.
    EXPECT_FLOAT_EQ(kStoredFixedDeltaTime, GetTimeManager()->GetFixedDeltaTime());
    EXPECT_EQ(static_cast<int>(kStoredTagNumber), TagNameToIndex(kStoredTag));
    EXPECT_EQ(5, TagNameToIndex("MainCamera")) << "the built-in tags stay";

    // Identities handed out from here on leave room below them.
    EXPECT_EQ(10002, GetPersistentManager()->GetInstanceIDForLocalID("mainData", 40));
    // Created after the load to check the run-time side of the gap: identities run downward there,
    // so leaving room means -10002 or lower, just as the file side above continues at 10002.
    Object* runTimeObject = CreateObjectOfClass(ClassID::GameObject);
    ASSERT_NE(nullptr, runTimeObject);
    EXPECT_LE(runTimeObject->GetInstanceID(), -10002);
    DeleteObject(runTimeObject);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(EngineLifecycleTest, ALocalIDHoldingNoGlobalManagerGetsADefaultManager)
{
    StartEngine();
    WriteMainData({{LocalIDOfSlot(kTimeManagerSlot), ClassID::GameObject},
                   {LocalIDOfSlot(kDelayedCallManagerSlot), -1}});
    // No preload comes first here: PlayerLoadGlobalManagers reads the managers by itself and still
    // returns an empty string.
    ASSERT_TRUE(InitializeEngineGraphics());

    EXPECT_EQ("", PlayerLoadGlobalManagers("mainData"));
    TimeManager* time = GetTimeManager();
    ASSERT_NE(nullptr, time);
    // A negative identity marks a run-time object, so this is a default manager and not something
    // read from the file.
    EXPECT_LT(time->GetInstanceID(), 0);
    EXPECT_FLOAT_EQ(0.02f, time->GetFixedDeltaTime()) << "the default step, not the stored one";
    ASSERT_NE(nullptr, GetGameManager(kDelayedCallManagerSlot));
    EXPECT_LT(GetGameManager(kDelayedCallManagerSlot)->GetInstanceID(), 0);
}

// Differs from the test above in what the file holds: a GameObject in the TimeManager's place is
// passed over and a default is made, but a global manager of the wrong class is an error.
TEST_F(EngineLifecycleTest, AGlobalManagerOfAnotherClassFailsTheLoad)
{
    StartEngine();
    // Local ID 8 is the TimeManager's (slot 7).
    WriteMainData({{LocalIDOfSlot(kTimeManagerSlot), ClassID::BuildSettings}});
    ASSERT_TRUE(InitializeEngineGraphics());

    // Messages of the load end with a newline, unlike those of PreloadGlobalManagers.
    EXPECT_EQ("Could not load global game manager #7\n", PlayerLoadGlobalManagers("mainData"));
    EXPECT_EQ(nullptr, GetGameManager(kTimeManagerSlot));
}

TEST_F(EngineLifecycleTest, ASecondManagerOfASlotsClassFailsTheLoadAndLeavesTheSlotEmpty)
{
    StartEngine();
    WriteMainData();
    ASSERT_TRUE(InitializeEngineGraphics());
    // This extra TimeManager exists before the load reads the stored one, so two instances of the
    // class are alive when the slots are bound.
    ASSERT_NE(nullptr, CreateDefaultManager(ClassID::TimeManager));

    EXPECT_EQ("PlayerLoadGlobalManagers:  Too many instances of TimeManager\n", PlayerLoadGlobalManagers("mainData"));
    // Neither of the two is chosen: with more than one candidate the slot stays null.
    EXPECT_EQ(nullptr, GetGameManager(kTimeManagerSlot));
    EXPECT_NE(nullptr, GetGameManager(kInputManagerSlot)) << "the other slots are bound";
}

TEST_F(EngineLifecycleTest, FindAllManagersNamesEachMissingGlobalManagerAndNoLevelManager)
{
    StartEngine();
    // The LightmapSettings slot, bound to a level manager this build can create.
    GetGameManagerTable().classIDs[kLightmapSettingsSlot] = TestLevelManager::kClassID;

    // The text is built in the order of kImplementedGlobalSlots, so that array must list the slots
    // in the order FindAllManagers reports them. Every name carries the prefix, which makes the
    // text start with a space. The empty LightmapSettings slot adds nothing to it, although its
    // class can be created.
    std::string expected;
    for (int slot : kImplementedGlobalSlots)
        expected += std::string(" Missing ") + GetGameManagerSlotClassName(slot);
    EXPECT_EQ(expected, FindAllManagers());

    // A slot whose class is not in the build (-1) is skipped without a message; a present level
    // manager fills its slot.
    GetGameManagerTable().classIDs[kNotificationManagerSlot] = -1;
    GameManager* levelManager = CreateDefaultManager(TestLevelManager::kClassID);
    ASSERT_NE(nullptr, levelManager);
    // Called for its effect as well as its text: this second pass finds the new level manager and
    // puts it in its slot, which is checked last.
    const std::string text = FindAllManagers();
    EXPECT_EQ(std::string::npos, text.find("NotificationManager")) << text;
    EXPECT_EQ(levelManager, GetGameManager(kLightmapSettingsSlot));
}

TEST_F(EngineLifecycleTest, CreateDefaultManagerResetsWakesAndNamesANewRunTimeManager)
{
    StartEngine();

    // The cast comes before the null check without harm, since casting a null pointer gives a null
    // pointer.
    TestLevelManager* manager = static_cast<TestLevelManager*>(CreateDefaultManager(TestLevelManager::kClassID));
    ASSERT_NE(nullptr, manager);
    EXPECT_LT(manager->GetInstanceID(), 0);
    EXPECT_FALSE(manager->IsPersistent());
    EXPECT_EQ(1, manager->resetCount);
    // One entry means the manager was woken exactly once, and its value is the mode passed, 0.
    EXPECT_EQ(std::vector<int>({0}), manager->awakeModes);
    EXPECT_EQ("TestLevelManager", manager->name);
    // Checked before the refusals below, because the last of them writes to the log.
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // No manager for a class this build cannot create, or for a class that is no manager.
    EXPECT_EQ(nullptr, CreateDefaultManager(ClassID::ScriptMapper));
    // Counted after the ScriptMapper call, so the comparison covers the TextAsset call alone.
    // TextAsset can be created, so an object is really made before it turns out to be no manager;
    // an unchanged count shows it does not stay alive.
    const int32_t liveBefore = static_cast<int32_t>(GetInstanceIDMap().GetLiveCount());
    EXPECT_EQ(nullptr, CreateDefaultManager(ClassID::TextAsset));
    EXPECT_EQ(liveBefore, static_cast<int32_t>(GetInstanceIDMap().GetLiveCount())) << "the object made is deleted";
    EXPECT_TRUE(m_Log.Contains("Can't create a default manager of class TextAsset: it is not a game manager"))
        << m_Log.Dump();
}
