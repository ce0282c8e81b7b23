#pragma once

// The game's clocks. Once a frame Update advances the frame clock from the real-time clock, scaled
// by the time scale and capped by the maximum step; the player loop then calls StepFixedTime until
// the fixed clock has caught up with it. Inside a fixed step every reader of the current time
// sees the fixed clock, outside it the frame clock.
//
// Main thread only; other threads never read the clocks.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

// One clock.
struct TimeHolder
{
    double m_CurFrameTime = 0.0;
    double m_LastFrameTime = 0.0;
    float m_DeltaTime = 0.0f;
    // Low-pass filtered step length.
    float m_SmoothDeltaTime = 0.0f;
    // 1 / m_DeltaTime, or 1 when the step is too short to invert meaningfully.
    float m_InvDeltaTime = 0.0f;
};

// The real-time clock the time manager reads: seconds as a double, never decreasing.
typedef double (*RealtimeClockFunction)();
// Process-wide, so a manager made by the class factory reads it from its constructor on. Null
// restores GetRealtimeSeconds, which the player uses.
void SetTimeManagerRealtimeClock(RealtimeClockFunction clock);

class TimeManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    TimeManager(ObjectAllocator& allocator, ObjectCreationMode mode);

    void AwakeAfterLoad(int mode) override;
    // Clamps a loaded fixed step and keeps the maximum step at least as long.
    void CheckConsistency() override;

    // Advances the frame clock; called by the player loop at the start of every frame.
    virtual void Update();
    // The fixed-step iterator: true while another fixed step is due, with the fixed clock
    // advanced and active; false once it has caught up, with the frame clock active again.
    bool StepFixedTime();
    // Back to time 0, with new real-time reference and zero frame counts.
    void ResetTime();
    // Moves the frame clock to `time`; game time 0 is then that long before now.
    void SetTime(double time);

    // Values below 100 are stored, down to 0; others are refused with an error.
    void SetTimeScale(float scale);
    // Clamped to [0.0001, 10]; raises the maximum step to at least the fixed step.
    void SetFixedDeltaTime(float step);
    // Never below the fixed step.
    void SetMaximumDeltaTime(float step);
    // When positive, every frame is exactly 1 / rate seconds of game time (times the time scale).
    void SetCaptureFramerate(int rate) { m_CaptureFramerate = rate; }
    // The next Update takes a nominal step, so time spent paused is not counted.
    void SetFirstFrameAfterPause() { m_FirstFrameAfterPause = true; }
    // Time since level load counts from the current frame time.
    void SetLevelLoadTime() { m_LevelLoadOffset = -m_DynamicTime.m_CurFrameTime; }

    // Readers of the current time (the active clock).
    double GetCurTime() const { return m_ActiveTime.m_CurFrameTime; }
    double GetTimeSinceLevelLoad() const { return m_LevelLoadOffset + m_ActiveTime.m_CurFrameTime; }
    float GetDeltaTime() const { return m_ActiveTime.m_DeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.m_SmoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.m_InvDeltaTime; }

    double GetFixedTime() const { return m_FixedTime.m_CurFrameTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.m_DeltaTime; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    int GetCaptureFramerate() const { return m_CaptureFramerate; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderFrameCount() const { return m_RenderFrameCount; }
    // Real seconds since the last ResetTime.
    double GetRealtimeSinceStartup() const;
    // The animation manager chooses between its physics-driven and its normal animations by it.
    bool IsInFixedStep() const { return m_InFixedStep; }

    // The scene's visibility bookkeeping counts frames of its own; only the player loop advances
    // it, and nothing resets it.
    int GetSceneFrameCount() const { return m_SceneFrameCount; }
    void IncreaseSceneFrameCount() { ++m_SceneFrameCount; }

    const TimeHolder& GetActiveTime() const { return m_ActiveTime; }
    const TimeHolder& GetDynamicTime() const { return m_DynamicTime; }
    const TimeHolder& GetFixedTimeHolder() const { return m_FixedTime; }

private:
    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;
    bool m_FirstFrame;
    bool m_FirstFrameAfterPause;
    bool m_FirstFixedFrameAfterReset;
    int32_t m_FrameCount;
    int32_t m_RenderFrameCount;
    int32_t m_SceneFrameCount;
    int32_t m_CaptureFramerate;
    // The real-time reading at which game time was 0.
    double m_ZeroTime;
    double m_RealtimeStartup;
    // Minus the frame time at the last level load.
    double m_LevelLoadOffset;
    bool m_InFixedStep;
    float m_TimeScale;
    // The longest frame step in game time, before scaling.
    float m_MaximumTimestep;
};

// Manager-table slot 7; null when no time manager is loaded.
TimeManager* GetTimeManager();
