#include "Runtime/Misc/PlayerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Tests/Input/TestInputBackend.h"
#include "Tests/Misc/PlayerTestSupport.h"
#include "Tests/Misc/SettingsTestSupport.h"

namespace playertest
{
namespace
{
typedef std::vector<std::string> Names;

// Shorter than the 0.02 s fixed step, so once time follows the clock a frame runs one fixed step
// or none.
const double kFrameSeconds = 1.0 / 60.0;

// ---- Services that record their calls ----

bool s_DeviceValid = true;

// Defines a service whose function name is also the text it records. Renaming one of these
// functions changes the trace, so the expected lists and the skipped and kept lists below must
// change with it.
#define RECORDING_SERVICE(name) \
    void name() { Trace().push_back(#name); }
RECORDING_SERVICE(beginFrame)
RECORDING_SERVICE(endFrame)
RECORDING_SERVICE(presentFrame)
RECORDING_SERVICE(applyPendingScreenChanges)
RECORDING_SERVICE(updateWebStreams)
RECORDING_SERVICE(updatePreloadManager)
RECORDING_SERVICE(processPendingRendererUpdates)
RECORDING_SERVICE(renderOffscreenCameras)
RECORDING_SERVICE(renderCameras)
RECORDING_SERVICE(clearIntermediateRenderers)
RECORDING_SERVICE(garbageCollectRenderBuffers)
RECORDING_SERVICE(updateAllVideoTextures)
RECORDING_SERVICE(updateAllSkinnedMeshes)
RECORDING_SERVICE(garbageCollectTextMeshes)
RECORDING_SERVICE(dispatchQueuedGUIEvents)
RECORDING_SERVICE(repaintGUI)
RECORDING_SERVICE(incrementFontFrameCounter)
RECORDING_SERVICE(runQueuedFinalizerReleases)
RECORDING_SERVICE(audioFixedUpdate)
RECORDING_SERVICE(audioUpdate)
RECORDING_SERVICE(updateAllParticleEmitters)
RECORDING_SERVICE(captureScreenshotIfPending)
#undef RECORDING_SERVICE

bool isDeviceValid()
{
    // Reads a flag that the tests flip between frames, so a device can be lost and restored
    // without installing the services again. It records nothing, so the loop may ask as often as
    // it likes without changing a trace.
    return s_DeviceValid;
}

void setAllowCursorHide(bool allow)
{
    // The argument becomes part of the recorded text, so a trace shows the decision and not merely
    // that the call was made.
    Trace().push_back(allow ? "setAllowCursorHide(true)" : "setAllowCursorHide(false)");
}

void updateSceneVisibility(int frameNumber)
{
    Trace().push_back("updateSceneVisibility(" + std::to_string(frameNumber) + ")");
}

// Tells the animations of a fixed step from the ordinary ones.
void updateAnimations()
{
    // The manager may have been deleted by a test, in which case the ordinary name is recorded.
    const TimeManager* time = GetTimeManager();
    Trace().push_back(time != nullptr && time->IsInFixedStep() ? "updateAnimations(fixed)" : "updateAnimations");
}

void sendMouseEvents()
{
    Trace().push_back("call SendMouseEvents.DoSendMouseEvents");
}

// Points the loop's service table at the recorders above. It overwrites single entries and does
// not clear the table first. The texture size, window width and texture drawing services are not
// set here; DevelopmentMarkFrameTest sets those.
void InstallRecordingServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.beginFrame = &beginFrame;
    services.endFrame = &endFrame;
    services.presentFrame = &presentFrame;
    services.isDeviceValid = &isDeviceValid;
    services.setAllowCursorHide = &setAllowCursorHide;
    services.applyPendingScreenChanges = &applyPendingScreenChanges;
    services.updateWebStreams = &updateWebStreams;
    services.updatePreloadManager = &updatePreloadManager;
    services.updateSceneVisibility = &updateSceneVisibility;
    services.processPendingRendererUpdates = &processPendingRendererUpdates;
    services.renderOffscreenCameras = &renderOffscreenCameras;
    services.renderCameras = &renderCameras;
    services.clearIntermediateRenderers = &clearIntermediateRenderers;
    services.garbageCollectRenderBuffers = &garbageCollectRenderBuffers;
    services.updateAllVideoTextures = &updateAllVideoTextures;
    services.updateAllSkinnedMeshes = &updateAllSkinnedMeshes;
    services.garbageCollectTextMeshes = &garbageCollectTextMeshes;
    services.dispatchQueuedGUIEvents = &dispatchQueuedGUIEvents;
    services.repaintGUI = &repaintGUI;
    services.incrementFontFrameCounter = &incrementFontFrameCounter;
    services.runQueuedFinalizerReleases = &runQueuedFinalizerReleases;
    services.audioFixedUpdate = &audioFixedUpdate;
    services.audioUpdate = &audioUpdate;
    services.updateAnimations = &updateAnimations;
    services.updateAllParticleEmitters = &updateAllParticleEmitters;
    services.sendMouseEvents = &sendMouseEvents;
    services.captureScreenshotIfPending = &captureScreenshotIfPending;
}

// A delayed call that records its phase's name and repeats with rate -1, as a download poll
// does: it stays due and runs in every pass of its phase.
void RecordPhase(Object*, void* userData)
{
    Trace().push_back(static_cast<const char*>(userData));
}

// A 640 x 480 window on a larger desktop, whose mode is the current resolution of a window.
class FixedScreen : public ScreenManager
{
public:
    // Deliberately different from the window size below. The cursor test depends on it: x = 640.25
    // is outside the 640 wide window but inside 1920, so a check against the desktop resolution
    // would fail there.
    ScreenResolution GetCurrentResolution() const override { return {1920, 1080, 60, 0}; }
    int GetWidth() const override { return 640; }
    int GetHeight() const override { return 480; }
    bool IsFullScreen() const override { return false; }
};

// The managers of a headless player in their slots, recording hooks in the physics, network and
// master-server slots, a test input back-end and a fixed-size screen.
class PlayerLoopTest : public playertest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The flag is a global that a test may have left false, so each test starts by restoring
        // it.
        s_DeviceValid = true;
        m_Time = &CreateManager<TimeManager>(kTimeManagerSlot);
        m_Input = &CreateManager<InputManager>(kInputManagerSlot);
        m_Calls = &CreateManager<DelayedCallManager>(kDelayedCallManagerSlot);
        // The label is the prefix of what each recorder writes to the trace, as in
        // "physics.FixedStep". The expected lists rely on these three spellings.
        CreateManager<RecordingManager>(kPhysicsManagerSlot).label = "physics";
        CreateManager<RecordingManager>(kNetworkManagerSlot).label = "network";
        CreateManager<RecordingManager>(kMasterServerInterfaceSlot).label = "masterServer";
        // The unique_ptr handed to SetInputBackend takes ownership. m_Backend is a borrowed
        // pointer kept for feeding in keys and axes, and must not be deleted here.
        m_Backend = new inputtest::TestInputBackend();
        SetInputBackend(std::unique_ptr<InputBackend>(m_Backend));
        SetScreenManager(&m_Screen);
        InstallRecordingServices();
    }

    // The platform layer's frame step: real time passes, the back-end is polled, one frame runs.
    void RunFrame(bool batchMode = false, bool performRendering = true)
    {
        // The order matters: the clock moves first so that the frame sees 1/60 s of new time, and
        // the poll comes before the loop so that events a test queued on the back-end beforehand
        // are seen in this very frame.
        ManualClock::Now() += kFrameSeconds;
        UpdateInput(false);
        EXPECT_TRUE(PlayerLoop(batchMode, performRendering));
    }
    // The trace of one frame alone.
    Names RunFrameAndTrace(bool batchMode = false, bool performRendering = true)
    {
        // Clearing first drops what earlier frames recorded. The result is returned by value, so
        // it stays intact when the next call clears the shared trace.
        Trace().clear();
        RunFrame(batchMode, performRendering);
        return Trace();
    }

    void ScheduleRecordedPhase(Object& owner, int phase, const char* name)
    {
        // The label travels as the untyped user data and RecordPhase casts it back to const char*,
        // which is why the const is cast away; nothing writes through it. Just the pointer is
        // passed on, so the label must outlive the scheduled call. The tests pass string literals,
        // which do.
        m_Calls->ScheduleCall(&RecordPhase, owner.GetInstanceID(), 0.0f, const_cast<char*>(name), -1.0f, nullptr,
                              phase);
    }

    static int CountOf(const Names& names, const std::string& name)
    {
        // Matches whole entries, so "updateAnimations" does not count "updateAnimations(fixed)",
        // and an entry with an argument must be given with that argument.
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    static bool Has(const Names& names, const std::string& name) { return CountOf(names, name) > 0; }

    // Borrowed pointers to the managers created in SetUp. They dangle once a test deletes the
    // managers, as MissingManagersAndServicesAreSkipped does.
    TimeManager* m_Time = nullptr;
    InputManager* m_Input = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    inputtest::TestInputBackend* m_Backend = nullptr;
    FixedScreen m_Screen;
};

// One frame with one fixed step, everything installed, rendering on.
const Names kFrameWithOneFixedStep = {
    "setAllowCursorHide(true)",
    "beginFrame",
    "updateWebStreams",
    "updatePreloadManager",
    "updateSceneVisibility(1)",
    "garbageCollectRenderBuffers",
    "garbageCollectTextMeshes",
    "phase 4",
    "physics.ResetInterpolation",
    "audioFixedUpdate",
    "behaviour.FixedUpdate",
    "updateAnimations(fixed)",
    "physics.FixedStep",
    "phase 1",
    "physics.Interpolate",
    "dispatchQueuedGUIEvents",
    "call SendMouseEvents.DoSendMouseEvents",
    "behaviour.Update",
    "phase 2",
    "updateAnimations",
    "physics.UpdateAfterBehaviours",
    "network.NetworkUpdate",
    "masterServer.NetworkUpdate",
    "behaviour.LateUpdate",
    "phase 2",
    "audioUpdate",
    "updateAllParticleEmitters",
    "physics.UpdateBeforeRender",
    "processPendingRendererUpdates",
    "updateAllSkinnedMeshes",
    "updateAllVideoTextures",
    "renderOffscreenCameras",
    "renderCameras",
    "repaintGUI",
    "phase 32",
    "clearIntermediateRenderers",
    "captureScreenshotIfPending",
    "endFrame",
    "presentFrame",
    "applyPendingScreenChanges",
    "incrementFontFrameCounter",
    "runQueuedFinalizerReleases",
};

TEST_F(PlayerLoopTest, HundredTwentyFramesRunTheStepsInOrderWithTheFixedStepsTheClockAllows)
{
    // One delayed call per phase puts the phases into the trace next to the services. The trace
    // then shows where in the frame each phase runs, and that phase 2 runs twice, once after
    // Update and once after LateUpdate.
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    ScheduleRecordedPhase(behaviour, kRunStartupFrame, "phase 4");
    ScheduleRecordedPhase(behaviour, kRunFixedFrameRate, "phase 1");
    ScheduleRecordedPhase(behaviour, kRunDynamicFrameRate, "phase 2");
    ScheduleRecordedPhase(behaviour, kEndOfFrame, "phase 32");

    std::vector<Names> frames;
    for (int frame = 1; frame <= 120; ++frame)
        frames.push_back(RunFrameAndTrace());

    // The first frame keeps time at 0 and runs the fixed step at 0; the second takes a nominal
    // 0.02 s and runs the step at 0.02; from then on time follows the clock, 1/60 s a frame, so
    // frame 120 is at 0.02 + 118/60 = 1.9867 s: the steps at 0, 0.02, ..., 1.98 have run.
    EXPECT_EQ(1, CountOf(frames[0], "behaviour.FixedUpdate"));
    // The full-list comparison below uses this frame, because it has exactly one fixed step and is
    // the second frame, which matches the scene frame number 1 in the list.
    EXPECT_EQ(1, CountOf(frames[1], "behaviour.FixedUpdate"));
    EXPECT_EQ(0, CountOf(frames[2], "behaviour.FixedUpdate")) << "0.04 is later than 0.02 + 1/60";
    int fixedUpdates = 0;
    for (const Names& frame : frames)
        fixedUpdates += CountOf(frame, "behaviour.FixedUpdate");
    // Steps at 0, 0.02, ..., 1.98 are 1.98 / 0.02 + 1 = 100, fewer than the 120 frames, so some
    // frames run no step.
    EXPECT_EQ(100, fixedUpdates);
    EXPECT_NEAR(0.02 + 118.0 / 60.0, m_Time->GetCurTime(), 1e-9);
    EXPECT_EQ(120, m_Time->GetFrameCount());
    EXPECT_EQ(120, m_Time->GetSceneFrameCount());

    EXPECT_EQ(kFrameWithOneFixedStep, frames[1]);
    // Checks that hold for any number of steps in a frame: the phase 1 calls and the physics step
    // follow each FixedUpdate, while the interpolation is reset once per frame with steps, however
    // many there are.
    for (size_t frame = 0; frame < frames.size(); ++frame)
    {
        const Names& names = frames[frame];
        const int steps = CountOf(names, "behaviour.FixedUpdate");
        EXPECT_EQ(steps, CountOf(names, "phase 1")) << "frame " << frame + 1;
        EXPECT_EQ(steps, CountOf(names, "physics.FixedStep")) << "frame " << frame + 1;
        EXPECT_EQ(steps > 0 ? 1 : 0, CountOf(names, "physics.ResetInterpolation")) << "frame " << frame + 1;
        EXPECT_EQ(1, CountOf(names, "phase 4"));
        EXPECT_EQ(2, CountOf(names, "phase 2"));
        EXPECT_EQ(1, CountOf(names, "phase 32"));
        // Index 4 works for all frames because the entries before it do not depend on fixed steps.
        // The number passed is the count of frames finished before this one, so the first frame
        // passes 0 and the loop index can be used as it is.
        EXPECT_EQ("updateSceneVisibility(" + std::to_string(frame) + ")", names[4]);
    }
    // Derives the list for a frame without a fixed step. Entries 8 to 13, from
    // physics.ResetInterpolation to phase 1, are the six that belong to the step; the end of the
    // erased range is exclusive, so physics.Interpolate at 14 stays. Adding or removing an entry
    // before index 14 in the list means adjusting these numbers and the index 4 below.
    Names withoutFixedStep = kFrameWithOneFixedStep;
    withoutFixedStep.erase(withoutFixedStep.begin() + 8, withoutFixedStep.begin() + 14);
    withoutFixedStep[4] = "updateSceneVisibility(2)";
    EXPECT_EQ(withoutFixedStep, frames[2]);
    EXPECT_FALSE(IsInPlayerLoop());
}

TEST_F(PlayerLoopTest, AHeldKeyDrivesHorizontalUpAtItsSensitivityUntilItReachesOne)
{
    // Gets past the first two frames, whose time steps are not 1/60 s, so that each frame after
    // the key press adds 3 / 60 = 0.05.
    for (int frame = 0; frame < 10; ++frame)
        RunFrame();
    m_Backend->Key(KeyCodeFromName("right"), true);
    RunFrame();
    EXPECT_NEAR(0.05f, m_Input->GetAxis("Horizontal"), 1e-5f) << "3 per second over 1/60 s";
    // Runs 18 frames, which with the one above makes 19 with the key held: 19 x 0.05 = 0.95, still
    // below 1. The next frame reaches 20 x 0.05 = 1.
    for (int frame = 2; frame < 20; ++frame)
        RunFrame();
    EXPECT_LT(m_Input->GetAxis("Horizontal"), 1.0f) << "after 19 frames";
    RunFrame();
    EXPECT_EQ(1.0f, m_Input->GetAxis("Horizontal")) << "after 20 frames";
    RunFrame();
    EXPECT_EQ(1.0f, m_Input->GetAxis("Horizontal")) << "and it stays there";
    EXPECT_TRUE(m_Input->GetKey(KeyCodeFromName("right")));
    EXPECT_FALSE(m_Input->GetKeyDown(KeyCodeFromName("right"))) << "the frame's key edges end with the frame";
}

TEST_F(PlayerLoopTest, AFrameStartedWhileOneRunsIsRefusedAndTheRunningFrameCarriesOn)
{
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    bool nestedResult = false;
    bool insideDuringUpdate = false;
    // Starts a second frame from inside Update. Both frames write to the same trace, so a nested
    // frame that ran would show up as a second beginFrame in the counts below.
    behaviour.onUpdate = [&] {
        insideDuringUpdate = IsInPlayerLoop();
        nestedResult = PlayerLoop(false, true);
    };
    const Names frame = RunFrameAndTrace();
    EXPECT_TRUE(insideDuringUpdate);
    // A refused call still returns true. The refusal shows in the logged error and in the missing
    // second set of steps, not in the result.
    EXPECT_TRUE(nestedResult);
    EXPECT_EQ(1, CountOf(frame, "beginFrame")) << "the refused frame ran nothing";
    EXPECT_EQ(1, CountOf(frame, "behaviour.Update"));
    EXPECT_EQ(1, CountOf(frame, "presentFrame")) << "the running frame went on to its end";
    EXPECT_EQ(1, m_Time->GetFrameCount());

    const std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("PlayerLoop called recursively!", entries[0].message);
    EXPECT_EQ(static_cast<uint32_t>(kLogModeError), entries[0].mode);
    EXPECT_EQ("Runtime/Misc/PlayerLoop.cpp", entries[0].file);

    EXPECT_FALSE(IsInPlayerLoop());
    // The callback must go before the next frame, or it would start a nested frame again and log
    // another error. It also refers to locals of this test.
    behaviour.onUpdate = nullptr;
    EXPECT_EQ(1, CountOf(RunFrameAndTrace(), "beginFrame")) << "the next frame runs";
}

TEST_F(PlayerLoopTest, BatchModeSkipsCursorMouseMessagesRenderingEndOfFrameCallsAndPresentButUpdatesTheRest)
{
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    // The end-of-frame call is due from the start, so its absence from the batch frame comes from
    // the mode and not from the delay. It stays queued, and the ordinary frame at the end of the
    // test runs it.
    ScheduleRecordedPhase(behaviour, kEndOfFrame, "phase 32");
    CreateManager<BuildSettings>(kBuildSettingsSlot).SetIsDebugBuild(true);

    const Names frame = RunFrameAndTrace(true, true);
    for (const char* skipped : {"setAllowCursorHide(true)", "call SendMouseEvents.DoSendMouseEvents",
                                "renderOffscreenCameras", "renderCameras", "repaintGUI", "phase 32",
                                "clearIntermediateRenderers", "presentFrame"})
        EXPECT_FALSE(Has(frame, skipped)) << skipped;
    for (const char* kept : {"beginFrame", "updateAllParticleEmitters", "physics.UpdateBeforeRender",
                             "processPendingRendererUpdates", "updateAllSkinnedMeshes", "updateAllVideoTextures",
                             "captureScreenshotIfPending", "endFrame", "applyPendingScreenChanges", "behaviour.Update",
                             "runQueuedFinalizerReleases"})
        EXPECT_TRUE(Has(frame, kept)) << kept;
    EXPECT_TRUE(m_Log.GetEntries().empty()) << "a valid device in batch mode is no lost device";

    EXPECT_TRUE(Has(RunFrameAndTrace(false, true), "phase 32")) << "the end-of-frame call waited";
}

TEST_F(PlayerLoopTest, ALostDeviceSkipsTheDeviceStepsAndSaysSoEveryFrameUntilRestored)
{
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    ScheduleRecordedPhase(behaviour, kEndOfFrame, "phase 32");
    // Set before the first frame, so all three frames see an invalid device and each logs the
    // message once, which makes the count of 3 below. Presenting and endFrame still happen in
    // these frames.
    s_DeviceValid = false;
    for (int frame = 0; frame < 3; ++frame)
    {
        const Names names = RunFrameAndTrace();
        for (const char* skipped : {"physics.UpdateBeforeRender", "updateAllSkinnedMeshes", "updateAllVideoTextures",
                                    "renderOffscreenCameras", "renderCameras", "repaintGUI", "phase 32",
                                    "clearIntermediateRenderers"})
            EXPECT_FALSE(Has(names, skipped)) << skipped;
        for (const char* kept : {"behaviour.Update", "audioUpdate", "updateAllParticleEmitters",
                                 "processPendingRendererUpdates", "endFrame", "presentFrame"})
            EXPECT_TRUE(Has(names, kept)) << kept;
    }
    const std::string message = "Skipped rendering frame because GfxDevice is in invalid state (device lost)";
    EXPECT_EQ(3, m_Log.CountOf(message));
    EXPECT_EQ(static_cast<uint32_t>(kLogModeLog), m_Log.GetEntries()[0].mode);

    s_DeviceValid = true;
    const Names restored = RunFrameAndTrace();
    EXPECT_TRUE(Has(restored, "renderCameras"));
    EXPECT_TRUE(Has(restored, "phase 32")) << "the end-of-frame call waited for a rendered frame";
    EXPECT_EQ(3, m_Log.CountOf(message)) << "no message once the device is back";
}

TEST_F(PlayerLoopTest, NotRenderingOnAValidDeviceSkipsTheDeviceStepsSilently)
{
    // Differs from the lost device in the reason alone: the caller asked for no rendering, so
    // nothing is logged, and the frame is still presented.
    const Names frame = RunFrameAndTrace(false, false);
    EXPECT_FALSE(Has(frame, "renderCameras"));
    EXPECT_FALSE(Has(frame, "updateAllSkinnedMeshes"));
    EXPECT_TRUE(Has(frame, "presentFrame"));
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(PlayerLoopTest, WithTimeScaleZeroThePhysicsGetsAZeroTimeStepEveryFrameAndNoFixedStepAfterTheFirst)
{
    // Set before the first frame. That frame still runs the fixed step at time 0 and also gets a
    // zero time step; after it time stands still, so no further step falls due.
    m_Time->SetTimeScale(0.0f);
    int zeroSteps = 0;
    int fixedSteps = 0;
    for (int frame = 0; frame < 10; ++frame)
    {
        const Names names = RunFrameAndTrace();
        zeroSteps += CountOf(names, "physics.ZeroTimeStep");
        fixedSteps += CountOf(names, "physics.FixedStep");
        // Also fails when the zero step is missing, since find then returns end(), which is not
        // less than any position in the trace.
        EXPECT_LT(std::find(names.begin(), names.end(), "physics.ZeroTimeStep"),
                  std::find(names.begin(), names.end(), "physics.Interpolate"));
    }
    EXPECT_EQ(10, zeroSteps);
    EXPECT_EQ(1, fixedSteps) << "only the step at time 0 of the first frame after the reset";

    m_Time->SetTimeScale(1.0f);
    EXPECT_FALSE(Has(RunFrameAndTrace(), "physics.ZeroTimeStep"));
}

TEST_F(PlayerLoopTest, ATextFieldTakingTheKeyboardResetsInputOnceAtTheEndOfThatFrame)
{
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    bool textFieldFocus = false;
    // Captures the flag by reference, so each round of the loop below sets the focus the behaviour
    // reports during that frame's Update.
    behaviour.onUpdate = [&] { m_Input->SetTextFieldInput(textFieldFocus); };
    const int right = KeyCodeFromName("right");

    // The stick values are never 0, so a reading of 0 after a frame can only come from the reset.
    // Row 4 gives the keyboard back, which is what makes row 5 a new taking of it and so a second
    // reset.
    const struct
    {
        bool focus;
        float stick;
        bool reset;
    } frames[] = {
        {false, 0.25f, false},
        {true, 0.5f, true},   // takes the keyboard
        {true, 0.75f, false}, // keeps it: no second reset
        {false, 0.5f, false},
        {true, 0.25f, true}, // takes it again
    };
    for (const auto& frame : frames)
    {
        textFieldFocus = frame.focus;
        m_Backend->JoystickAxis(1, 0, frame.stick);
        m_Backend->Key(right, true);
        RunFrame();
        EXPECT_EQ(frame.reset ? 0.0f : frame.stick, m_Input->GetJoystickAxis(1, 0)) << "focus " << frame.focus;
        EXPECT_EQ(!frame.reset, m_Input->GetKey(right)) << "focus " << frame.focus;
        // Releases the key and polls without running a frame, so the next round starts with the
        // key up and its press is a fresh one. Without this, a key cleared by a reset would carry
        // over into the next row's check.
        m_Backend->Key(right, false);
        UpdateInput(false);
    }
}

TEST_F(PlayerLoopTest, TheCursorMayHideOnlyWhileTheMouseIsInsideTheGameView)
{
    // The borders count as inside: (0, 0) and (640, 480) both allow hiding, while a quarter of a
    // pixel beyond the right edge or a hundredth below zero does not.
    const struct
    {
        float x;
        float y;
        bool inside;
    } cases[] = {
        {0.0f, 0.0f, true},     {640.0f, 480.0f, true},  {320.5f, 240.5f, true}, {-0.5f, 10.0f, false},
        {10.0f, -0.01f, false}, {640.25f, 10.0f, false}, {10.0f, 481.0f, false},
    };
    for (const auto& c : cases)
    {
        m_Input->SetMousePosition(Vector2f(c.x, c.y));
        const Names frame = RunFrameAndTrace();
        // The cursor decision is the first entry of the trace, ahead of beginFrame. That is why
        // taking the screen away below moves beginFrame to index 0.
        EXPECT_EQ(c.inside ? "setAllowCursorHide(true)" : "setAllowCursorHide(false)", frame[0])
            << c.x << ", " << c.y;
    }
    SetScreenManager(nullptr);
    EXPECT_EQ("beginFrame", RunFrameAndTrace()[0]) << "no screen, no cursor decision";
}

TEST_F(PlayerLoopTest, TheFrameAllocatorIsRewoundAtTheEndOfTheFrame)
{
    RecordingBehaviour& behaviour = CreateRunningBehaviour("behaviour");
    size_t blocksDuringFrame = 0;
    behaviour.onUpdate = [&] {
        BlockLinearAllocator& frameMemory = GetFrameAllocator();
        // If an assertion fails here it leaves the lambda alone, not the test. blocksDuringFrame
        // then stays 0 and the check after the frame fails.
        ASSERT_NE(nullptr, frameMemory.Allocate(16, 16));
        // With 16 bytes already taken, a request for a whole default block cannot fit in the rest
        // of the first one, so the allocator must add a second block.
        ASSERT_NE(nullptr, frameMemory.Allocate(frameMemory.GetDefaultBlockSize(), 16));
        blocksDuringFrame = frameMemory.GetBlockCount();
    };
    RunFrame();
    EXPECT_GE(blocksDuringFrame, 2u);
    EXPECT_EQ(1u, GetFrameAllocator().GetBlockCount());
}

TEST_F(PlayerLoopTest, MissingManagersAndServicesAreSkipped)
{
    DeleteObject(GetGameManagerBySlot(kPhysicsManagerSlot));
    DeleteObject(GetGameManagerBySlot(kNetworkManagerSlot));
    DeleteObject(GetGameManagerBySlot(kMasterServerInterfaceSlot));
    const Names frame = RunFrameAndTrace();
    EXPECT_FALSE(Has(frame, "physics.FixedStep"));
    EXPECT_TRUE(Has(frame, "presentFrame"));

    // From here on there is no clock, input or delayed call manager, and the fixture's pointers to
    // them are no longer usable. RunFrame does not touch those pointers, so it can still be
    // called.
    DeleteObject(m_Time);
    DeleteObject(m_Input);
    DeleteObject(m_Calls);
    // Removes the recorders as well, so the behaviour is all that can still write to the trace and
    // the whole list can be compared.
    ResetPlayerLoopServices();
    CreateRunningBehaviour("behaviour");
    EXPECT_EQ((Names{"behaviour.Update", "behaviour.LateUpdate"}), RunFrameAndTrace())
        << "no clock, so no fixed steps; the Update lists still run";
}

TEST(DevelopmentMarkTest, SitsOnePixelInsideTheRightBorderAndThreeAboveTheBottomDrawnUpright)
{
    // The height is negative because y is the top edge: the mark spans from 35 down to 35 - 32 =
    // 3. Horizontally it ends at 895 + 128 = 1023, one pixel short of the width.
    const Rectf mark = GetDevelopmentMarkRect(128.0f, 32.0f, 1024.0f);
    EXPECT_EQ(895.0f, mark.x) << "1024 - 128 - 1";
    EXPECT_EQ(35.0f, mark.y) << "3 + 32: the top edge";
    EXPECT_EQ(128.0f, mark.width);
    EXPECT_EQ(-32.0f, mark.height);
}

// ---- The development mark, with the default resources file standing in ----

struct DrawnTexture
{
    // Holds copies and the texture's instance ID rather than its pointer, so a record can be
    // checked after the frame without touching the texture.
    Rectf rectangle;
    int32_t textureInstanceID;
    ColorRGBAf color;
};
std::vector<DrawnTexture> s_Drawn;

// Reports 64 x 16 for whatever texture is passed. Together with the window width of 800 below this
// fixes the rectangle the frame test expects.
bool getTexturePixelSize(Object*, int* width, int* height)
{
    *width = 64;
    *height = 16;
    return true;
}

float getRenderWindowWidth()
{
    return 800.0f;
}

void drawScreenTexture(const Rectf& rectangle, Object* texture, const ColorRGBAf& color)
{
    s_Drawn.push_back({rectangle, texture->GetInstanceID(), color});
}

class DevelopmentMarkFrameTest : public settingstest::AssetTest
{
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        // BuildSettings is registered before the class registry is built and created through its
        // class ID after that. The object goes straight into its manager slot, where the loop
        // finds it.
        Object::RegisterClassLifecycleCallbacks(ClassID::BuildSettings, &BuildSettings::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        Behaviour::InitializeClass();
        m_BuildSettings = static_cast<BuildSettings*>(Create(ClassID::BuildSettings));
        GetGameManagerTable().managers[kBuildSettingsSlot] = m_BuildSettings;

        StoreDefaultResource(kDevelopmentMarkLocalID, ClassID::Texture2D);
        InitializeBuiltinResources();
        // Starts from an empty service table, so the loop runs with just the three drawing
        // services set and skips the rest.
        ResetPlayerLoopServices();
        PlayerLoopServices& services = GetPlayerLoopServices();
        services.getTexturePixelSize = &getTexturePixelSize;
        services.getRenderWindowWidth = &getRenderWindowWidth;
        services.drawScreenTexture = &drawScreenTexture;
        // The list is global and would otherwise still hold the draws of the previous test.
        s_Drawn.clear();
    }
    void TearDown() override
    {
        ResetPlayerLoopServices();
        Behaviour::CleanupClass();
        AssetTest::TearDown();
    }

    // The ID under which SetUp stores the texture and by which the test finds its instance ID
    // again, so both must use this constant.
    static const int32_t kDevelopmentMarkLocalID = 10410;
    BuildSettings* m_BuildSettings = nullptr;
};

TEST_F(DevelopmentMarkFrameTest, ADevelopmentBuildDrawsItsMarkInEveryRenderedFrame)
{
    m_BuildSettings->SetIsDebugBuild(true);
    // Calls the loop directly, as this fixture has no clock or input to step. Two frames give two
    // entries, which shows that the mark is drawn again each time.
    PlayerLoop(false, true);
    PlayerLoop(false, true);
    ASSERT_EQ(2u, s_Drawn.size());
    const DrawnTexture& drawn = s_Drawn[0];
    EXPECT_EQ(settingstest::DefaultResourceInstanceID(kDevelopmentMarkLocalID), drawn.textureInstanceID);
    // With a 64 x 16 texture and a width of 800: x = 800 - 64 - 1 = 735, y = 3 + 16 = 19, and the
    // height is -16 because y is the top edge.
    EXPECT_EQ(735.0f, drawn.rectangle.x);
    EXPECT_EQ(19.0f, drawn.rectangle.y);
    EXPECT_EQ(64.0f, drawn.rectangle.width);
    EXPECT_EQ(-16.0f, drawn.rectangle.height);
    EXPECT_EQ(0.5f, drawn.color.r);
    EXPECT_EQ(0.5f, drawn.color.g);
    EXPECT_EQ(0.5f, drawn.color.b);
    EXPECT_EQ(0.5f, drawn.color.a);

    // The list is not cleared, so a count still at 2 means that neither of these two frames drew
    // anything.
    PlayerLoop(true, true);
    PlayerLoop(false, false);
    EXPECT_EQ(2u, s_Drawn.size()) << "no mark in batch mode or without rendering";
}

TEST_F(DevelopmentMarkFrameTest, AReleaseBuildDrawsNoMark)
{
    m_BuildSettings->SetIsDebugBuild(false);
    // Rendering is on and the drawing services are installed, as in the test above, so the build
    // setting is what keeps the mark away.
    PlayerLoop(false, true);
    EXPECT_TRUE(s_Drawn.empty());
}
} // namespace
} // namespace playertest
